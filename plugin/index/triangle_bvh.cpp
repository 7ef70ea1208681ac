#include "index/triangle_bvh.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "base/parallel_blocks.h"
#include "geometry/float_bounds.h"
#include "index/morton_order.h"

namespace veskel {

namespace {

// Ranges of at most this many packets (and at least kGrainFloor) are shaped on one core.
constexpr uint32_t kGrainFloor = 128;
constexpr uint32_t kNoNode = 0xffffffffu;
constexpr uint32_t kWidth = TriangleBvh::kWidth;

Vec3 centreOf(const TargetTriangle& t) {
  return {(t.u[0] + t.u[1] + t.u[2]) / 3, (t.v[0] + t.v[1] + t.v[2]) / 3,
          (t.w[0] + t.w[1] + t.w[2]) / 3};
}

struct TriangleBounds {
  double lo[3], hi[3];
  double n[2][3];  // the unit normal in the two senses; 0 for a sliver
  bool sliver;
  double rho;  // longest edge / twice the area; infinite for a sliver
};

TriangleBounds boundsOf(const TargetTriangle& t, const Vec3& sceneCentre) {
  TriangleBounds b;
  const double* c[3] = {t.u, t.v, t.w};
  double e[3][3];  // edges 0-1, 0-2, 1-2
  for (int k = 0; k < 3; ++k) {
    e[0][k] = c[k][1] - c[k][0];
    e[1][k] = c[k][2] - c[k][0];
    e[2][k] = c[k][2] - c[k][1];
  }
  // One square root: the correctly rounded root is monotone, so the root of the largest square
  // is the largest root.
  double square = 0.0;
  for (const auto& edge : e) {
    square = std::max(square, edge[0] * edge[0] + edge[1] * edge[1] + edge[2] * edge[2]);
  }
  const double longest = std::sqrt(square);
  const double grow = longest * kTriangleBoxGrowth;
  for (int k = 0; k < 3; ++k) {
    b.lo[k] = std::min({c[k][0], c[k][1], c[k][2]}) - grow;
    b.hi[k] = std::max({c[k][0], c[k][1], c[k][2]}) + grow;
  }
  const double n[3] = {e[0][1] * e[1][2] - e[0][2] * e[1][1], e[0][2] * e[1][0] - e[0][0] * e[1][2],
                       e[0][0] * e[1][1] - e[0][1] * e[1][0]};
  const double twiceArea = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  b.sliver = !(twiceArea > 0.0) || longest * longest > kSliverRatio * twiceArea;
  if (b.sliver) {
    for (int s = 0; s < 2; ++s) std::fill(b.n[s], b.n[s] + 3, 0.0);
    b.rho = std::numeric_limits<double>::infinity();
    return b;
  }
  // Only |n . w| matters, so each normal may be taken in either sense. Two choices are kept,
  // each bounding a node's normals in a box: the largest component positive (one sense for a
  // height field), and pointing away from the centre of all triangles (one sense for a closed
  // shell). A node is left out when either box shows no normal near the band.
  int major = 0;
  for (int k = 1; k < 3; ++k) {
    if (std::fabs(n[k]) > std::fabs(n[major])) major = k;
  }
  const Vec3 centre = centreOf(t);
  const double out = n[0] * (centre.x - sceneCentre.x) + n[1] * (centre.y - sceneCentre.y) +
                     n[2] * (centre.z - sceneCentre.z);
  const double senses[2] = {n[major] < 0.0 ? -1.0 : 1.0,
                            out < 0.0 || (out == 0.0 && n[major] < 0.0) ? -1.0 : 1.0};
  for (int k = 0; k < 3; ++k) {
    b.n[0][k] = senses[0] * (n[k] / twiceArea);
    b.n[1][k] = senses[1] * (n[k] / twiceArea);
  }
  b.rho = longest / twiceArea;
  return b;
}

// What a parent keeps of a child, rounded outward: its box, its normals in the two senses
// (nlo[3 s + k] <= the k-th component in sense s <= nhi[3 s + k]), its largest rho.
struct ChildBounds {
  float lo[3], hi[3], nlo[6], nhi[6], rho;
};

ChildBounds unionOf(const ChildBounds* children, uint32_t count) {
  ChildBounds u;
  std::fill(u.lo, u.lo + 3, INFINITY);
  std::fill(u.hi, u.hi + 3, -INFINITY);
  std::fill(u.nlo, u.nlo + 6, INFINITY);
  std::fill(u.nhi, u.nhi + 6, -INFINITY);
  u.rho = 0.0f;
  for (uint32_t i = 0; i < count; ++i) {
    const ChildBounds& c = children[i];
    for (int k = 0; k < 3; ++k) {
      u.lo[k] = std::min(u.lo[k], c.lo[k]);
      u.hi[k] = std::max(u.hi[k], c.hi[k]);
    }
    for (int k = 0; k < 6; ++k) {
      u.nlo[k] = std::min(u.nlo[k], c.nlo[k]);
      u.nhi[k] = std::max(u.nhi[k], c.nhi[k]);
    }
    u.rho = std::max(u.rho, c.rho);
  }
  return u;
}

ChildBounds roundedOutward(const TriangleBounds& b) {
  ChildBounds r;
  for (int k = 0; k < 3; ++k) {
    r.lo[k] = floatDown(b.lo[k]);
    r.hi[k] = floatUp(b.hi[k]);
  }
  for (int k = 0; k < 3; ++k) {
    // Every unit normal lies in [-1, 1]. The second sense is the first or its negation, whose
    // outward rounding is that of the first negated.
    if (b.sliver) {
      r.nlo[k] = r.nlo[3 + k] = -1.0f;
      r.nhi[k] = r.nhi[3 + k] = 1.0f;
      continue;
    }
    r.nlo[k] = floatDown(b.n[0][k]);
    r.nhi[k] = floatUp(b.n[0][k]);
    const bool same = b.n[1][k] == b.n[0][k];
    r.nlo[3 + k] = same ? r.nlo[k] : -r.nhi[k];
    r.nhi[3 + k] = same ? r.nhi[k] : -r.nlo[k];
  }
  r.rho = floatUp(b.rho);
  return r;
}

// Packets [first, first + count).
struct Range {
  uint32_t first, count;
};

// Where a range of two or more packets splits: where mortonTree would split their triangles
// (at the first key whose code has the highest differing bit set, or at the middle when all
// codes are equal), at the start of the packet holding that triangle, but never at either
// end. Keys are sorted by code; n is the number of triangles.
uint32_t splitOf(const uint64_t* keys, uint32_t n, Range r) {
  const uint32_t first = r.first * kWidth;
  const uint32_t end = std::min(n, (r.first + r.count) * kWidth);
  const uint64_t a = keys[first] >> kMortonIndexBits;
  const uint64_t b = keys[end - 1] >> kMortonIndexBits;
  uint32_t at = first + (end - first) / 2;
  if (a != b) {
    const uint64_t bit = uint64_t{1} << (63 - std::countl_zero(a ^ b) + kMortonIndexBits);
    const uint64_t* found =
        std::partition_point(keys + first, keys + end, [&](uint64_t k) { return (k & bit) == 0; });
    at = static_cast<uint32_t>(found - keys);
  }
  return std::clamp(at / kWidth, r.first + 1, r.first + r.count - 1);
}

// How widely a range of packets spreads: the highest bit in which the codes of its first and
// last triangles differ (-1 for equal codes), then its number of packets.
std::pair<int, uint32_t> spreadOf(const uint64_t* keys, uint32_t n, Range r) {
  const uint64_t a = keys[r.first * kWidth] >> kMortonIndexBits;
  const uint64_t b = keys[std::min(n, (r.first + r.count) * kWidth) - 1] >> kMortonIndexBits;
  return {63 - std::countl_zero(a ^ b), r.count};
}

// A node's children before their bounds are known: its packets split in two, then the largest
// part of more than one packet again, until there are kWidth parts or only packets.
struct Shape {
  Range range[kWidth];
  uint32_t node[kWidth];  // kNoNode for a packet
  uint32_t used;
};

Shape shapeOf(const uint64_t* keys, uint32_t n, Range r) {
  Shape s;
  s.range[0] = r;
  s.used = 1;
  while (s.used < kWidth) {
    uint32_t widest = kNoNode;
    std::pair<int, uint32_t> spread;
    for (uint32_t j = 0; j < s.used; ++j) {
      if (s.range[j].count < 2) continue;
      const std::pair<int, uint32_t> x = spreadOf(keys, n, s.range[j]);
      if (widest == kNoNode || x > spread) {
        widest = j;
        spread = x;
      }
    }
    if (widest == kNoNode) break;
    const Range whole = s.range[widest];
    const uint32_t split = splitOf(keys, n, whole);
    for (uint32_t j = s.used; j > widest + 1; --j) s.range[j] = s.range[j - 1];
    s.range[widest] = {whole.first, split - whole.first};
    s.range[widest + 1] = {split, whole.first + whole.count - split};
    ++s.used;
  }
  std::fill(s.node, s.node + kWidth, kNoNode);
  return s;
}

// The nodes of the subtree over r (two or more packets) in preorder (a node, then the subtrees
// of its children in slot order), children named by their place in `out`.
void shapeSubtree(const uint64_t* keys, uint32_t n, Range r, std::vector<Shape>& out) {
  struct Task {
    Range range;
    uint32_t parent, slot;
  };
  std::vector<Task> stack{{r, kNoNode, 0}};
  while (!stack.empty()) {
    const Task task = stack.back();
    stack.pop_back();
    const uint32_t self = static_cast<uint32_t>(out.size());
    if (task.parent != kNoNode) out[task.parent].node[task.slot] = self;
    out.push_back(shapeOf(keys, n, task.range));
    const Shape& s = out.back();
    for (uint32_t j = s.used; j-- > 0;) {
      if (s.range[j].count > 1) stack.push_back({s.range[j], self, j});
    }
  }
}

}  // namespace

class TriangleBvh::Builder {
 public:
  Builder(TriangleBvh& bvh, const TriangleRefs& triangles)
      : bvh_(bvh), triangles_(triangles), n_(static_cast<uint32_t>(triangles.size())) {}

