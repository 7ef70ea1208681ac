#include "capture/target_capture.h"

#include <vector>

#include "capture/zoom_polygon.h"
#include "geometry/corner_sort.h"
#include "geometry/frames.h"
#include "host/monitor.h"
#include "host/scan_data.h"
#include "settings/fit_settings.h"

namespace veskel {

TargetTriangle* addTargetTriangle(WorkLists& lists, int32_t fitType, Vec3 q0, Vec3 q1, Vec3 q2) {
  // Sorted in local copies and stored once: the record's memory is new, and reading back what
  // was just written to it would wait for that memory.
  const Vec3 corners[3] = {q0, q1, q2};
  double u[3], v[3], w[3];
  for (int i = 0; i < 3; ++i) {
    const Uvw f = toCaptureFrame(fitType, corners[i]);
    u[i] = f.u;
    v[i] = f.v;
    w[i] = f.w;
  }
  sortCornersByU(u, v, w);
  TargetTriangle* t = appendTargetTriangle(lists);
  for (int i = 0; i < 3; ++i) {
    t->u[i] = u[i];
    t->v[i] = v[i];
    t->w[i] = w[i];
  }
  return t;
}

int32_t captureTargetPolygon(void* scanData, const PolygonInfo* polygon) {
  const auto& scan = *static_cast<const ScanData*>(scanData);
  if (monitorStepStops(scan.monitor)) {
    return kScanStop;
  }
  const int32_t n = polygon->pointCount;
  if (n < 3) {
    return kScanContinue;
  }
  const FitSettings& settings = fitSettings();
  MeshEdit& edit = *scan.meshEdit;
  WorkLists& lists = workLists();
  std::vector<Vec3>& corners = lists.scratchCorners;
  corners.assign(static_cast<std::size_t>(n), Vec3{});
  for (int32_t i = 0; i < n; ++i) {
    const PointInfo* info = edit.pointInfo(edit.state, polygon->points[i]);
    corners[i] = Vec3{info->position[0], info->position[1], info->position[2]};
  }
  if (settings.zoomPolygon != 0.0) {
    zoomPolygonCorners(corners.data(), n, settings.zoomPolygon);
  }
  for (int32_t k = 0; k + 2 < n; ++k) {
    addTargetTriangle(lists, settings.fitType, corners[0], corners[k + 1], corners[k + 2]);
  }
  return kScanContinue;
}

}  // namespace veskel
