#include "shell/run_fit.h"

#include "base/parallel_blocks.h"
#include "capture/guide_capture.h"
#include "capture/point_capture.h"
#include "capture/target_capture.h"
#include "capture/work_lists.h"
#include "host/boundary.h"
#include "host/monitor.h"
#include "host/scan_data.h"
#include "projection/point_projection.h"
#include "relax/force_propagation.h"
#include "relax/over_move.h"
#include "settings/fit_settings.h"

namespace veskel {

namespace {

bool needsGuidePolygons(const FitSettings& s) {
  return isFitMode(s.fitType) || s.forceMove != 0.0 || s.overMove != 0.0 || s.forcePlus != 0.0 ||
         foreGroundShortcut(s);
}

bool forcePassRuns(const FitSettings& s) { return s.forceMove != 0.0 || s.forcePlus != 0.0; }

// Only the passes after projection read the records' anchors.
bool passesRun(const FitSettings& s) {
  return !foreGroundShortcut(s) && (s.overMove != 0.0 || forcePassRuns(s));
}

}  // namespace

void runFit(MessageService* messages, MeshEdit* edit, ProgressMonitor* monitor) {
  const FitSettings& settings = fitSettings();
  WorkLists& lists = workLists();
  ScanData scan = {/*meshEdit=*/edit, /*monitor=*/monitor};
  MeshState state = edit->state;
  // Worker threads for the parts of the run that are shared among the cores; the host is only
  // ever called from this thread.
  TeamOnDemand teams;

  // Initialised with the background count even when the background scan is then skipped.
  if (monitor != nullptr) {
    monitorInit(monitor, edit->countPolygons(state, kLayerBackground, 1));
  }

  if (!foreGroundShortcut(settings)) {
    const int32_t r =
        edit->scanPolygons(state, guardedScan<captureTargetPolygon>, &scan, kLayerBackground);
    monitorDone(monitor);
    if (r != 0 || activationFailed()) {
      return;
    }
    finishTargetPolygons(lists);
    if (lists.triangleStore.empty()) {
      messages->info("Surface Polygon doesn't exist in the background Layer!", nullptr);
      return;
    }
  }

  if (needsGuidePolygons(settings)) {
    if (monitor != nullptr) {
      monitorInit(monitor, edit->countPolygons(state, kLayerForeground, 1));
    }
    const int32_t r =
        edit->scanPolygons(state, guardedScan<captureGuidePolygon>, &scan, kLayerForeground);
    monitorDone(monitor);
    if (r != 0 || activationFailed()) {
      return;
    }
    if (lists.guideStore.empty()) {
      messages->info("Surface Polygon doesn't exist in the foreground Layer!", nullptr);
      return;
    }
  }

  int32_t total = 0;
  if (monitor != nullptr) {
    total = edit->countPoints(state, kLayerForeground, 1);
    monitorInit(monitor, total);
  }
  lists.anchorsKept = passesRun(settings);
  const int32_t r = edit->scanPoints(state, guardedScan<capturePoint>, &scan, kLayerForeground);
  monitorDone(monitor);
  if (r != 0 || activationFailed()) {
    return;
  }
  // Made for the scan's records alone: it goes before the projection's own arrays are made.
  releaseUses(lists);
  // Every record's projection depends only on the record, the settings and the captured lists,
  // so it runs once the scan has made all records, spread over the cores.
  projectAllPoints(settings, lists, /*useIndex=*/true);

  if (!foreGroundShortcut(settings)) {
    int32_t movedByProjection = 0;
    if (forcePassRuns(settings)) {
      for (const FitPoint& p : lists.pointStore) movedByProjection += p.moved != 0 ? 1 : 0;
    }
    if (settings.overMove != 0.0 && limitOverMove(lists, scan, total, settings.overMove)) {
      return;
    }
    if (forcePassRuns(settings) &&
        propagateForce(lists, scan, total - movedByProjection, settings)) {
      return;
    }
  }

  for (const FitPoint& p : lists.pointStore) {
    const double position[3] = {p.target.x, p.target.y, p.target.z};
    edit->movePoint(state, p.pointId, position);
  }
}

}  // namespace veskel