  void build() {
    if (n_ == 0) return;
    bvh_.triangleCount_ = n_;
    sortByCurve();
    shapeTree();
    fillBounds();
  }

 private:
  // The triangles' centres along the Morton curve, and the centre of all of them.
  void sortByCurve() {
    struct Block {
      Vec3 lo{INFINITY, INFINITY, INFINITY};
      Vec3 hi{-INFINITY, -INFINITY, -INFINITY};
      Vec3 sum;
    };
    constexpr std::size_t kBlock = 16384;
    std::vector<Block> blocks((n_ + kBlock - 1) / kBlock);
    parallelBlocks(n_, kBlock, [&](std::size_t begin, std::size_t end) {
      Block& b = blocks[begin / kBlock];
      for (std::size_t i = begin; i < end; ++i) {
        const Vec3 c = centreOf(*triangles_[i]);
        b.lo = {std::min(b.lo.x, c.x), std::min(b.lo.y, c.y), std::min(b.lo.z, c.z)};
        b.hi = {std::max(b.hi.x, c.x), std::max(b.hi.y, c.y), std::max(b.hi.z, c.z)};
        b.sum = {b.sum.x + c.x, b.sum.y + c.y, b.sum.z + c.z};
      }
    });
    Block all;
    for (const Block& b : blocks) {
      all.lo = {std::min(all.lo.x, b.lo.x), std::min(all.lo.y, b.lo.y), std::min(all.lo.z, b.lo.z)};
      all.hi = {std::max(all.hi.x, b.hi.x), std::max(all.hi.y, b.hi.y), std::max(all.hi.z, b.hi.z)};
      all.sum = {all.sum.x + b.sum.x, all.sum.y + b.sum.y, all.sum.z + b.sum.z};
    }
    sceneCentre_ = {all.sum.x / double(n_), all.sum.y / double(n_), all.sum.z / double(n_)};

    // Buffers are left uninitialised, so that their pages are first touched on all cores.
    const MortonGrid grid = mortonGrid(all.lo, all.hi);
    keys_.reset(new uint64_t[n_]);
    parallelBlocks(n_, kBlock, [&](std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i < end; ++i) {
        keys_[i] = mortonCode(grid, centreOf(*triangles_[i])) << kMortonIndexBits | i;
      }
    });
    sortMortonKeys(keys_.get(), std::unique_ptr<uint64_t[]>(new uint64_t[n_]).get(), n_);
  }

