// Fresh normals for a mesh whose points moved, for every format whose face corners name shared
// normals: OBJ's vn lines, a PLY or glTF vertex normal (the corner names its vertex's normal),
// an STL facet normal (each face names its own).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "obj_mesh.h"

namespace veskel::cli {

// The normals to write in place of old ones, by normal index.
struct RecomputedNormals {
  std::vector<char> recomputed;  // one per normal: 1 when `values` holds its new value
  std::vector<Position> values;  // one per normal; only those recomputed are meaningful
};

// Recomputes each normal that a face with a moved point names at one of its corners, from the
// faces' new shapes: the sum of the normals of every face that names it, each face once and
// weighted by its area (Newell's vector of the polygon over `positions`), divided by its
// length. So a normal shared by the faces of a smooth region stays smooth and a face's own
// normal stays flat. A normal whose sum is zero or not finite (only degenerate faces name it)
// is not recomputed: its old value stays.
//
// Face f has the points faceVertices[faceStarts[f] .. faceStarts[f + 1]); cornerNormals has one
// normal index per corner (kNoNormal: none) or is empty when no corner names one; `moved` has
// one flag per point.
RecomputedNormals recomputeNormals(std::span<const Position> positions,
                                   std::span<const std::size_t> faceStarts,
                                   std::span<const uint32_t> faceVertices,
                                   std::span<const uint32_t> cornerNormals,
                                   std::size_t normalCount,
                                   const std::vector<bool>& moved);

}  // namespace veskel::cli
