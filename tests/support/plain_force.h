// The plain form of force propagation: every sweep steps every candidate, in list order. The
// reference the module's pass, which visits only the candidates whose step can change anything,
// is compared with.
#pragma once

#include <cstdint>

#include "capture/work_lists.h"
#include "host/scan_data.h"
#include "settings/fit_settings.h"

namespace veskel {

// True when the user stopped the pass from the monitor (the monitor is then closed).
bool propagateForceLiteral(WorkLists& lists,
                           const ScanData& scan,
                           int32_t total,
                           const FitSettings& settings);

}  // namespace veskel