  // The nodes' shapes: the top of the tree on this thread, down to ranges of at most `grain_`
  // packets, whose subtrees are shaped on all cores. Nodes are numbered in preorder: the top
  // first, then each subtree in turn.
  void shapeTree() {
    packets_ = (n_ + kWidth - 1) / kWidth;
    if (packets_ == 1) return;
    grain_ = std::max(kGrainFloor, packets_ / 256);
    if (packets_ <= grain_) {
      subtreeRoots_.push_back({0, packets_});
    } else {
      shapeTop({0, packets_});
    }
    subtrees_.resize(subtreeRoots_.size());
    parallelBlocks(subtrees_.size(), 1, [&](std::size_t begin, std::size_t end) {
      for (std::size_t s = begin; s < end; ++s) {
        shapeSubtree(keys_.get(), n_, subtreeRoots_[s], subtrees_[s]);
      }
    });
    bases_.resize(subtrees_.size());
    uint32_t next = static_cast<uint32_t>(top_.size());
    for (std::size_t s = 0; s < subtrees_.size(); ++s) {
      bases_[s] = next;
      next += static_cast<uint32_t>(subtrees_[s].size());
    }
    for (Shape& s : top_) {
      for (uint32_t j = 0; j < s.used; ++j) {
        if (s.node[j] != kNoNode && s.node[j] >= kSubtree) {
          s.node[j] = bases_[s.node[j] - kSubtree];
        }
      }
    }
    nodeCount_ = next;
  }

  // A top node over r; ranges of at most grain_ packets become subtrees (named kSubtree + s
  // until their place is known).
  uint32_t shapeTop(Range r) {
    const uint32_t self = static_cast<uint32_t>(top_.size());
    top_.push_back(shapeOf(keys_.get(), n_, r));
    const Shape s = top_.back();
    for (uint32_t j = 0; j < s.used; ++j) {
      uint32_t child = kNoNode;
      if (s.range[j].count > grain_) {
        child = shapeTop(s.range[j]);
      } else if (s.range[j].count > 1) {
        child = kSubtree + static_cast<uint32_t>(subtreeRoots_.size());
        subtreeRoots_.push_back(s.range[j]);
      }
      top_[self].node[j] = child;
    }
    return self;
  }

  // Every node's bounds, children before parents: each subtree on one core, then the top.
  void fillBounds() {
    bvh_.packets_.reset(new Packet[packets_]);
    bvh_.edgeOnPackets_.reset(new EdgeOnPacket[packets_]);
    ChildBounds all;
    if (packets_ == 1) {
      all = fillPacket(0);
      bvh_.root_ = kPacket;
    } else {
      bvh_.nodes_.reset(new Node[nodeCount_]);
      bvh_.edgeOnNodes_.reset(new EdgeOnNode[nodeCount_]);
      bounds_.reset(new ChildBounds[nodeCount_]);
      parallelBlocks(subtrees_.size(), 1, [&](std::size_t begin, std::size_t end) {
        for (std::size_t s = begin; s < end; ++s) {
          const std::vector<Shape>& shapes = subtrees_[s];
          for (std::size_t k = shapes.size(); k-- > 0;) {
            fillNode(shapes[k], bases_[s] + k, bases_[s]);
          }
        }
      });
      for (std::size_t k = top_.size(); k-- > 0;) fillNode(top_[k], k, 0);
      all = bounds_[0];
      bvh_.root_ = 0;
    }
    for (int k = 0; k < 3; ++k)
      bvh_.extent_[k] = std::max(std::fabs(all.lo[k]), std::fabs(all.hi[k]));
  }

