#include "relax/over_move.h"

#include "host/monitor.h"
#include "relax/neighbour_average.h"

namespace veskel {

bool limitOverMove(WorkLists& lists, const ScanData& scan, int32_t total, double overMove) {
  bool changed = true;
  while (changed) {
    monitorInit(scan.monitor, total);
    changed = false;
    for (uint32_t place = 0; place < lists.pointStore.size(); ++place) {
      FitPoint& point = lists.pointStore[place];
      if (point.moved != 0) {
        const double mean = neighbourAverage(lists, place).mean;
        // Signed and strict: a distance of 0 or below is never undone, and a move exactly at
        // the threshold stays.
        if ((overMove + 1) * mean < point.moveDistance) {
          point.target = point.initial;
          point.moveDistance = 0.0;
          point.moved = 0;
          changed = true;
        }
      }
      if (monitorStepStops(scan.monitor)) {
        monitorDone(scan.monitor);
        return true;
      }
    }
    monitorDone(scan.monitor);
  }
  return false;
}

}  // namespace veskel
