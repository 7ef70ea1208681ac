#include "projection/triangle_bvh.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "projection/float_bounds.h"
#include "projection/morton_order.h"
#include "projection/parallel_blocks.h"

namespace veskel {

namespace {

constexpr uint32_t kLeafSize = 6;
constexpr double kWiden = 0x1p-40;  // far above the relative rounding of one quotient or sum
// Above the error of a dot product of a unit vector with a unit normal rounded to floats.
constexpr double kNormalRounding = 0x1p-23;
// Ranges of at most this many triangles (and at least kGrainFloor) are built on one core.
constexpr uint32_t kGrainFloor = 4096;
constexpr uint32_t kNoNode = 0xffffffffu;

Vec3 centreOf(const TargetTriangle& t) {
  return {(t.u[0] + t.u[1] + t.u[2]) / 3, (t.v[0] + t.v[1] + t.v[2]) / 3,
          (t.w[0] + t.w[1] + t.w[2]) / 3};
}

struct TriangleBounds {
  double lo[3], hi[3];
  double nlo[2][3], nhi[2][3];  // the unit normal in the two senses of normalSenses
  double n[3];                  // the unit normal in the first sense; 0 for a sliver
  double rho;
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
  double longest = 0.0;
  for (const auto& edge : e) {
    longest =
        std::max(longest, std::sqrt(edge[0] * edge[0] + edge[1] * edge[1] + edge[2] * edge[2]));
  }
  const double grow = longest * kTriangleBoxGrowth;
  for (int k = 0; k < 3; ++k) {
    b.lo[k] = std::min({c[k][0], c[k][1], c[k][2]}) - grow;
    b.hi[k] = std::max({c[k][0], c[k][1], c[k][2]}) + grow;
  }
  const double n[3] = {e[0][1] * e[1][2] - e[0][2] * e[1][1], e[0][2] * e[1][0] - e[0][0] * e[1][2],
                       e[0][0] * e[1][1] - e[0][1] * e[1][0]};
  const double twiceArea = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  if (!(twiceArea > 0.0) || longest * longest > kSliverRatio * twiceArea) {
    // Every unit normal lies in this box.
    for (int s = 0; s < 2; ++s) {
      for (int k = 0; k < 3; ++k) {
        b.nlo[s][k] = -1.0;
        b.nhi[s][k] = 1.0;
      }
    }
    for (double& x : b.n) x = 0.0;
    b.rho = std::numeric_limits<double>::infinity();
  } else {
    // Only |n . w| matters, so each normal may be taken in either sense. Two choices are kept,
    // each bounding the node's normals: the largest component positive (one sense for a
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
    for (int s = 0; s < 2; ++s) {
      for (int k = 0; k < 3; ++k) b.nlo[s][k] = b.nhi[s][k] = senses[s] * n[k] / twiceArea;
    }
    for (int k = 0; k < 3; ++k) b.n[k] = b.nlo[0][k];
    b.rho = longest / twiceArea;
  }
  return b;
}

// A child's bounds as a node stores them, rounded outward.
struct ChildBounds {
  float lo[3], hi[3], nlo[6], nhi[6], rho;

  static ChildBounds empty() {
    ChildBounds b;
    std::fill(b.lo, b.lo + 3, INFINITY);
    std::fill(b.hi, b.hi + 3, -INFINITY);
    std::fill(b.nlo, b.nlo + 6, INFINITY);
    std::fill(b.nhi, b.nhi + 6, -INFINITY);
    b.rho = 0.0f;
    return b;
  }
  void add(const ChildBounds& o) {
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], o.lo[k]);
      hi[k] = std::max(hi[k], o.hi[k]);
    }
    for (int k = 0; k < 6; ++k) {
      nlo[k] = std::min(nlo[k], o.nlo[k]);
      nhi[k] = std::max(nhi[k], o.nhi[k]);
    }
    rho = std::max(rho, o.rho);
  }
};