  // One node from its shape; children that are nodes are named by their place from `base` and
  // are already filled.
  void fillNode(const Shape& shape, std::size_t at, uint32_t base) {
    Node& node = bvh_.nodes_[at];
    EdgeOnNode& edgeOn = bvh_.edgeOnNodes_[at];
    node.used = shape.used;
    ChildBounds children[kWidth];
    for (uint32_t j = 0; j < shape.used; ++j) {
      if (shape.node[j] == kNoNode) {
        children[j] = fillPacket(shape.range[j].first);
        node.child[j] = kPacket + shape.range[j].first;
      } else {
        node.child[j] = base + shape.node[j];
        children[j] = bounds_[node.child[j]];
      }
    }
    for (uint32_t j = 0; j < kWidth; ++j) {
      // Unused slots: never read, zero for determinism.
      const ChildBounds b = j < shape.used ? children[j] : ChildBounds{};
      if (j >= shape.used) node.child[j] = 0;
      for (int k = 0; k < 3; ++k) {
        node.box[0][k][j] = b.lo[k];
        node.box[1][k][j] = b.hi[k];
      }
      for (int k = 0; k < 3; ++k) {
        edgeOn.n[0][0][k][j] = b.nlo[3 + k];
        edgeOn.n[0][1][k][j] = b.nhi[3 + k];
        edgeOn.n[1][0][k][j] = b.nlo[k];
        edgeOn.n[1][1][k][j] = b.nhi[k];
      }
      edgeOn.rho[j] = b.rho;
    }
    bounds_[at] = unionOf(children, shape.used);
  }

  // Packet p's triangles, and their bounds together.
  ChildBounds fillPacket(uint32_t p) {
    Packet& packet = bvh_.packets_[p];
    EdgeOnPacket& edgeOn = bvh_.edgeOnPackets_[p];
    ChildBounds children[kWidth];
    uint32_t count = 0;
    for (uint32_t j = 0; j < kWidth; ++j) {
      const uint32_t at = p * kWidth + j;
      // Lanes past the last triangle: never read, zero for determinism.
      uint32_t triangle = 0;
      TriangleBounds b{};
      ChildBounds r{};
      if (at < n_) {
        triangle = static_cast<uint32_t>(keys_[at] & ((uint64_t{1} << kMortonIndexBits) - 1));
        b = boundsOf(*triangles_[triangle], sceneCentre_);
        r = roundedOutward(b);
        children[count++] = r;
      }
      packet.triangle[j] = triangle;
      for (int k = 0; k < 3; ++k) {
        packet.box[0][k][j] = r.lo[k];
        packet.box[1][k][j] = r.hi[k];
        edgeOn.n[k][j] = static_cast<float>(b.n[0][k]);
      }
      edgeOn.rho[j] = r.rho;
    }
    return unionOf(children, count);
  }

  // Top nodes name a subtree s as kSubtree + s until its place is known; subtree nodes name
  // their children from the subtree's first node.
  static constexpr uint32_t kSubtree = 0x80000000u;

  TriangleBvh& bvh_;
  const TriangleRefs& triangles_;
  const uint32_t n_;
  Vec3 sceneCentre_;
  std::unique_ptr<uint64_t[]> keys_;  // sorted: the triangle at each position of the curve
  uint32_t packets_ = 0;
  uint32_t grain_ = 0;
  uint32_t nodeCount_ = 0;
  std::vector<Shape> top_;
  std::vector<Range> subtreeRoots_;
  std::vector<std::vector<Shape>> subtrees_;
  std::vector<uint32_t> bases_;
  std::unique_ptr<ChildBounds[]> bounds_;  // each node's children together
};

TriangleBvh::TriangleBvh(const TriangleRefs& triangles) { Builder(*this, triangles).build(); }

