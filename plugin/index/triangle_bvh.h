// A bounding volume hierarchy over the target triangles in the capture frame, for the searches
// along a point's line (Pipe, Ball, Fit, and the Flat fall-backs of Ball and Fit points). Each
// node keeps, for each of its children, the box of the child's triangles. The leaves are
// packets of triangles, each tried on its own box before it is proposed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <vector>

#include "capture/work_lists.h"
#include "geometry/float_bounds.h"
#include "geometry/vec3.h"
#include "index/triangle_refs.h"

namespace veskel {

struct LineQuery {
  Vec3 origin;     // a point of the line, capture frame
  Vec3 direction;  // need not be unit; zero components are handled exactly
  double pad = 0;  // added to every box on each side
  // Only the stretch origin + t direction, from <= t <= to, along the axes the line moves on;
  // the whole line by default.
  double from = -std::numeric_limits<double>::infinity();
  double to = std::numeric_limits<double>::infinity();
};

// The box on which TriangleBvh tries a triangle against a line: the triangle's box, rounded
// outward to floats.
struct LineBox {
  float lo[3], hi[3];
};
inline LineBox lineBoxOf(const TargetTriangle& t) {
  const double* c[3] = {t.u, t.v, t.w};
  LineBox r;
  for (int k = 0; k < 3; ++k) {
    r.lo[k] = floatDown(std::min({c[k][0], c[k][1], c[k][2]}));
    r.hi[k] = floatUp(std::max({c[k][0], c[k][1], c[k][2]}));
  }
  return r;
}

class TriangleBvh {
 public:
  // usable() is false for more than kMaxIndexedTriangles triangles, which the tree does not
  // number; the caller then uses the plain search.
  explicit TriangleBvh(const TriangleRefs& triangles);
  bool usable() const { return usable_; }

  // Appends to `out` the list indices of the triangles whose box, grown by `pad`, the line
  // meets, in no particular order. A few others may come with them.
  void query(const LineQuery& q, std::vector<uint32_t>& out) const;

  static constexpr uint32_t kWidth = 8;  // children per node, triangles per packet

 private:
  class Builder;

  // The line test compiled for the axes along which the line does not move.
  class Tests;
  template <uint32_t kStill>
  void runWith(const Tests& tests, std::vector<uint32_t>& out) const;

  // The triangles in the order of the Morton curve of their centres, in packets of kWidth
  // (the last one may have fewer), are the leaves; every node has up to kWidth children,
  // nodes or packets. A child or triangle is tried against the line on its box.
  //
  // A node: its children's boxes, one axis of all children side by side.
  struct alignas(64) Node {
    float box[2][3][kWidth];  // triangle boxes, rounded outward: lower ends, upper ends
    uint32_t child[kWidth];   // a node, or kPacket + a packet
    uint32_t used;            // children in use, from the first
  };
  // A packet: its triangles' boxes and list indices.
  struct alignas(64) Packet {
    float box[2][3][kWidth];
    uint32_t triangle[kWidth];
  };
  static constexpr uint32_t kPacket = 0x80000000u;

  bool usable_ = true;
  uint32_t triangleCount_ = 0;
  float extent_[3] = {0, 0, 0};  // the largest magnitude of any box coordinate, per axis
  uint32_t root_ = 0;            // a node, or kPacket + 0 when there is one packet
  std::unique_ptr<Node[]> nodes_;
  std::unique_ptr<Packet[]> packets_;
};

}  // namespace veskel
