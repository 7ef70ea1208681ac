#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <type_traits>

#include "base/parallel_blocks.h"
#include "geometry/box.h"
#include "geometry/float_bounds.h"
#include "geometry/rounding_margins.h"
#include "geometry/scale_guard.h"
#include "index/centroid_index.h"
#include "index/morton_order.h"
#include "index/triangle_score.h"

namespace veskel {

namespace {

using Node = CentroidIndexNode;
using Entry = CentroidIndexEntry;

constexpr int kWidth = kCentroidIndexWidth;
// Entries per leaf at most. The searches score a leaf's entries for a packet of points at once,
// so fuller leaves cost them little, and they halve the nodes against 8: the build's time and
// the index's memory.
constexpr uint32_t kLeafSize = 16;
constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();
// Records per block of the passes shared among the cores: small enough that a surface of a few
// hundred thousand triangles still gives every core blocks of its own.
constexpr std::size_t kBlock = 8192;

// Why the scores stay comparable: with every coordinate at most 2^64 (kMagnetScale) the numerator
// of the foot's parameter is below 2^200, and with the squared normal length at least 2^-500
// (kLeastSquaredNormal) the parameter stays below 2^700 and the foot finite. A length can still
// round to +infinity, but no step subtracts two infinities, so no score is NaN, and the plain
// scan's "first score taken, later only strictly smaller" is the minimum of (score, list index).
constexpr double kLeastSquaredNormal = 0x1p-500;

bool scoreIsOrdered(const TargetTriangle& t) {
  for (int i = 0; i < 3; ++i) {
    if (!wellScaled(t.u[i], kMagnetScale) || !wellScaled(t.v[i], kMagnetScale) ||
        !wellScaled(t.w[i], kMagnetScale)) {
      return false;
    }
  }
  const Vec3 n = triangleNormal(t);
  return n.x * n.x + n.y * n.y + n.z * n.z >= kLeastSquaredNormal;
}

// The unit normal, up to rounding.
Vec3 unitNormal(const Vec3& n) {
  const double s = 1.0 / std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  return {n.x * s, n.y * s, n.z * s};
}

// Storage for n records that the passes below fill, left uninitialized until then (every
// record is written before it is read), so that no zeroing pass on one thread comes first.
template <typename T>
std::unique_ptr<T[]> uninitialized(std::size_t n) {
  static_assert(std::is_trivially_default_constructible_v<T>);
  return std::unique_ptr<T[]>(new T[n]);
}

// What a parent keeps of a child: its centroid box and the box of its unit normals, each normal
// taken in either sense (only the line of a normal counts), both rounded outward; and its
// largest plane offset.
struct Summary {
  float lo[3], hi[3];
  float nlo[3], nhi[3];
  float off;
};

// The summary of several: the union of the boxes, each normal box as it is or negated, whichever
// points the same way as the first.
Summary join(const Summary* parts, int n) {
  Summary total = parts[0];
  for (int i = 1; i < n; ++i) {
    const Summary& s = parts[i];
    double dot = 0.0;
    for (int k = 0; k < 3; ++k) {
      dot += (double(s.nlo[k]) + s.nhi[k]) * (double(parts[0].nlo[k]) + parts[0].nhi[k]);
    }
    for (int k = 0; k < 3; ++k) {
      total.lo[k] = std::min(total.lo[k], s.lo[k]);
      total.hi[k] = std::max(total.hi[k], s.hi[k]);
      total.nlo[k] = std::min(total.nlo[k], dot < 0.0 ? -s.nhi[k] : s.nlo[k]);
      total.nhi[k] = std::max(total.nhi[k], dot < 0.0 ? -s.nlo[k] : s.nhi[k]);
    }
    total.off = std::max(total.off, s.off);
  }
  return total;
}

struct Range {
  uint32_t first;
  uint32_t count;
};

// The tree over the entries in curve order. A range of more than kLeafSize entries is split
// where the highest differing code bit changes (at the middle when all codes are equal), and a
// node takes the ranges of up to kWidth such splits, the largest range split first. Every split
// lowers the highest differing bit of both parts (30 code bits) or, once the codes are equal,
// halves the range, so no path is longer than 30 + 32 nodes.
class TreeBuilder {
 public:
  TreeBuilder(const uint64_t* keys, const uint32_t* listIndex, const TriangleRefs& triangles)
      : keys_(keys), listIndex_(listIndex), triangles_(&triangles) {}

