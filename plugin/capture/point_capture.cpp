/*
 * Appends the selected points of a scan to the work lists, in scan order.
 */
#include "capture/point_capture.h"

#include "capture/work_lists.h"
#include "host/monitor.h"
#include "host/scan_data.h"

namespace veskel {

int32_t capturePoint(void* scanData, const PointInfo* point) {
  const auto& scan = *static_cast<const ScanData*>(scanData);
  if (monitorStepStops(scan.monitor)) {
    return kScanStop;
  }
  if ((point->flags & kPointSelected) == 0) {
    return kScanContinue;
  }
  // Links only to guide polygons already captured, so their scan has to come first.
  addFitPoint(workLists(), point->handle, point->position[0], point->position[1],
              point->position[2]);
  return kScanContinue;
}

}  // namespace veskel
