// The order of positions along a Morton (Z-order) curve over their bounding box, which the
// bounding volume hierarchies use to put spatially close records into the same leaves.
#pragma once

#include <cstdint>
#include <vector>

#include "projection/vec3.h"

namespace veskel {

// Indices 0..n-1 sorted by the Morton code of positions[i] (21 bits per axis over the box of
// all positions); equal codes keep ascending index order. Only the grouping depends on this:
// every caller visits its results in list order afterwards.
std::vector<uint32_t> mortonOrder(const std::vector<Vec3>& positions);

}  // namespace veskel