  // This builder with the centroids of the entries of range r gathered into `store`, for the
  // summaries and slots of r and the ranges within it (the only ones it may then be asked for).
  // Each part of the tree gathers its own, so that no array of every centroid is held.
  TreeBuilder over(Range r, std::vector<Entry>& store) const {
    store.resize(r.count);
    for (uint32_t j = r.first; j < r.first + r.count; ++j) {
      const Vec3 c = triangleCentroid(triangleOf(j));
      store[j - r.first] = {{c.x, c.y, c.z}};
    }
    TreeBuilder b = *this;
    b.entries_ = store.data();
    b.entriesFirst_ = r.first;
    return b;
  }

  // The ranges of a node's children, in curve order.
  int childRanges(Range r, Range (&out)[kWidth]) const {
    out[0] = r;
    int n = 1;
    while (n < kWidth) {
      int largest = -1;
      for (int s = 0; s < n; ++s) {
        if (out[s].count > kLeafSize && (largest < 0 || out[s].count > out[largest].count)) {
          largest = s;
        }
      }
      if (largest < 0) break;
      const Range whole = out[largest];
      const uint32_t at = splitAt(whole);
      for (int s = n; s > largest + 1; --s) out[s] = out[s - 1];
      out[largest] = {whole.first, at - whole.first};
      out[largest + 1] = {at, whole.first + whole.count - at};
      ++n;
    }
    return n;
  }

  Summary leafSummary(Range r) const {
    double lo[3] = {INFINITY, INFINITY, INFINITY};
    double hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    double nlo[3] = {INFINITY, INFINITY, INFINITY};
    double nhi[3] = {-INFINITY, -INFINITY, -INFINITY};
    double off = 0.0;
    // Each unit normal, or its negation, whichever points the same way as the first one.
    const Vec3 first = unitNormal(triangleNormal(triangleOf(r.first)));
    for (uint32_t j = r.first; j < r.first + r.count; ++j) {
      const TargetTriangle& t = triangleOf(j);
      const double* x = centroidOf(j);
      Vec3 n = unitNormal(triangleNormal(t));
      if (n.x * first.x + n.y * first.y + n.z * first.z < 0.0) n = {-n.x, -n.y, -n.z};
      off = std::max(
          off, std::fabs((x[0] - t.u[0]) * n.x + (x[1] - t.v[0]) * n.y + (x[2] - t.w[0]) * n.z));
      const double y[3] = {n.x, n.y, n.z};
      for (int k = 0; k < 3; ++k) {
        lo[k] = std::min(lo[k], x[k]);
        hi[k] = std::max(hi[k], x[k]);
        nlo[k] = std::min(nlo[k], y[k]);
        nhi[k] = std::max(nhi[k], y[k]);
      }
    }
    Summary s;
    for (int k = 0; k < 3; ++k) {
      s.lo[k] = floatDown(lo[k]);
      s.hi[k] = floatUp(hi[k]);
      // A little wider than the rounding of the unit normals.
      s.nlo[k] = floatDown(nlo[k] - kFloatStepsMargin);
      s.nhi[k] = floatUp(nhi[k] + kFloatStepsMargin);
    }
    s.off = floatUp(2.0 * off);
    return s;
  }

  // The nodes below the root of range r's subtree, as build lays them out.
  uint32_t nodesBelow(Range r) const {
    Range ranges[kWidth];
    const int n = childRanges(r, ranges);
    uint32_t total = 0;
    for (int s = 0; s < n; ++s) {
      if (ranges[s].count > kLeafSize) total += 1 + nodesBelow(ranges[s]);
    }
    return total;
  }