ChildBounds roundedOutward(const TriangleBounds& b) {
  ChildBounds r;
  for (int k = 0; k < 3; ++k) {
    r.lo[k] = floatDown(b.lo[k]);
    r.hi[k] = floatUp(b.hi[k]);
  }
  for (int k = 0; k < 6; ++k) {
    r.nlo[k] = floatDown(b.nlo[k / 3][k % 3]);
    r.nhi[k] = floatUp(b.nhi[k / 3][k % 3]);
  }
  r.rho = floatUp(b.rho);
  return r;
}

// Positions [first, first + count) of the leaf order.
struct Range {
  uint32_t first, count;
};

// Where a range of keys sorted by code splits, as mortonTree splits: at the first key whose
// code has the highest differing bit set, or at the middle when all codes are equal.
uint32_t splitOf(const uint64_t* keys, Range r) {
  const uint64_t a = keys[r.first] >> kMortonIndexBits;
  const uint64_t b = keys[r.first + r.count - 1] >> kMortonIndexBits;
  if (a == b) return r.first + r.count / 2;
  const uint64_t bit = uint64_t{1} << (63 - std::countl_zero(a ^ b) + kMortonIndexBits);
  const uint64_t* found = std::partition_point(keys + r.first, keys + r.first + r.count,
                                               [&](uint64_t k) { return (k & bit) == 0; });
  return static_cast<uint32_t>(found - keys);
}

// A node's children before their bounds are known: the range split in two, then its largest
// part of more than kLeafSize again, until there are kWidth parts or only leaves.
struct Shape {
  Range range[TriangleBvh::kWidth];
  uint32_t node[TriangleBvh::kWidth];  // kNoNode for a leaf
  int used;
};

Shape shapeOf(const uint64_t* keys, Range r) {
  Shape s;
  s.range[0] = r;
  s.used = 1;
  while (s.used < TriangleBvh::kWidth) {
    int widest = -1;
    for (int j = 0; j < s.used; ++j) {
      if (s.range[j].count > kLeafSize && (widest < 0 || s.range[j].count > s.range[widest].count))
        widest = j;
    }
    if (widest < 0) break;
    const Range whole = s.range[widest];
    const uint32_t split = splitOf(keys, whole);
    for (int j = s.used; j > widest + 1; --j) s.range[j] = s.range[j - 1];
    s.range[widest] = {whole.first, split - whole.first};
    s.range[widest + 1] = {split, whole.first + whole.count - split};
    ++s.used;
  }
  for (int j = 0; j < TriangleBvh::kWidth; ++j) s.node[j] = kNoNode;
  return s;
}

// The nodes of the subtree over r in preorder (a node, then the subtrees of its children in
// slot order), children named by their place in `out`.
void shapeSubtree(const uint64_t* keys, Range r, std::vector<Shape>& out) {
  struct Task {
    Range range;
    uint32_t parent;
    int slot;
  };
  std::vector<Task> stack{{r, kNoNode, 0}};
  while (!stack.empty()) {
    const Task task = stack.back();
    stack.pop_back();
    const uint32_t self = static_cast<uint32_t>(out.size());
    if (task.parent != kNoNode) out[task.parent].node[task.slot] = self;
    out.push_back(shapeOf(keys, task.range));
    const Shape& s = out.back();
    for (int j = s.used - 1; j >= 0; --j) {
      if (s.range[j].count > kLeafSize) stack.push_back({s.range[j], self, j});
    }
  }
}

}  // namespace

class TriangleBvh::Builder {
 public:
  Builder(TriangleBvh& bvh, const std::vector<const TargetTriangle*>& triangles)
      : bvh_(bvh), triangles_(triangles) {}

  void build() {
    const std::size_t n = triangles_.size();
    if (n == 0) return;
    sortByCurve();
    shapeTree();
    fillBounds();
  }

