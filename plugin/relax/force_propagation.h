// Force propagation: unmoved points are dragged along their own projection lines by their moved
// neighbours, ring by ring.
#pragma once

#include <cstdint>

#include "capture/work_lists.h"
#include "host/scan_data.h"
#include "relax/neighbour_average.h"
#include "settings/fit_settings.h"

namespace veskel {

// Sets P's target to its initial position moved by d along its own projection line: toward the
// Ball or Pipe centre setting, or toward P's anchor for Fit.
void displacePoint(const FitSettings& settings, FitPoint& point, Vec3 anchor, double distance);

// What one candidate's step of a sweep did.
enum class ForceStep { Unchanged, Changed, GivenUp };

// One candidate's step of a sweep, given its neighbour mean and the smallest level the previous
// sweep gave out: moved by a distance that changed (and given its level), or given up once its
// ring froze, or left as it was. `anchor` is P's, as the neighbour mean left it.
ForceStep settleCandidate(const FitSettings& settings,
                          FitPoint& point,
                          const Vec3& anchor,
                          const NeighbourMean& neighbours,
                          int32_t previousSmallest);

// True when the user stopped the pass from the monitor (the monitor is then closed). Visits
// only the candidates whose step can change anything; the results, the monitor steps and
// where a stop leaves the records are those of plain sweeps that step every candidate in list
// order, sweep after sweep, until a sweep changes nothing. The lists must keep anchors.
bool propagateForce(WorkLists& lists,
                    const ScanData& scan,
                    int32_t total,
                    const FitSettings& settings);

}  // namespace veskel