namespace {

// The query's tests run in single precision, on all children of a node (or all triangles of
// a packet) side by side, and each accepts whatever its exact counterpart on the stored float
// boxes accepts. Let e = 2^-24 (the unit roundoff of floats), m the largest magnitude of a box
// coordinate along an axis. The double arithmetic that makes the query's constants rounds far
// below these margins, except where a pad of 0 leaves none: those sums are enlarged by 2^-51
// of their terms first.
// - Line, along an axis where the line moves (i = 1 / d): the box [l - P, h + P] meets
//   o + t d for t from (x - o) i - P |i| to (y - o) i + P |i|, x and y the ends of the box
//   that the sign of i picks. x i' (i' = i rounded to float) is off from x i by 2.0001 e m |i|
//   and the subtraction of the constant (o i + S) rounded up rounds by e ((m + |o|) |i| + S),
//   so S = (P + 2^-21 (m + |o|)) |i| (1 + 2^-20) + 2^-140 puts the computed end below the
//   true one (2^-140 covers underflow); the other end alike. An axis with |i| above 2^100 or
//   (m + |o| + P) |i| above 2^120, whose products could leave the float range, is not tried,
//   which only accepts more. Where the line does not move: l <= o + P and h >= o - P, both
//   sides rounded outward.
// - Slab: the products of the rounded slab normal with the box ends its signs pick, and their
//   sums, are off by at most 4.0001 e (sum of |a_k| m_k) + 2^-147, below the widening of both
//   slab ends by 2^-20 (that sum + |slab ends|) + 2^-140, rounded outward.
// - Normals: with the rounded unit direction, the products with the normal box ends its signs
//   pick and their sums are off by at most 4.0001 e sqrt 3 < 7e; with a triangle's own unit
//   normal rounded to nearest, by at most 5.001 e. The band riskScale' rho + kNormalSlack +
//   kNormalWiden, riskScale' = riskScale (1 + 2^-20) rounded up, exceeds its exact
//   counterpart by more than these errors and the rounding of its own product and sum (an
//   underflowing product leaves the slack, an infinite rho an infinite band).
constexpr double kNormalWiden = 0x1p-20;

// Four lanes side by side (the vector extensions of GCC and Clang, which compile to the
// machine's vector instructions where it has them): a node's kWidth children, or a packet's
// triangles, are tried kWidth / 4 lanes at a time. A comparison gives -1 in the lanes where it
// holds and 0 elsewhere.
// These helpers and the tests below are internal to this file, so how a vector is passed does
// not matter; GCC warns about it where the machine has no vector registers (32-bit x86).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif
using Floats = float __attribute__((vector_size(16)));
using Ints = int32_t __attribute__((vector_size(16)));
constexpr uint32_t kLanes = 4;
constexpr uint32_t kQuarters = kWidth / kLanes;
static_assert(kWidth % kLanes == 0);

Floats lanesAt(const float* x) {
  Floats v;
  std::memcpy(&v, x, sizeof v);
  return v;
}

Floats everyLane(float x) { return Floats{} + x; }

// The larger and the smaller of acc and x (maxps and minps on SSE).
Floats atLeast(Floats acc, Floats x) { return acc < x ? x : acc; }
Floats atMost(Floats acc, Floats x) { return x < acc ? x : acc; }

// Bit j set where lane j of the kWidth lanes (quarter j / 4) holds: the sign bits of the
// comparison lanes where the machine can gather them in one instruction.
uint32_t bitsOf(const Ints (&m)[kQuarters]) {
#if defined(__SSE__)
  uint32_t bits = 0;
  for (uint32_t h = 0; h < kQuarters; ++h) {
    bits |= uint32_t(__builtin_ia32_movmskps(reinterpret_cast<Floats>(m[h]))) << (kLanes * h);
  }
  return bits;
#else
  Ints x{};
  for (uint32_t h = 0; h < kQuarters; ++h) x |= m[h] & (Ints{1, 2, 4, 8} << int32_t(kLanes * h));
  x |= __builtin_shufflevector(x, x, 2, 3, 0, 1);
  x |= __builtin_shufflevector(x, x, 1, 0, 3, 2);
  return uint32_t(x[0]);
#endif
}

}  // namespace

// A query's tests in floats (see the bounds above), their constants folded, rounded outward
// and spread over the lanes once. An axis along which the line does not move is a containment
// test (kStill has its bit), and so is an axis that is not tried, between infinite ends. The
// signs of the line's, the slab's and the direction's components pick which end of a box or
// normal box gives each bound.
class TriangleBvh::Tests {
 public:
  Tests(const LineQuery& q, const float (&extent)[3]) {
    const double o[3] = {q.origin.x, q.origin.y, q.origin.z};
    const double d[3] = {q.direction.x, q.direction.y, q.direction.z};
    const double a[3] = {q.slabNormal.x, q.slabNormal.y, q.slabNormal.z};
    const double ud[3] = {q.unitDirection.x, q.unitDirection.y, q.unitDirection.z};
    double slabReach = 0.0;
    for (int k = 0; k < 3; ++k) {
      const double m = double(extent[k]);
      slab_.by[k] = everyLane(static_cast<float>(a[k]));
      endsOf(a[k] >= 0.0, k, slab_.from[k], slab_.to[k]);
      slabReach += std::fabs(a[k]) * m;
      direction_.by[k] = everyLane(static_cast<float>(ud[k]));
      endsOf(ud[k] >= 0.0, k, direction_.from[k], direction_.to[k]);
      if (d[k] == 0.0) {
        still_ |= 1u << k;
        const double round = 0x1p-51 * (std::fabs(o[k]) + q.pad);
        oPlus_[k] = everyLane(floatUp(o[k] + q.pad + round));
        oMinus_[k] = everyLane(floatDown(o[k] - q.pad - round));
        continue;
      }
      const double inverse = 1.0 / d[k];
      const double reach = (m + std::fabs(o[k]) + q.pad) * std::fabs(inverse);
      if (!(std::fabs(inverse) <= 0x1p100 && reach <= 0x1p120)) {
        still_ |= 1u << k;
        oPlus_[k] = everyLane(INFINITY);
        oMinus_[k] = everyLane(-INFINITY);
        continue;
      }
      endsOf(inverse > 0.0, k, lineFrom_[k], lineTo_[k]);
      inverse_[k] = everyLane(static_cast<float>(inverse));
      const double widen =
          (q.pad + 0x1p-21 * (m + std::fabs(o[k]))) * std::fabs(inverse) * (1.0 + 0x1p-20) +
          0x1p-140;
      fromShift_[k] = everyLane(floatUp(o[k] * inverse + widen));
      toShift_[k] = everyLane(floatDown(o[k] * inverse - widen));
    }
    const double slabWiden =
        (slabReach + std::fabs(q.slabLo) + std::fabs(q.slabHi)) * 0x1p-20 + 0x1p-140;
    slabLo_ = everyLane(floatDown(q.slabLo - slabWiden));
    slabHi_ = everyLane(floatUp(q.slabHi + slabWiden));
    risk_ = everyLane(floatUp(q.riskScale * (1.0 + 0x1p-20)));
    slack_ = everyLane(floatUp(kNormalSlack + kNormalWiden + q.normalWiden));
    packetSlack_ = everyLane(floatUp(kNormalSlack + kNormalWiden + q.packetNormalWiden));
  }

  // Bit k set where axis k is a containment test.
  uint32_t stillAxes() const { return still_; }