 private:
  // The triangles' centres along the Morton curve, and the centre of all of them.
  void sortByCurve() {
    const std::size_t n = triangles_.size();
    struct Block {
      Vec3 lo{INFINITY, INFINITY, INFINITY};
      Vec3 hi{-INFINITY, -INFINITY, -INFINITY};
      Vec3 sum;
    };
    constexpr std::size_t kBlock = 16384;
    std::vector<Block> blocks((n + kBlock - 1) / kBlock);
    parallelBlocks(n, kBlock, [&](std::size_t begin, std::size_t end) {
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
    sceneCentre_ = {all.sum.x / double(n), all.sum.y / double(n), all.sum.z / double(n)};

    // Buffers are left uninitialised, so that their pages are first touched on all cores.
    const MortonGrid grid = mortonGrid(all.lo, all.hi);
    keys_.reset(new uint64_t[n]);
    parallelBlocks(n, kBlock, [&](std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i < end; ++i) {
        keys_[i] = mortonCode(grid, centreOf(*triangles_[i])) << kMortonIndexBits | i;
      }
    });
    sortMortonKeys(keys_.get(), std::unique_ptr<uint64_t[]>(new uint64_t[n]).get(), n);
    bvh_.order_.reset(new uint32_t[n]);
    parallelBlocks(n, kBlock, [&](std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i < end; ++i) {
        bvh_.order_[i] = static_cast<uint32_t>(keys_[i] & ((uint64_t{1} << kMortonIndexBits) - 1));
      }
    });
  }

  // The nodes' shapes: the top of the tree on this thread, down to ranges of at most `grain_`
  // triangles, whose subtrees are shaped on all cores. Nodes are numbered in preorder: the top
  // first, then each subtree in turn.
  void shapeTree() {
    const uint32_t n = static_cast<uint32_t>(triangles_.size());
    grain_ = std::max(kGrainFloor, n / 256);
    if (n <= grain_) {
      subtreeRoots_.push_back({0, n});
    } else {
      shapeTop({0, n});
    }
    subtrees_.resize(subtreeRoots_.size());
    parallelBlocks(subtrees_.size(), 1, [&](std::size_t begin, std::size_t end) {
      for (std::size_t s = begin; s < end; ++s) {
        shapeSubtree(keys_.get(), subtreeRoots_[s], subtrees_[s]);
      }
    });
    keys_.reset();
    bases_.resize(subtrees_.size());
    uint32_t next = static_cast<uint32_t>(top_.size());
    for (std::size_t s = 0; s < subtrees_.size(); ++s) {
      bases_[s] = next;
      next += static_cast<uint32_t>(subtrees_[s].size());
    }
    for (Shape& s : top_) {
      for (int j = 0; j < s.used; ++j) {
        if (s.node[j] != kNoNode && s.node[j] >= kSubtree) {
          s.node[j] = bases_[s.node[j] - kSubtree];
        }
      }
    }
    bvh_.nodeCount_ = next;
  }

  // A top node over r; ranges of at most grain_ triangles become subtrees (named kSubtree + s
  // until their place is known).
  uint32_t shapeTop(Range r) {
    const uint32_t self = static_cast<uint32_t>(top_.size());
    top_.push_back(shapeOf(keys_.get(), r));
    const Shape s = top_.back();
    for (int j = 0; j < s.used; ++j) {
      uint32_t child = kNoNode;
      if (s.range[j].count > grain_) {
        child = shapeTop(s.range[j]);
      } else if (s.range[j].count > kLeafSize) {
        child = kSubtree + static_cast<uint32_t>(subtreeRoots_.size());
        subtreeRoots_.push_back(s.range[j]);
      }
      top_[self].node[j] = child;
    }
    return self;
  }

