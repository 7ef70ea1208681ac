// Force propagation: unmoved points are dragged along their own projection lines by their moved
// neighbours, ring by ring.
#pragma once

#include <cstdint>

#include "capture/work_lists.h"
#include "host/scan_data.h"
#include "settings/fit_settings.h"

namespace veskel {

// Sets P's target to its initial position moved by d along its own projection line.
void displacePoint(const FitSettings& settings, FitPoint& point, double distance);

// True when the user stopped the pass from the monitor (the monitor is then closed). Visits
// only the candidates whose step can change anything; the results, the monitor steps and
// where a stop leaves the records are those of the plain sweeps of propagateForceLiteral.
bool propagateForce(WorkLists& lists,
                    const ScanData& scan,
                    int32_t total,
                    const FitSettings& settings);

// The plain form: every sweep evaluates every candidate. Kept as the reference.
bool propagateForceLiteral(WorkLists& lists,
                           const ScanData& scan,
                           int32_t total,
                           const FitSettings& settings);

}  // namespace veskel
