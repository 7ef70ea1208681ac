// Over-move limiting: moves much larger than the neighbours' are put back, sweep after sweep.
#pragma once

#include <cstdint>

#include "capture/work_lists.h"
#include "host/scan_data.h"

namespace veskel {

// True when the user stopped the pass from the monitor (the monitor is then closed).
bool limitOverMove(WorkLists& lists, const ScanData& scan, int32_t total, double overMove);

}  // namespace veskel