  // Every node's bounds, children before parents: each subtree on one core, then the top.
  void fillBounds() {
    const std::size_t n = triangles_.size();
    bvh_.nodes_.reset(new Node[bvh_.nodeCount_]);
    bvh_.edgeOn_.reset(new EdgeOnNode[bvh_.nodeCount_]);
    bvh_.boxes_.reset(new TriangleBox[n]);
    bvh_.normals_.reset(new TriangleNormal[n]);
    parallelBlocks(subtrees_.size(), 1, [&](std::size_t begin, std::size_t end) {
      for (std::size_t s = begin; s < end; ++s) {
        const std::vector<Shape>& shapes = subtrees_[s];
        for (std::size_t k = shapes.size(); k-- > 0;) fillNode(shapes[k], bases_[s] + k, bases_[s]);
      }
    });
    for (std::size_t k = top_.size(); k-- > 0;) fillNode(top_[k], k, 0);
  }

  // One node from its shape; children that are nodes are named by their place from `base` and
  // are already filled.
  void fillNode(const Shape& shape, std::size_t at, uint32_t base) {
    Node& node = bvh_.nodes_[at];
    EdgeOnNode& edgeOn = bvh_.edgeOn_[at];
    node.used = static_cast<uint8_t>(shape.used);
    for (int j = 0; j < kWidth; ++j) {
      ChildBounds b = ChildBounds::empty();
      if (j >= shape.used) {
        // An unused slot: never read, filled for determinism.
        node.child[j] = 0;
        node.count[j] = 0;
        b = ChildBounds{};
      } else if (shape.node[j] == kNoNode) {
        const Range r = shape.range[j];
        for (uint32_t p = r.first; p < r.first + r.count; ++p) b.add(fillTriangle(p));
        node.child[j] = r.first;
        node.count[j] = static_cast<uint8_t>(r.count);
      } else {
        const uint32_t child = base + shape.node[j];
        const Node& c = bvh_.nodes_[child];
        const EdgeOnNode& e = bvh_.edgeOn_[child];
        for (int i = 0; i < c.used; ++i) {
          ChildBounds cb;
          for (int k = 0; k < 3; ++k) {
            cb.lo[k] = c.lo[k][i];
            cb.hi[k] = c.hi[k][i];
          }
          for (int k = 0; k < 6; ++k) {
            cb.nlo[k] = e.nlo[k][i];
            cb.nhi[k] = e.nhi[k][i];
          }
          cb.rho = e.rho[i];
          b.add(cb);
        }
        node.child[j] = child;
        node.count[j] = 0;
      }
      for (int k = 0; k < 3; ++k) {
        node.lo[k][j] = b.lo[k];
        node.hi[k][j] = b.hi[k];
      }
      for (int k = 0; k < 6; ++k) {
        edgeOn.nlo[k][j] = b.nlo[k];
        edgeOn.nhi[k][j] = b.nhi[k];
      }
      edgeOn.rho[j] = b.rho;
    }
  }

  // The triangle at leaf position p: its own box and normal, and its part of its leaf's bounds.
  ChildBounds fillTriangle(uint32_t p) {
    const TriangleBounds b = boundsOf(*triangles_[bvh_.order_[p]], sceneCentre_);
    const ChildBounds r = roundedOutward(b);
    TriangleBox& box = bvh_.boxes_[p];
    TriangleNormal& normal = bvh_.normals_[p];
    for (int k = 0; k < 3; ++k) {
      box.lo[k] = r.lo[k];
      box.hi[k] = r.hi[k];
      normal.n[k] = static_cast<float>(b.n[k]);
    }
    normal.rho = r.rho;
    return r;
  }

  // Top nodes name a subtree s as kSubtree + s until its place is known; subtree nodes name
  // their children from the subtree's first node. Both stay below 2^31.
  static constexpr uint32_t kSubtree = 0x80000000u;