  // The infinite line meets a grown box when the parameter intervals of the moving axes
  // overlap and the box contains the line along the others.
  template <uint32_t kStill>
  uint32_t lineHits(const float (&box)[2][3][kWidth]) const {
    Ints hit[kQuarters];
    for (uint32_t h = 0; h < kQuarters; ++h) {
      const uint32_t at = kLanes * h;
      Ints inside = Ints{} == 0;
      Floats tLo = everyLane(-INFINITY);
      Floats tHi = everyLane(INFINITY);
      for (int k = 0; k < 3; ++k) {
        if (((kStill >> k) & 1) != 0) {
          inside &=
              (lanesAt(&box[0][k][at]) <= oPlus_[k]) & (lanesAt(&box[1][k][at]) >= oMinus_[k]);
        } else {
          const Floats from = lanesAt(endsAt(box, at) + lineFrom_[k]);
          const Floats to = lanesAt(endsAt(box, at) + lineTo_[k]);
          tLo = atLeast(tLo, from * inverse_[k] - fromShift_[k]);
          tHi = atMost(tHi, to * inverse_[k] - toShift_[k]);
        }
      }
      hit[h] = kStill == 7 ? inside : inside & (tLo <= tHi);
    }
    return bitsOf(hit);
  }

  // The box meets the slab.
  uint32_t slabHits(const float (&box)[2][3][kWidth]) const {
    Ints hit[kQuarters];
    for (uint32_t h = 0; h < kQuarters; ++h) {
      Floats vLo, vHi;
      slab_.range(box, kLanes * h, vLo, vHi);
      hit[h] = (vLo <= slabHi_) & (vHi >= slabLo_);
    }
    return bitsOf(hit);
  }

  // In both of a child's normal boxes some normal may lie within the child's edge-on band
  // around the plane perpendicular to the line; of the children in `children`. The box of the
  // normals pointing away from the centre first: for a closed shell it decides, and the other
  // is not read when it leaves out every child.
  uint32_t normalsHit(const EdgeOnNode& e, uint32_t children) const {
    Floats band[kQuarters];
    for (uint32_t h = 0; h < kQuarters; ++h) {
      band[h] = risk_ * lanesAt(&e.rho[kLanes * h]) + slack_;
    }
    const auto inBox = [&](const float(&n)[2][3][kWidth]) {
      Ints hit[kQuarters];
      for (uint32_t h = 0; h < kQuarters; ++h) {
        Floats nLo, nHi;
        direction_.range(n, kLanes * h, nLo, nHi);
        hit[h] = (nLo <= band[h]) & (nHi >= -band[h]);
      }
      return bitsOf(hit);
    };
    uint32_t hit = children & inBox(e.n[0]);
    if (hit != 0) hit &= inBox(e.n[1]);
    return hit;
  }

  // A triangle's own normal.
  uint32_t normalHits(const EdgeOnPacket& e) const {
    Ints hit[kQuarters];
    for (uint32_t h = 0; h < kQuarters; ++h) {
      const uint32_t at = kLanes * h;
      const Floats band = risk_ * lanesAt(&e.rho[at]) + packetSlack_;
      Floats along = direction_.by[0] * lanesAt(&e.n[0][at]);
      for (int k = 1; k < 3; ++k) along += direction_.by[k] * lanesAt(&e.n[k][at]);
      hit[h] = (along <= band) & (along >= -band);
    }
    return bitsOf(hit);
  }

 private:
  // Along axis k, the offsets of the lower and upper ends (lowFirst), or the other way round,
  // from the first element of a box [2][3][kWidth].
  static void endsOf(bool lowFirst, int k, std::ptrdiff_t& from, std::ptrdiff_t& to) {
    const std::ptrdiff_t low = k * std::ptrdiff_t{kWidth}, high = low + 3 * std::ptrdiff_t{kWidth};
    from = lowFirst ? low : high;
    to = lowFirst ? high : low;
  }
  static const float* endsAt(const float (&box)[2][3][kWidth], uint32_t lane) {
    return reinterpret_cast<const float*>(&box) + lane;
  }

  // The range of by . x over the box (or normal box) x of each lane: the products with the ends
  // its signs pick, the offsets `from` (for the lower end of the range) and `to` (the upper).
  struct Dot {
    Floats by[3]{};
    std::ptrdiff_t from[3]{}, to[3]{};
    void range(const float (&box)[2][3][kWidth], uint32_t lane, Floats& lo, Floats& hi) const {
      const float* b = endsAt(box, lane);
      lo = by[0] * lanesAt(b + from[0]);
      hi = by[0] * lanesAt(b + to[0]);
      for (int k = 1; k < 3; ++k) {
        lo += by[k] * lanesAt(b + from[k]);
        hi += by[k] * lanesAt(b + to[k]);
      }
    }
  };

  // The line's constants of the axes that do not take part stay 0.
  Floats oPlus_[3]{}, oMinus_[3]{}, inverse_[3]{}, fromShift_[3]{}, toShift_[3]{};
  Dot slab_, direction_;
  Floats slabLo_{}, slabHi_{}, risk_{}, slack_{}, packetSlack_{};
  // Where in a box the line's ends lie along each axis, as Dot's.
  std::ptrdiff_t lineFrom_[3]{}, lineTo_[3]{};
  uint32_t still_ = 0;
};

void TriangleBvh::query(const LineQuery& q, std::vector<uint32_t>& out) const {
  run(q, nullptr, 0, false, out);
}

