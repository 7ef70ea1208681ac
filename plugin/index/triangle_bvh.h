// A bounding volume hierarchy over the target triangles in the capture frame, for the searches
// along a point's line (Pipe, Ball, Fit, and the Flat fall-backs of Ball and Fit points). Each
// node keeps, for each of its children, the box of the child's triangles (each triangle's box
// grown by a fixed fraction of its longest edge) and boxes of their unit normals, so that a
// query can also reach the triangles that lie nearly edge-on to the line. The leaves are
// packets of triangles, each tried on its own box and normal before it is proposed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "capture/work_lists.h"
#include "geometry/vec3.h"
#include "index/triangle_refs.h"

namespace veskel {

// Each triangle's box is grown on every side by its longest edge times this factor.
constexpr double kTriangleBoxGrowth = 1.0 / 128.0;
// Triangles with (longest edge)^2 / (twice the area) above this count as slivers: their normal
// is not trusted and they are treated as edge-on to every line.
constexpr double kSliverRatio = 1048576.0;  // 2^20

struct LineQuery {
  Vec3 origin;     // a point of the line, capture frame
  Vec3 direction;  // need not be unit; zero components are handled exactly
  double pad = 0;  // added to every box on each side
  // Nearly edge-on triangles: reached when their box meets the slab slabLo <= a . q <= slabHi
  // and |n . unitDirection| <= riskScale * (longest edge / twice the area) + kNormalSlack.
  bool edgeOn = false;
  Vec3 slabNormal;
  double slabLo = 0, slabHi = 0;
  Vec3 unitDirection;
  double riskScale = 0;
  // A group query (queryEdgeOnGroup) leaves out the line and widens the band by normalWiden
  // on nodes and by packetNormalWiden on triangles.
  bool line = true;
  double normalWiden = 0, packetNormalWiden = 0;
};

// Slack on the normal test, above the rounding of a non-sliver triangle's unit normal.
constexpr double kNormalSlack = 0x1p-28;

// The box on which TriangleBvh tries a triangle against a line: the triangle's box grown by
// kTriangleBoxGrowth times its longest edge, rounded outward to floats.
struct LineBox {
  float lo[3], hi[3];
};

class TriangleBvh {
 public:
  explicit TriangleBvh(const TriangleRefs& triangles);

  // Appends to `out` the list indices of the triangles the query reaches, in no particular
  // order: all triangles whose grown box meets the line grown by `pad`, and (with edgeOn) all
  // nearly edge-on triangles whose box meets the slab. A few others may come with them.
  void query(const LineQuery& q, std::vector<uint32_t>& out) const;

  // For `count` >= 1 edge-on queries of neighbouring points: appends, in no particular order,
  // packets that hold every triangle the edge-on part of any member's query reaches, or
  // appends nothing and returns false when their slabs or directions lie too far apart for
  // one search to serve them all. The members' line parts are left to their own queries.
  bool queryEdgeOnGroup(const LineQuery* queries,
                        std::size_t count,
                        std::vector<uint32_t>& packets) const;
  // Appends the triangles of the given packets that pass q's edge-on tests on their packet.
  // With the triangles of q without edgeOn, they hold all of q's whenever the packets came
  // from a group with q.
  void queryEdgeOnIn(const LineQuery& q,
                     const uint32_t* packets,
                     std::size_t count,
                     std::vector<uint32_t>& out) const;

  static constexpr uint32_t kWidth = 8;  // children per node, triangles per packet

  // The triangles in the tree's order: the list index of the k-th, k < size(), and its box.
  std::size_t size() const { return triangleCount_; }
  uint32_t lineBoxAt(std::size_t k, LineBox& box) const {
    const Packet& p = packets_[k / kWidth];
    const std::size_t j = k % kWidth;
    for (int m = 0; m < 3; ++m) {
      box.lo[m] = p.box[0][m][j];
      box.hi[m] = p.box[1][m][j];
    }
    return p.triangle[j];
  }

 private:
  class Builder;

  // query over the whole tree, or (packets) over those packets only; packetsOut names the
  // packets that have a triangle reached instead of the triangles.
  void run(const LineQuery& q,
           const uint32_t* packets,
           std::size_t packetCount,
           bool packetsOut,
           std::vector<uint32_t>& out) const;
  // run with the line test compiled for the axes along which the line does not move.
  class Tests;
  template <uint32_t kStill>
  void runWith(const Tests& tests,
               const LineQuery& q,
               const uint32_t* packets,
               std::size_t packetCount,
               bool packetsOut,
               std::vector<uint32_t>& out) const;

  // The triangles in the order of the Morton curve of their centres, in packets of kWidth
  // (the last one may have fewer), are the leaves; every node has up to kWidth children,
  // nodes or packets. A child or triangle is tried against the line on its box, and when that
  // misses, against the slab and its normals.
  //
  // A node's line-test part: its children's boxes, one axis of all children side by side.
  struct alignas(64) Node {
    float box[2][3][kWidth];  // grown triangle boxes, rounded outward: lower ends, upper ends
    uint32_t child[kWidth];   // a node, or kPacket + a packet
    uint32_t used;            // children in use, from the first
  };
  // A node's edge-on part: its children's largest longest-edge / twice-area, rounded up
  // (infinite for a sliver), and boxes of their unit normals in two senses (see boundsOf),
  // rounded outward: n[0] pointing away from the centre of all triangles, n[1] with the largest
  // component positive; each the lower ends, then the upper ends.
  struct alignas(64) EdgeOnNode {
    float rho[kWidth];
    float n[2][2][3][kWidth];
  };
  // A packet's line-test part, and its triangles' list indices.
  struct alignas(64) Packet {
    float box[2][3][kWidth];
    uint32_t triangle[kWidth];
  };
  // A packet's edge-on part: each triangle's unit normal rounded to nearest (0 for a sliver)
  // and its rho.
  struct alignas(16) EdgeOnPacket {
    float n[3][kWidth];
    float rho[kWidth];
  };
  static constexpr uint32_t kPacket = 0x80000000u;

  uint32_t triangleCount_ = 0;
  float extent_[3] = {0, 0, 0};  // the largest magnitude of any box coordinate, per axis
  uint32_t root_ = 0;            // a node, or kPacket + 0 when there is one packet
  std::unique_ptr<Node[]> nodes_;
  std::unique_ptr<EdgeOnNode[]> edgeOnNodes_;
  std::unique_ptr<Packet[]> packets_;
  std::unique_ptr<EdgeOnPacket[]> edgeOnPackets_;
};

}  // namespace veskel
