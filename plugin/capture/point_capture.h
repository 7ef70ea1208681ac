// Capture of the selected foreground points: each becomes a point record of the work lists,
// which the projection then moves.
#pragma once

#include <cstdint>

#include "host/host_api.h"

namespace veskel {

// Point scan callback: steps the monitor (4 on a stop), makes a record for a selected point.
int32_t capturePoint(void* scanData, const PointInfo* point);

}  // namespace veskel