  // Builds the subtree of range r into nodes[at] and the nodes below it into nodes[next] on
  // (the inner children of a node side by side), advancing next; returns its summary.
  Summary build(Node* nodes, uint32_t at, uint32_t& next, Range r) const {
    Range ranges[kWidth];
    const int n = childRanges(r, ranges);
    uint32_t childAt[kWidth];
    for (int s = 0; s < n; ++s) {
      if (ranges[s].count > kLeafSize) {
        childAt[s] = next++;
        nodes[childAt[s]] = Node{};
      }
    }
    Summary parts[kWidth];
    for (int s = 0; s < n; ++s) {
      if (ranges[s].count > kLeafSize) {
        parts[s] = build(nodes, childAt[s], next, ranges[s]);
        setSlot(nodes[at], s, parts[s], ranges[s], true, childAt[s]);
      } else {
        parts[s] = leafSummary(ranges[s]);
        setSlot(nodes[at], s, parts[s], ranges[s], true, ranges[s].first);
      }
    }
    nodes[at].children = static_cast<uint32_t>(n);
    return join(parts, n);
  }

  // Fills slot s of a node for the entries of range r: the boxes, the normal axis (the unit
  // vector along the normal box's centre) with its spread, and the slab of the centroids along
  // the axis, from every entry when `exact`, else from the centroid box.
  void setSlot(Node& node, int s, const Summary& sum, Range r, bool exact, uint32_t child) const {
    double radius2 = 0.0, box2 = 0.0, centre2 = 0.0;
    float extent = 0.0f;
    double centre[3];
    for (int k = 0; k < 3; ++k) {
      node.lo[k][s] = sum.lo[k];
      node.hi[k][s] = sum.hi[k];
      const double e = double(sum.hi[k]) - double(sum.lo[k]);
      radius2 += 0.25 * e * e;
      extent = std::max({extent, std::fabs(sum.lo[k]), std::fabs(sum.hi[k])});
      centre[k] = 0.5 * (double(sum.nlo[k]) + double(sum.nhi[k]));
      const double f = 0.5 * (double(sum.nhi[k]) - double(sum.nlo[k]));
      box2 += f * f;
      centre2 += centre[k] * centre[k];
    }
    // |u - axis| <= |u - centre| + |centre - axis|; any unit axis serves the slab, so a centre
    // at 0 takes the x axis.
    float axis[3] = {1.0f, 0.0f, 0.0f};
    if (centre2 > 0.0) {
      const double l = std::sqrt(centre2);
      for (int k = 0; k < 3; ++k) axis[k] = static_cast<float>(centre[k] / l);
    }
    double away2 = 0.0;
    for (int k = 0; k < 3; ++k) {
      const double g = centre[k] - double(axis[k]);
      away2 += g * g;
      node.axis[k][s] = axis[k];
    }
    node.spread[s] = floatUp((std::sqrt(box2) + std::sqrt(away2)) * (1.0 + kFewStepsMargin));
    // The centroids along the axis, widened beyond the rounding of the products.
    double zlo = INFINITY, zhi = -INFINITY;
    if (exact) {
      for (uint32_t j = r.first; j < r.first + r.count; ++j) {
        const double* x = centroidOf(j);
        const double z = x[0] * axis[0] + x[1] * axis[1] + x[2] * axis[2];
        zlo = std::min(zlo, z);
        zhi = std::max(zhi, z);
      }
    } else {
      double middle = 0.0, reach = 0.0;
      for (int k = 0; k < 3; ++k) {
        middle += 0.5 * (double(sum.lo[k]) + double(sum.hi[k])) * axis[k];
        reach += 0.5 * (double(sum.hi[k]) - double(sum.lo[k])) * std::fabs(double(axis[k]));
      }
      zlo = middle - reach;
      zhi = middle + reach;
    }
    const double margin = double(extent) * kFewStepsMargin;
    node.zlo[s] = floatDown(zlo - margin);
    node.zhi[s] = floatUp(zhi + margin);
    node.off[s] = sum.off;
    node.radius[s] = floatUp(std::sqrt(radius2) * (1.0 + kFewStepsMargin));
    node.extent[s] = extent;
    node.child[s] = child;
    node.count[s] = r.count <= kLeafSize ? r.count : 0;
  }