void TriangleBvh::queryEdgeOnIn(const LineQuery& q,
                                const uint32_t* packets,
                                std::size_t count,
                                std::vector<uint32_t>& out) const {
  if (count == 0) return;  // the usual case: a group's edge-on search rarely finds a triangle
  LineQuery edgeOn = q;
  edgeOn.line = false;
  edgeOn.edgeOn = true;
  run(edgeOn, packets, count, false, out);
}

void TriangleBvh::run(const LineQuery& q,
                      const uint32_t* packets,
                      std::size_t packetCount,
                      bool packetsOut,
                      std::vector<uint32_t>& out) const {
  if (triangleCount_ == 0) return;
  const Tests tests(q, extent_);
  // The line test compiled for each set of containment axes: the turned frames move along
  // all three, Pipe's line not along v, the Flat fall-backs along one.
  switch (tests.stillAxes()) {
    case 0:
      return runWith<0>(tests, q, packets, packetCount, packetsOut, out);
    case 1:
      return runWith<1>(tests, q, packets, packetCount, packetsOut, out);
    case 2:
      return runWith<2>(tests, q, packets, packetCount, packetsOut, out);
    case 3:
      return runWith<3>(tests, q, packets, packetCount, packetsOut, out);
    case 4:
      return runWith<4>(tests, q, packets, packetCount, packetsOut, out);
    case 5:
      return runWith<5>(tests, q, packets, packetCount, packetsOut, out);
    case 6:
      return runWith<6>(tests, q, packets, packetCount, packetsOut, out);
    default:
      return runWith<7>(tests, q, packets, packetCount, packetsOut, out);
  }
}

template <uint32_t kStill>
void TriangleBvh::runWith(const Tests& tests,
                          const LineQuery& q,
                          const uint32_t* packets,
                          std::size_t packetCount,
                          bool packetsOut,
                          std::vector<uint32_t>& out) const {
  // A packet's triangles the query reaches, or the packet itself when any.
  const auto visitPacket = [&](uint32_t p, bool offLine, bool offEdge) {
    const Packet& packet = packets_[p];
    const uint32_t lanes = std::min<uint32_t>(kWidth, triangleCount_ - p * kWidth);
    const uint32_t valid = (1u << lanes) - 1;
    uint32_t reached = offLine ? 0 : tests.lineHits<kStill>(packet.box) & valid;
    if (!offEdge && reached != valid) {
      uint32_t edge = tests.slabHits(packet.box) & valid & ~reached;
      if (edge != 0) edge &= tests.normalHits(edgeOnPackets_[p]);
      reached |= edge;
    }
    if (packetsOut) {
      if (reached != 0) out.push_back(p);
      return;
    }
    for (uint32_t bits = reached; bits != 0; bits &= bits - 1) {
      out.push_back(packet.triangle[std::countr_zero(bits)]);
    }
  };
  if (packets != nullptr) {
    for (std::size_t i = 0; i < packetCount; ++i) visitPacket(packets[i], !q.line, !q.edgeOn);
    return;
  }

  // Each node on a path splits its packets at least once, at most twice on the same highest
  // differing code bit (the second time at the packet that holds the split) and otherwise
  // in halves, so a path has fewer than 2 * 30 + 32 nodes, and each leaves at most kWidth - 1
  // siblings on the stack.
  // An entry is a child with kOffLine set when the line test did not reach it, and kOffEdge set
  // when the edge-on test did not: neither is tried again below it. A node's bounds contain
  // its children's (boxes and normal boxes as unions, rho as the largest, a triangle's own
  // normal rounded to nearest between the outward ends of its box), and every float test is
  // made of monotone roundings, so a test that fails on a child fails on all that lies below.
  // Fewer than 2^32 triangles make fewer than 2^29 packets, and fewer nodes, so no child has
  // those bits.
  constexpr int kStack = 92 * (kWidth - 1) + kWidth;
  constexpr uint32_t kOffLine = 0x40000000u, kOffEdge = 0x20000000u;
  static_assert(kOffEdge > 0xffffffffu / kWidth && kOffLine < kPacket);
  uint32_t stack[kStack];
  int top = 0;
  stack[top++] = root_ | (q.line ? 0 : kOffLine) | (q.edgeOn ? 0 : kOffEdge);
  while (top > 0) {
    const uint32_t entry = stack[--top];
    const bool offLine = (entry & kOffLine) != 0;
    const bool offEdge = (entry & kOffEdge) != 0;
    const uint32_t at = entry & ~(kOffLine | kOffEdge);
    if (at >= kPacket) {
      visitPacket(at - kPacket, offLine, offEdge);
      continue;
    }
    const Node& node = nodes_[at];
    const uint32_t used = (1u << node.used) - 1;
    const uint32_t line = offLine ? 0 : tests.lineHits<kStill>(node.box) & used;
    uint32_t edge = 0;
    if (!offEdge) {
      edge = tests.slabHits(node.box) & used;
      if (edge != 0) edge = tests.normalsHit(edgeOnNodes_[at], edge);
    }
    // The children reached, usually one or two: packets at once, nodes onto the stack.
    const uint32_t missedLine = ~line, missedEdge = ~edge;
    for (uint32_t bits = line | edge; bits != 0; bits &= bits - 1) {
      const uint32_t j = std::countr_zero(bits);
      const uint32_t child = node.child[j];
      const uint32_t off = ((missedLine >> j) & 1) << 30 | ((missedEdge >> j) & 1) << 29;
      if (child >= kPacket) {
        visitPacket(child - kPacket, (off & kOffLine) != 0, (off & kOffEdge) != 0);
      } else {
        stack[top++] = child | off;
      }
    }
  }
}

