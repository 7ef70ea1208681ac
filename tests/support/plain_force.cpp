#include "support/plain_force.h"

#include <optional>

#include "host/monitor.h"
#include "relax/force_propagation.h"
#include "relax/neighbour_average.h"

namespace veskel {

bool propagateForceLiteral(WorkLists& lists,
                           const ScanData& scan,
                           int32_t total,
                           const FitSettings& settings) {
  monitorInit(scan.monitor, total);
  // Against 0 in the first sweep, so nobody is given up before every ring had a chance to grow.
  int32_t previousSmallest = 0;
  bool changed = true;
  while (changed) {
    std::optional<int32_t> currentSmallest;
    changed = false;
    for (uint32_t place = 0; place < lists.pointStore.size(); ++place) {
      FitPoint* point = &lists.pointStore[place];
      if (point->moved != 0) continue;
      const NeighbourMean neighbours = neighbourAverage(lists, place);
      const ForceStep outcome =
          settleCandidate(settings, *point, lists.anchorStore[place], neighbours, previousSmallest);
      if (outcome == ForceStep::Changed) {
        changed = true;
        if (!currentSmallest || point->level < *currentSmallest) currentSmallest = point->level;
      } else if (outcome == ForceStep::GivenUp && monitorStepStops(scan.monitor)) {
        monitorDone(scan.monitor);
        return true;
      }
    }
    // Only read again when this sweep changed a point, and then a level was given out.
    if (currentSmallest) previousSmallest = *currentSmallest;
  }
  monitorDone(scan.monitor);
  return false;
}

}  // namespace veskel