 private:
  const TargetTriangle& triangleOf(uint32_t j) const { return *(*triangles_)[listIndex_[j]]; }
  const double* centroidOf(uint32_t j) const { return entries_[j - entriesFirst_].centroid; }

  uint32_t splitAt(Range r) const { return mortonSplit(keys_, r.first, r.first + r.count); }

  const uint64_t* keys_;
  const uint32_t* listIndex_;
  const TriangleRefs* triangles_;
  const Entry* entries_ = nullptr;  // the centroids of the entries from entriesFirst_ on
  uint32_t entriesFirst_ = 0;
};

// The nodes of the tree, the root first: the top levels on this thread, then the subtrees
// below them on all cores, each in its place after the top nodes.
std::unique_ptr<Node[]> buildTree(const uint64_t* keys,
                                  const uint32_t* listIndex,
                                  const TriangleRefs& triangles,
                                  uint32_t total) {
  const TreeBuilder builder(keys, listIndex, triangles);
  std::vector<Entry> centroids;
  // Ranges up to this size are one task each.
  const uint32_t taskSize = std::max(kLeafSize, total / 512);
  struct Task {
    uint32_t parent;
    int slot;
    Range range;
  };
  struct TopChild {
    uint32_t parent;
    int slot;
    Range range;
  };
  std::vector<Node> nodes(1);
  std::vector<TopChild> topParent{
      {kNone, 0, {0, total}}};                           // per top node: where its parent keeps it
  std::vector<std::array<Summary, kWidth>> topParts(1);  // per top node, its slots' summaries
  std::vector<Task> tasks;
  std::vector<Range> open{{0, total}};  // per top node, its range
  for (uint32_t at = 0; at < nodes.size(); ++at) {
    Range ranges[kWidth];
    const int n = builder.childRanges(open[at], ranges);
    for (int s = 0; s < n; ++s) {
      const Range r = ranges[s];
      if (r.count <= kLeafSize) {
        const TreeBuilder leaf = builder.over(r, centroids);
        topParts[at][s] = leaf.leafSummary(r);
        leaf.setSlot(nodes[at], s, topParts[at][s], r, true, r.first);
      } else if (r.count <= taskSize) {
        tasks.push_back({at, s, r});
      } else {
        nodes[at].child[s] = static_cast<uint32_t>(nodes.size());
        nodes.emplace_back();
        topParent.push_back({at, s, r});
        topParts.emplace_back();
        open.push_back(r);
      }
    }
    nodes[at].children = static_cast<uint32_t>(n);
  }
  const uint32_t topCount = static_cast<uint32_t>(nodes.size());

  // The subtrees go straight into their places after the top nodes, which their sizes,
  // counted first, decide: no list of each subtree's own is made and copied.
  std::vector<uint32_t> baseOf(tasks.size());
  parallelBlocks(tasks.size(), 1, [&](std::size_t begin, std::size_t end) {
    for (std::size_t k = begin; k < end; ++k) baseOf[k] = 1 + builder.nodesBelow(tasks[k].range);
  });
  std::size_t size = topCount;
  for (std::size_t k = 0; k < tasks.size(); ++k) {
    const uint32_t count = baseOf[k];
    baseOf[k] = static_cast<uint32_t>(size);
    size += count;
  }
  std::unique_ptr<Node[]> all = uninitialized<Node>(size);
  std::copy(nodes.begin(), nodes.end(), all.get());
  std::vector<Summary> summaries(tasks.size());
  std::vector<Node> taskSlots(tasks.size());  // slot 0: each task's slot in its parent
  parallelBlocks(tasks.size(), 1, [&](std::size_t begin, std::size_t end) {
    std::vector<Entry> store;
    for (std::size_t k = begin; k < end; ++k) {
      const TreeBuilder part = builder.over(tasks[k].range, store);
      const uint32_t base = baseOf[k];
      all[base] = Node{};
      uint32_t next = base + 1;
      summaries[k] = part.build(all.get(), base, next, tasks[k].range);
      part.setSlot(taskSlots[k], 0, summaries[k], tasks[k].range, true, 0);
    }
  });
  for (std::size_t k = 0; k < tasks.size(); ++k) {
    topParts[tasks[k].parent][tasks[k].slot] = summaries[k];
    Node& parent = all[tasks[k].parent];
    const int s = tasks[k].slot;
    builder.setSlot(parent, s, summaries[k], tasks[k].range, false, baseOf[k]);
    parent.zlo[s] = taskSlots[k].zlo[0];
    parent.zhi[s] = taskSlots[k].zhi[0];
  }
  // Top nodes follow their parents, so in reverse each is complete before its parent takes it.
  for (uint32_t at = topCount; at-- > 1;) {
    const TopChild where = topParent[at];
    const Summary sum = join(topParts[at].data(), static_cast<int>(all[at].children));
    topParts[where.parent][where.slot] = sum;
    builder.setSlot(all[where.parent], where.slot, sum, where.range, false, at);
  }
  return all;
}

}  // namespace

CentroidIndex::CentroidIndex(const TriangleRefs& triangles) : triangles_(triangles) {
  const std::size_t n = triangles.size();
  if (n > kMaxIndexedTriangles) return;  // usable_ stays false

  // Which triangles have a plane (the others are never chosen), whether the score of each of
  // those is ordered, and the box of their centroids, block by block.
  std::unique_ptr<uint8_t[]> hasPlane = uninitialized<uint8_t>(n);
  struct Part {
    uint32_t planes = 0;
    bool ordered = true;
    Box box;
  };
  std::vector<Part> parts = blockParts(n, kBlock, Part{}, [&](Part& part, std::size_t i) {
    const TargetTriangle& t = *triangles[i];
    hasPlane[i] = triangleHasPlane(t);
    if (hasPlane[i]) {
      ++part.planes;
      part.ordered = part.ordered && scoreIsOrdered(t);
      part.box.add(triangleCentroid(t));
    }
  });
  if (!std::all_of(parts.begin(), parts.end(), [](const Part& p) { return p.ordered; })) {
    return;  // usable_ stays false
  }
  usable_ = true;
  // Each block's first place among the triangles with a plane.
  std::vector<uint32_t> firstOf(parts.size());
  uint32_t planes = 0;
  Box box;
  for (std::size_t b = 0; b < parts.size(); ++b) {
    firstOf[b] = planes;
    planes += parts[b].planes;
    box.merge(parts[b].box);
  }
  if (planes == 0) return;

  // The triangles with a plane in list order, with the Morton codes of their centroids.
  std::unique_ptr<uint32_t[]> withPlane = uninitialized<uint32_t>(planes);
  std::unique_ptr<uint64_t[]> keys = uninitialized<uint64_t>(planes);
  const MortonGrid grid = mortonGrid(box.lo, box.hi);
  parallelBlocks(n, kBlock, [&](std::size_t begin, std::size_t end) {
    uint32_t j = firstOf[begin / kBlock];
    for (std::size_t i = begin; i < end; ++i) {
      if (!hasPlane[i]) continue;
      withPlane[j] = static_cast<uint32_t>(i);
      keys[j] = mortonCode(grid, triangleCentroid(*triangles[i])) << kMortonIndexBits | j;
      ++j;
    }
  });
  hasPlane.reset();

  // Their entries in curve order: only the grouping depends on it, every result is the
  // smallest (score, list position).
  {
    const std::unique_ptr<uint64_t[]> spare = uninitialized<uint64_t>(planes);
    sortMortonKeys(keys.get(), spare.get(), planes);
  }
  entryCount_ = planes;
  listIndex_ = uninitialized<uint32_t>(planes);
  parallelBlocks(planes, kBlock, [&](std::size_t begin, std::size_t end) {
    for (std::size_t k = begin; k < end; ++k) {
      listIndex_[k] = withPlane[static_cast<uint32_t>(keys[k])];
    }
  });
  withPlane.reset();
  nodes_ = buildTree(keys.get(), listIndex_.get(), triangles, planes);
}

}  // namespace veskel