// One edge-on search for a group. Let member i have slab normal a_i, slab [l_i, h_i], unit
// direction w_i and risk scale r_i, and let the group search with the means a and w of the
// members' a_i and w_i (as computed: any vectors would do, the bounds below are taken from
// them; components at most 1 in magnitude keep the float bounds above query).
// - What a member's own query accepts (see the bounds above query): a box only if some x in
//   the stored box has l_i - 2 s_i <= a_i . x <= h_i + 2 s_i, s_i its slab widening (which
//   exceeds the rounding of its float test); a normal (box) only if some n in it has
//   |n . w_i| <= r_i (1 + 2^-19) rho + kNormalSlack + 2^-19 (its widened band, and its float
//   errors below 7 e).
// - Slab: every stored box coordinate is at most E_k = extent_[k] in magnitude, so
//   |a . x - a_i . x| <= sum |a_k - a_ik| E_k = W_i, and a . x lies in
//   [l_i - 2 s_i - W_i, h_i + 2 s_i + W_i]. The group's slab is the union of these ranges, each
//   end moved out by 2^-40 W_i and 2^-50 of its terms, far above the rounding of the double
//   sums that make them.
// - Normals: |n . w| <= |n . w_i| + |n| |w - w_i|. Each component of a stored normal box lies
//   in [-1, 1], so |n| <= sqrt 3 < 1.7321 in a node's boxes; a packet's own normals (unit
//   normals rounded to nearest float) have |n| <= 1 + 2^-22. The group's band is
//   max r_i (1 + 2^-18) rho + kNormalSlack + 2^-19 + max |w - w_i| times 1.7321 (nodes) or
//   1 + 2^-20 (packets), |w - w_i| computed with a root of a sum of squares and enlarged by
//   2^-30; the group's own float tests widen it further for their own rounding (the widening
//   is added in doubles, a rounding far below kNormalWiden).
// A triangle a member's query reaches through the edge-on test passes it on its packet, so its
// box and normal, and those of every node above it, which contain them, pass the group's
// exact tests, and so its float tests.
// Groups whose directions differ by more than kGroupTurn, or whose slab spreads beyond
// kGroupSlab of the scene's reach, are refused: their union would open much of the tree.
constexpr double kGroupTurn = 0x1p-5;
constexpr double kGroupSlab = 0x1p-5;

bool TriangleBvh::queryEdgeOnGroup(const LineQuery* queries,
                                   std::size_t count,
                                   std::vector<uint32_t>& packets) const {
  if (count == 0) return false;
  if (triangleCount_ == 0) return true;
  double a[3] = {0, 0, 0}, w[3] = {0, 0, 0};
  for (std::size_t i = 0; i < count; ++i) {
    const LineQuery& q = queries[i];
    if (!q.edgeOn) return false;
    a[0] += q.slabNormal.x;
    a[1] += q.slabNormal.y;
    a[2] += q.slabNormal.z;
    w[0] += q.unitDirection.x;
    w[1] += q.unitDirection.y;
    w[2] += q.unitDirection.z;
  }
  double reach = 0.0;
  for (int k = 0; k < 3; ++k) {
    a[k] /= double(count);
    w[k] /= double(count);
    reach += std::fabs(a[k]) * double(extent_[k]);
  }
  double lo = INFINITY, hi = -INFINITY, risk = 0.0, turn = 0.0;
  for (std::size_t i = 0; i < count; ++i) {
    const LineQuery& q = queries[i];
    const double ai[3] = {q.slabNormal.x, q.slabNormal.y, q.slabNormal.z};
    const double wi[3] = {q.unitDirection.x, q.unitDirection.y, q.unitDirection.z};
    double shift = 0.0, ownReach = 0.0, apart = 0.0;
    for (int k = 0; k < 3; ++k) {
      const double m = double(extent_[k]);
      shift += std::fabs(a[k] - ai[k]) * m;
      ownReach += std::fabs(ai[k]) * m;
      apart += (w[k] - wi[k]) * (w[k] - wi[k]);
    }
    const double own = (ownReach + std::fabs(q.slabLo) + std::fabs(q.slabHi)) * 0x1p-20 + 0x1p-140;
    const double widen = shift * (1.0 + 0x1p-40) + 2.0 * own;
    lo = std::min(lo, q.slabLo - widen - 0x1p-50 * (std::fabs(q.slabLo) + widen));
    hi = std::max(hi, q.slabHi + widen + 0x1p-50 * (std::fabs(q.slabHi) + widen));
    // Written so that a NaN refuses the group.
    if (!(apart <= kGroupTurn * kGroupTurn && hi - lo <= kGroupSlab * reach + 0x1p-100 &&
          q.riskScale >= 0.0)) {
      return false;
    }
    turn = std::max(turn, std::sqrt(apart) * (1.0 + 0x1p-30));
    risk = std::max(risk, q.riskScale);
  }
  LineQuery g = queries[0];
  g.line = false;
  g.slabNormal = {a[0], a[1], a[2]};
  g.slabLo = lo;
  g.slabHi = hi;
  g.unitDirection = {w[0], w[1], w[2]};
  g.riskScale = risk * (1.0 + 0x1p-18);
  g.normalWiden = 1.7321 * turn + 0x1p-19;
  g.packetNormalWiden = (1.0 + 0x1p-20) * turn + 0x1p-19;
  run(g, nullptr, 0, true, packets);
  return true;
}

}  // namespace veskel
