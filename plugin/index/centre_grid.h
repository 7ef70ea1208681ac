// An index of the target triangles by the lines through one centre that meet them, for the
// line part of the Ball search: every Ball point's line passes through the Ball centre up to
// rounding, so the triangles its line can reach are found from its direction alone, with one
// cell instead of a walk through TriangleBvh.
//
// Directions are taken without their sense (a line meets what lies on either side of the
// centre) on the three faces of a cube: a direction d whose largest component in magnitude is
// d_k lies on face k at (d_i / d_k, d_j / d_k) in [-1, 1]^2, i = k + 1 and j = k + 2 (mod 3).
// One UvGrid holds the faces side by side, face k at (3k + d_i / d_k, d_j / d_k), over the
// ranges of those ratios of every triangle's line box.
#pragma once

#include <memory>

#include "geometry/vec3.h"
#include "index/triangle_bvh.h"
#include "index/triangle_refs.h"
#include "index/uv_grid.h"

namespace veskel {

class CentreGrid {
 public:
  // Lists each triangle under every direction of a line through `centre` that meets its line
  // box (lineBoxOf, the box TriangleBvh tries it on) grown by `reach` on every side. The
  // triangles must be numbered: at most kMaxIndexedTriangles.
  CentreGrid(const TriangleRefs& triangles, Vec3 centre, double reach);

  // For a query whose pad plus the distance of its line from the centre is at most the reach:
  // the triangles, as ascending list positions, among which are all those whose line box grown
  // by q.pad the line of q meets, which are those TriangleBvh's line test must reach. False
  // when the grid does not serve q (too far, or its cell lists more triangles than a walk of
  // the tree would try): then the caller walks the tree.
  bool lineCandidates(const LineQuery& q, UvGrid::Span& out) const;

 private:
  Vec3 centre_;
  double reach_;
  std::unique_ptr<UvGrid> faces_;
};

}  // namespace veskel
