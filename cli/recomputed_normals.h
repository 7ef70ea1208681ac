// Fresh normals for a mesh whose points moved, for every format whose face corners name shared
// normals: OBJ's vn lines, a PLY or glTF vertex normal (each corner names its point's normal),
// an STL facet normal (each face names its own).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "obj_mesh.h"

namespace veskel::cli {

// The fresh normal of each face corner that gets one.
struct RecomputedNormals {
  // One per corner: the index in `values` of its fresh normal, or kNoNormal when it keeps the
  // normal it names.
  std::vector<uint32_t> cornerValues;
  std::vector<Position> values;  // unit vectors, one per pair of a normal and a point
};

// A normal stands for the smooth shading of the faces that name it at one point: the corners of
// one point that name one normal share their fresh normal, the sum of the normals of those
// corners' faces, each face once and weighted by its area (Newell's vector of the polygon over
// `positions`), divided by its length. So a normal shared by the faces of a smooth region stays
// smooth and a face's own normal stays flat; a normal that several points share (a file that
// wrote equal normals once) becomes one per point. Such a pair gets a fresh normal when one of
// its faces has a moved point, and keeps its old one when its sum is zero or not finite (only
// faces without area).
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
