// A bounding volume hierarchy over the target triangles in the capture frame, for the searches
// along a point's line (Pipe, Ball, Fit, and the Flat fall-backs of Ball and Fit points). Each
// node keeps the box of its triangles, each triangle's box grown by a fixed fraction of its
// longest edge, and boxes of their unit normals, so that a query can also reach the triangles
// that lie nearly edge-on to the line.
#pragma once

#include <cstdint>
#include <vector>

#include "capture/work_lists.h"
#include "projection/vec3.h"

namespace veskel {

// Each triangle's box is grown on every side by its longest edge times this factor.
constexpr double kTriangleBoxGrowth = 1.0 / 128.0;
// Triangles with (longest edge)^2 / (twice the area) above this count as slivers: their normal
// is not trusted and they are treated as edge-on to every line.
constexpr double kSliverRatio = 1048576.0;  // 2^20

struct LineQuery {
  Vec3 origin;     // a point of the line, capture frame
  Vec3 direction;  // need not be unit; zero components are handled exactly
  double pad = 0;  // added to every node box on each side
  // Nearly edge-on triangles: reached when their box meets the slab slabLo <= a . q <= slabHi
  // and |n . unitDirection| <= riskScale * (longest edge / twice the area) + kNormalSlack.
  bool edgeOn = false;
  Vec3 slabNormal;
  double slabLo = 0, slabHi = 0;
  Vec3 unitDirection;
  double riskScale = 0;
};

// Slack on the normal test, above the rounding of a non-sliver triangle's unit normal.
constexpr double kNormalSlack = 0x1p-28;

class TriangleBvh {
 public:
  explicit TriangleBvh(const std::vector<const TargetTriangle*>& triangles);

  // Appends to `out` the list indices of the triangles in every leaf the query reaches, in no
  // particular order: all triangles whose grown box meets the line grown by `pad`, and (with
  // edgeOn) all nearly edge-on triangles whose box meets the slab.
  void query(const LineQuery& q, std::vector<uint32_t>& out) const;

 private:
  struct Node {
    float lo[3], hi[3];    // grown triangle boxes, rounded outward
    float nlo[6], nhi[6];  // unit normals in two senses (see boundsOf), rounded outward
    float rho;             // largest longest-edge / twice-area, rounded up; inf for slivers
    uint32_t first;        // leaf: first position in order_; inner: left child
    uint32_t count;        // leaf: triangles; inner: 0
    uint32_t right;        // inner: right child
  };
  std::vector<Node> nodes_;
  std::vector<uint32_t> order_;  // list indices in leaf order
  uint32_t root_ = 0;
};

}  // namespace veskel
