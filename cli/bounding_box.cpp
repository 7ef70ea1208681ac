#include "bounding_box.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace veskel::cli {

Position BoundingBox::center() const {
  Position middle{};
  for (std::size_t axis = 0; axis < 3; ++axis) middle[axis] = std::midpoint(low[axis], high[axis]);
  return middle;
}

double BoundingBox::diagonal() const {
  if (empty) return 0.0;
  return std::hypot(high[0] - low[0], high[1] - low[1], high[2] - low[2]);
}

BoundingBox boundingBox(std::span<const std::span<const Position>> meshes) {
  BoundingBox box;
  for (const std::span<const Position> positions : meshes) {
    for (const Position& p : positions) {
      if (box.empty) {
        box = {false, p, p};
        continue;
      }
      for (std::size_t axis = 0; axis < 3; ++axis) {
        box.low[axis] = std::min(box.low[axis], p[axis]);
        box.high[axis] = std::max(box.high[axis], p[axis]);
      }
    }
  }
  return box;
}

BoundingBox merged(const BoundingBox& a, const BoundingBox& b) {
  if (a.empty) return b;
  if (b.empty) return a;
  BoundingBox box = a;
  for (std::size_t axis = 0; axis < 3; ++axis) {
    box.low[axis] = std::min(a.low[axis], b.low[axis]);
    box.high[axis] = std::max(a.high[axis], b.high[axis]);
  }
  return box;
}

}  // namespace veskel::cli
