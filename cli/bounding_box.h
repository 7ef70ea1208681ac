// The box around the points of several meshes, for the command's automatic centre and the size
// of the scene.
#pragma once

#include <span>

#include "obj_mesh.h"

namespace veskel::cli {

struct BoundingBox {
  bool empty = true;  // no point at all; low and high are then meaningless
  Position low{};
  Position high{};

  // The middle of each side; the midpoint cannot overflow.
  Position center() const;
  // The length of the diagonal; 0 when empty.
  double diagonal() const;
};

BoundingBox boundingBox(std::span<const std::span<const Position>> meshes);

// The box around the points of both boxes.
BoundingBox merged(const BoundingBox& a, const BoundingBox& b);

}  // namespace veskel::cli
