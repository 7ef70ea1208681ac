/*
 * Turns each accepted polygon of a scan into a guide record; points captured before it get no link
 * to it.
 */
#include "capture/guide_capture.h"

#include "capture/work_lists.h"
#include "host/monitor.h"
#include "host/scan_data.h"

namespace veskel {

int32_t captureGuidePolygon(void* scanData, const PolygonInfo* polygon) {
  const auto& scan = *static_cast<const ScanData*>(scanData);
  if (monitorStepStops(scan.monitor)) {
    return kScanStop;
  }
  if (polygon->pointCount < 3) {
    return kScanContinue;
  }
  MeshEdit& edit = *scan.meshEdit;
  double normal[3] = {0.0, 0.0, 0.0};
  // Asked before the append, so a polygon without a normal leaves no record behind.
  if (edit.polygonNormal(edit.state, polygon->handle, normal) == 0) {
    return kScanContinue;
  }
  GuidePolygon* guide =
      appendGuidePolygon(workLists(), polygon->handle, polygon->points, polygon->pointCount);
  // A host z of 1 is stored as -1.
  guide->normal[0] = -normal[0];
  guide->normal[1] = -normal[1];
  guide->normal[2] = -normal[2];
  return kScanContinue;
}

}  // namespace veskel
