// Capture of the foreground polygons as guide polygons: their point handles and their normals
// turned the other way. The point records link to them.
#pragma once

#include <cstdint>

#include "host/host_api.h"

namespace veskel {

// Foreground polygon scan callback: steps the monitor (4 on a stop); keeps each polygon of three
// or more points for which the host gives a normal.
int32_t captureGuidePolygon(void* scanData, const PolygonInfo* polygon);

}  // namespace veskel