  TriangleBvh& bvh_;
  const std::vector<const TargetTriangle*>& triangles_;
  Vec3 sceneCentre_;
  std::unique_ptr<uint64_t[]> keys_;
  uint32_t grain_ = 0;
  std::vector<Shape> top_;
  std::vector<Range> subtreeRoots_;
  std::vector<std::vector<Shape>> subtrees_;
  std::vector<uint32_t> bases_;
};

TriangleBvh::TriangleBvh(const std::vector<const TargetTriangle*>& triangles) {
  Builder(*this, triangles).build();
}

void TriangleBvh::query(const LineQuery& q, std::vector<uint32_t>& out) const {
  if (nodeCount_ == 0) return;
  const double o[3] = {q.origin.x, q.origin.y, q.origin.z};
  const double d[3] = {q.direction.x, q.direction.y, q.direction.z};
  const double a[3] = {q.slabNormal.x, q.slabNormal.y, q.slabNormal.z};
  const double ud[3] = {q.unitDirection.x, q.unitDirection.y, q.unitDirection.z};

  // The infinite line meets the grown box when the parameter intervals of the three axes
  // overlap; each interval is widened far beyond the rounding of its products (with the
  // rounded inverse of the direction). An axis along which the line does not move is an exact
  // containment test. All children of a node are tried at once, without branches; NaN bounds
  // (from an infinite inverse) leave an interval as it was.
  double inverse[3];
  bool still[3];
  for (int k = 0; k < 3; ++k) {
    still[k] = d[k] == 0.0;
    inverse[k] = still[k] ? 0.0 : 1.0 / d[k];
  }
  constexpr int W = kWidth;
  const auto lineHits = [&](const float(&lo)[3][W], const float(&hi)[3][W], bool(&hit)[W]) {
    double tLo[W], tHi[W];
    for (int j = 0; j < W; ++j) {
      tLo[j] = -INFINITY;
      tHi[j] = INFINITY;
      hit[j] = true;
    }
    for (int k = 0; k < 3; ++k) {
      if (still[k]) {
        for (int j = 0; j < W; ++j) {
          hit[j] = hit[j] && o[k] >= double(lo[k][j]) - q.pad && o[k] <= double(hi[k][j]) + q.pad;
        }
        continue;
      }
      for (int j = 0; j < W; ++j) {
        double t1 = (double(lo[k][j]) - q.pad - o[k]) * inverse[k];
        double t2 = (double(hi[k][j]) + q.pad - o[k]) * inverse[k];
        const double first = t2 < t1 ? t2 : t1;
        const double second = t2 < t1 ? t1 : t2;
        tLo[j] = std::max(tLo[j], first - std::fabs(first) * kWiden);
        tHi[j] = std::min(tHi[j], second + std::fabs(second) * kWiden);
      }
    }
    for (int j = 0; j < W; ++j) hit[j] = hit[j] && tLo[j] <= tHi[j];
  };
  // The box meets the slab, and in both of a child's normal boxes some normal may lie within
  // the child's edge-on band around the plane perpendicular to the line.
  const auto edgeOnHits = [&](const float(&lo)[3][W], const float(&hi)[3][W], const EdgeOnNode& e,
                              bool(&hit)[W]) {
    double vLo[W], vHi[W], vMag[W];
    for (int j = 0; j < W; ++j) vLo[j] = vHi[j] = vMag[j] = 0.0;
    for (int k = 0; k < 3; ++k) {
      for (int j = 0; j < W; ++j) {
        const double x0 = a[k] * double(lo[k][j]);
        const double x1 = a[k] * double(hi[k][j]);
        vLo[j] += std::min(x0, x1);
        vHi[j] += std::max(x0, x1);
        vMag[j] += std::max(std::fabs(x0), std::fabs(x1));
      }
    }
    for (int j = 0; j < W; ++j) {
      hit[j] = vLo[j] - vMag[j] * kWiden <= q.slabHi && vHi[j] + vMag[j] * kWiden >= q.slabLo;
    }
    for (int s = 0; s < 2; ++s) {
      double nLo[W], nHi[W];
      for (int j = 0; j < W; ++j) nLo[j] = nHi[j] = 0.0;
      for (int k = 0; k < 3; ++k) {
        for (int j = 0; j < W; ++j) {
          const double y0 = ud[k] * double(e.nlo[3 * s + k][j]);
          const double y1 = ud[k] * double(e.nhi[3 * s + k][j]);
          nLo[j] += std::min(y0, y1);
          nHi[j] += std::max(y0, y1);
        }
      }
      for (int j = 0; j < W; ++j) {
        const double band = q.riskScale * double(e.rho[j]) + kNormalSlack;
        hit[j] = hit[j] && nLo[j] - kWiden <= band && nHi[j] + kWiden >= -band;
      }
    }
  };
  // One triangle of a leaf: its own box, and its own normal rounded to floats (kNormalRounding
  // covers that rounding).
  const auto triangleHits = [&](const TriangleBox& box, const TriangleNormal& normal) {
    double tLo = -INFINITY;
    double tHi = INFINITY;
    for (int k = 0; k < 3; ++k) {
      const double l = double(box.lo[k]) - q.pad;
      const double h = double(box.hi[k]) + q.pad;
      if (still[k]) {
        if (!(o[k] >= l && o[k] <= h)) return false;
        continue;
      }
      double t1 = (l - o[k]) * inverse[k];
      double t2 = (h - o[k]) * inverse[k];
      if (t1 > t2) std::swap(t1, t2);
      tLo = std::max(tLo, t1 - std::fabs(t1) * kWiden);
      tHi = std::min(tHi, t2 + std::fabs(t2) * kWiden);
    }
    if (tLo <= tHi) return true;
    if (!q.edgeOn) return false;
    double vLo = 0.0, vHi = 0.0, vMag = 0.0;
    for (int k = 0; k < 3; ++k) {
      const double x0 = a[k] * double(box.lo[k]);
      const double x1 = a[k] * double(box.hi[k]);
      vLo += std::min(x0, x1);
      vHi += std::max(x0, x1);
      vMag += std::max(std::fabs(x0), std::fabs(x1));
    }
    if (!(vLo - vMag * kWiden <= q.slabHi && vHi + vMag * kWiden >= q.slabLo)) return false;
    const double band = q.riskScale * double(normal.rho) + kNormalSlack;
    const double along =
        ud[0] * double(normal.n[0]) + ud[1] * double(normal.n[1]) + ud[2] * double(normal.n[2]);
    return std::fabs(along) - kNormalRounding <= band;
  };

  // A node has at most kWidth - 1 siblings on the stack at each level above it, and a path
  // has fewer than 64 nodes: each node splits its range at least once, first on the 30 code
  // bits, then (equal codes) in halves of at most 2^32 positions.
  uint32_t stack[64 * kWidth];
  int top = 0;
  stack[top++] = 0;
  while (top > 0) {
    const uint32_t at = stack[--top];
    const Node& node = nodes_[at];
    bool hit[W];
    lineHits(node.lo, node.hi, hit);
    if (q.edgeOn) {
      bool missed = false;
      for (int j = 0; j < W; ++j) missed = missed || !hit[j];
      if (missed) {
        bool edgeOn[W];
        edgeOnHits(node.lo, node.hi, edgeOn_[at], edgeOn);
        for (int j = 0; j < W; ++j) hit[j] = hit[j] || edgeOn[j];
      }
    }
    for (int j = 0; j < node.used; ++j) {
      if (!hit[j]) continue;
      if (node.count[j] == 0) {
        stack[top++] = node.child[j];
        continue;
      }
      for (uint32_t p = node.child[j]; p < node.child[j] + node.count[j]; ++p) {
        if (triangleHits(boxes_[p], normals_[p])) out.push_back(order_[p]);
      }
    }
  }
}

}  // namespace veskel
