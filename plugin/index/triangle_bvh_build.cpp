#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

#include "base/parallel_blocks.h"
#include "geometry/box.h"
#include "geometry/float_bounds.h"
#include "index/morton_order.h"
#include "index/triangle_bvh.h"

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

// What a parent keeps of a child: its box, rounded outward.
using ChildBounds = LineBox;

ChildBounds unionOf(const ChildBounds* children, uint32_t count) {
  ChildBounds u;
  std::fill(u.lo, u.lo + 3, INFINITY);
  std::fill(u.hi, u.hi + 3, -INFINITY);
  for (uint32_t i = 0; i < count; ++i) {
    for (int k = 0; k < 3; ++k) {
      u.lo[k] = std::min(u.lo[k], children[i].lo[k]);
      u.hi[k] = std::max(u.hi[k], children[i].hi[k]);
    }
  }
  return u;
}

// Packets [first, first + count).
struct Range {
  uint32_t first, count;
};

// Where a range of two or more packets splits: at the start of the packet holding the
// triangle where mortonSplit splits their triangles, but never at either end. Keys are sorted
// by code; n is the number of triangles.
uint32_t splitOf(const uint64_t* keys, uint32_t n, Range r) {
  const uint32_t first = r.first * kWidth;
  const uint32_t end = std::min(n, (r.first + r.count) * kWidth);
  return std::clamp(mortonSplit(keys, first, end) / kWidth, r.first + 1, r.first + r.count - 1);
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
  // The triangles' centres along the Morton curve.
  void sortByCurve() {
    constexpr std::size_t kBlock = 16384;
    const Box all = reduceBlocks(
        n_, kBlock, Box{}, [&](Box& b, std::size_t i) { b.add(centreOf(*triangles_[i])); },
        [](Box& whole, const Box& b) { whole.merge(b); });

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
    ChildBounds all;
    if (packets_ == 1) {
      all = fillPacket(0);
      bvh_.root_ = kPacket;
    } else {
      bvh_.nodes_.reset(new Node[nodeCount_]);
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
    }
    bounds_[at] = unionOf(children, shape.used);
  }

  // Packet p's triangles, and their bounds together.
  ChildBounds fillPacket(uint32_t p) {
    Packet& packet = bvh_.packets_[p];
    ChildBounds children[kWidth];
    uint32_t count = 0;
    for (uint32_t j = 0; j < kWidth; ++j) {
      const uint32_t at = p * kWidth + j;
      // Lanes past the last triangle: never read, zero for determinism.
      uint32_t triangle = 0;
      ChildBounds r{};
      if (at < n_) {
        triangle = static_cast<uint32_t>(keys_[at] & ((uint64_t{1} << kMortonIndexBits) - 1));
        r = lineBoxOf(*triangles_[triangle]);
        children[count++] = r;
      }
      packet.triangle[j] = triangle;
      for (int k = 0; k < 3; ++k) {
        packet.box[0][k][j] = r.lo[k];
        packet.box[1][k][j] = r.hi[k];
      }
    }
    return unionOf(children, count);
  }

  // Top nodes name a subtree s as kSubtree + s until its place is known; subtree nodes name
  // their children from the subtree's first node.
  static constexpr uint32_t kSubtree = 0x80000000u;

  TriangleBvh& bvh_;
  const TriangleRefs& triangles_;
  const uint32_t n_;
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

TriangleBvh::TriangleBvh(const TriangleRefs& triangles) {
  if (triangles.size() > kMaxIndexedTriangles) {
    usable_ = false;
    return;
  }
  Builder(*this, triangles).build();
}

}  // namespace veskel
