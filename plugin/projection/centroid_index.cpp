#include "projection/centroid_index.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "projection/fit_direction.h"
#include "projection/float_bounds.h"
#include "projection/morton_order.h"
#include "projection/scale_guard.h"

namespace veskel {

namespace {

constexpr uint32_t kLeafSize = 4;
constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();

// Why the scores stay comparable: with every coordinate at most 2^64 (kMagnetScale) the numerator
// of the foot's parameter is below 2^200, and with the squared normal length at least 2^-500 the
// parameter stays below 2^700 and the foot finite. A length can still round to +infinity, but no
// step subtracts two infinities, so no score is NaN, and the plain scan's "first score taken, later
// only strictly smaller" is the minimum of (score, list index).
// The unit normal, with its largest component positive (only |(p - c) . n| is used).
Vec3 unitNormal(const TargetTriangle& t) {
  const Vec3 n = triangleNormal(t);
  const double l = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  const double ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
  const double major = ax >= ay && ax >= az ? n.x : ay >= az ? n.y : n.z;
  const double s = major < 0.0 ? -1.0 / l : 1.0 / l;
  return {n.x * s, n.y * s, n.z * s};
}

bool scoreIsOrdered(const TargetTriangle& t) {
  for (int i = 0; i < 3; ++i) {
    if (!wellScaled(t.u[i], kMagnetScale) || !wellScaled(t.v[i], kMagnetScale) ||
        !wellScaled(t.w[i], kMagnetScale)) {
      return false;
    }
  }
  const Vec3 n = triangleNormal(t);
  return n.x * n.x + n.y * n.y + n.z * n.z >= 0x1p-500;
}

// A lower bound of the computed score of every triangle under a node. The score is
// |c - p| + |F - c|, F the foot of p on the plane through corner 0 with the computed unit
// normal n. With c' the foot of c on that plane and e = |c - c'| (0 up to rounding, kept per
// node as `off`), |F - c| >= |F - c'| - e = |(p - c') x n| - e >= |(p - c) x n| - 2e. Over the
// node, with m the centre of the centroid box, R its half-diagonal, nm the centre of the normal
// box and s its half-diagonal (so |c - m| <= R and |n - nm| <= s; R and s are kept per node):
//   |c - p| >= D, the distance from p to the centroid box, and
//   |(p - c) x n| >= |(p - m) x nm| - |p - m| s - R.
// The bound D + max(0, |(p - m) x nm| - |p - m| s - R - 2e) is shrunk, relatively and
// absolutely, far beyond the rounding of its own terms and of a computed score (a few units in
// the last place of the coordinates); a computed score is also never below its first term, as
// adding a length does not round downward.
double lowerBound(const CentroidIndexNode& node, const Vec3& p, double best) {
  const double q[3] = {p.x, p.y, p.z};
  double sum = 0.0, scale = 0.0;
  for (int k = 0; k < 3; ++k) {
    const double lo = node.lo[k], hi = node.hi[k];
    const double gap = std::max({lo - q[k], 0.0, q[k] - hi});
    sum += gap * gap;
    scale = std::max({scale, std::fabs(q[k]), std::fabs(lo), std::fabs(hi)});
  }
  const double d = std::sqrt(sum);
  const double shrink = 1.0 - 0x1p-30;
  const double slack = scale * 0x1p-30;
  // The distance alone already exceeds the best: the in-plane term can only add to it.
  if (d * shrink - slack > best) return d * shrink - slack;
  double v[3], nm[3];
  for (int k = 0; k < 3; ++k) {
    v[k] = q[k] - 0.5 * (double(node.lo[k]) + double(node.hi[k]));
    nm[k] = 0.5 * (double(node.nlo[k]) + double(node.nhi[k]));
  }
  const double cx = v[1] * nm[2] - v[2] * nm[1];
  const double cy = v[2] * nm[0] - v[0] * nm[2];
  const double cz = v[0] * nm[1] - v[1] * nm[0];
  const double across = std::sqrt(cx * cx + cy * cy + cz * cz);
  const double vLength = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  const double inPlane = across - vLength * double(node.spread) * (1.0 + 0x1p-40) -
                         double(node.radius) * (1.0 + 0x1p-40) - 2.0 * double(node.off);
  return (d + std::max(inPlane, 0.0)) * shrink - slack;
}

}  // namespace

CentroidIndex::CentroidIndex(const std::vector<const TargetTriangle*>& triangles)
    : triangles_(triangles) {
  std::vector<uint32_t> withPlane;
  for (std::size_t i = 0; i < triangles.size(); ++i) {
    const TargetTriangle& t = *triangles[i];
    if (!triangleHasPlane(t)) continue;  // never chosen
    if (!scoreIsOrdered(t)) return;      // usable_ stays false
    withPlane.push_back(static_cast<uint32_t>(i));
  }
  usable_ = true;
  std::vector<Vec3> centroids(withPlane.size());
  for (std::size_t j = 0; j < withPlane.size(); ++j) {
    centroids[j] = triangleCentroid(*triangles[withPlane[j]]);
  }
  const MortonOrder curve = mortonOrder(centroids);
  order_.resize(curve.order.size());
  for (std::size_t j = 0; j < curve.order.size(); ++j) order_[j] = withPlane[curve.order[j]];

  // The prefix tree of the curve; children come before their parent.
  const std::vector<MortonNode> tree = mortonTree(curve.codes, kLeafSize);
  nodes_.resize(tree.size());
  for (std::size_t at = 0; at < tree.size(); ++at) {
    const MortonNode& m = tree[at];
    Node& node = nodes_[at];
    if (m.left == kNoChild) {
      double lo[3] = {INFINITY, INFINITY, INFINITY};
      double hi[3] = {-INFINITY, -INFINITY, -INFINITY};
      double nlo[3] = {INFINITY, INFINITY, INFINITY};
      double nhi[3] = {-INFINITY, -INFINITY, -INFINITY};
      double off = 0.0;
      for (uint32_t j = 0; j < m.count; ++j) {
        const Vec3& c = centroids[curve.order[m.first + j]];
        const double x[3] = {c.x, c.y, c.z};
        const TargetTriangle& t = *triangles[order_[m.first + j]];
        const Vec3 n = unitNormal(t);
        const double y[3] = {n.x, n.y, n.z};
        off = std::max(
            off, std::fabs((c.x - t.u[0]) * n.x + (c.y - t.v[0]) * n.y + (c.z - t.w[0]) * n.z));
        for (int k = 0; k < 3; ++k) {
          lo[k] = std::min(lo[k], x[k]);
          hi[k] = std::max(hi[k], x[k]);
          nlo[k] = std::min(nlo[k], y[k]);
          nhi[k] = std::max(nhi[k], y[k]);
        }
      }
      for (int k = 0; k < 3; ++k) {
        node.lo[k] = floatDown(lo[k]);
        node.hi[k] = floatUp(hi[k]);
        // A little wider than the rounding of the unit normal.
        node.nlo[k] = floatDown(nlo[k] - 0x1p-20);
        node.nhi[k] = floatUp(nhi[k] + 0x1p-20);
      }
      node.off = floatUp(2.0 * off);
      node.first = m.first;
      node.count = m.count;
      continue;
    }
    const Node& a = nodes_[m.left];
    const Node& b = nodes_[m.right];
    for (int k = 0; k < 3; ++k) {
      node.lo[k] = std::min(a.lo[k], b.lo[k]);
      node.hi[k] = std::max(a.hi[k], b.hi[k]);
      node.nlo[k] = std::min(a.nlo[k], b.nlo[k]);
      node.nhi[k] = std::max(a.nhi[k], b.nhi[k]);
    }
    node.off = std::max(a.off, b.off);
    node.first = m.left;
    node.count = 0;
    node.right = m.right;
  }
  for (Node& node : nodes_) {
    double radius2 = 0.0, spread2 = 0.0;
    for (int k = 0; k < 3; ++k) {
      const double e = double(node.hi[k]) - double(node.lo[k]);
      const double f = double(node.nhi[k]) - double(node.nlo[k]);
      radius2 += 0.25 * e * e;
      spread2 += 0.25 * f * f;
    }
    node.radius = floatUp(std::sqrt(radius2) * (1.0 + 0x1p-40));
    node.spread = floatUp(std::sqrt(spread2) * (1.0 + 0x1p-40));
  }
  root_ = nodes_.empty() ? 0 : static_cast<uint32_t>(nodes_.size() - 1);
}

std::optional<Vec3> CentroidIndex::nearest(Vec3 p) const {
  if (order_.empty()) return std::nullopt;
  double bestScore = INFINITY;
  uint32_t best = kNone;
  // Best first: the node with the smallest bound is opened next, so the best score falls as
  // early as it can and every node whose bound exceeds it is never opened.
  struct Pending {
    double bound;
    uint32_t node;
    bool operator<(const Pending& other) const { return bound > other.bound; }
  };
  std::vector<Pending> heap;
  heap.reserve(64);
  heap.push_back({lowerBound(nodes_[root_], p, INFINITY), root_});
  while (!heap.empty()) {
    std::pop_heap(heap.begin(), heap.end());
    const Pending pending = heap.back();
    heap.pop_back();
    // Strictly greater: a bound equal to the best may still hide an earlier triangle.
    if (pending.bound > bestScore) break;
    const Node& node = nodes_[pending.node];
    if (node.count > 0) {
      for (uint32_t j = node.first; j < node.first + node.count; ++j) {
        const uint32_t i = order_[j];
        const double s = triangleScore(p, *triangles_[i]);
        if (s < bestScore || (s == bestScore && i < best)) {
          bestScore = s;
          best = i;
        }
      }
      continue;
    }
    for (const uint32_t child : {node.first, node.right}) {
      const double bound = lowerBound(nodes_[child], p, bestScore);
      if (bound <= bestScore) {
        heap.push_back({bound, child});
        std::push_heap(heap.begin(), heap.end());
      }
    }
  }
  const Vec3 c = triangleCentroid(*triangles_[best]);
  return Vec3{c.x - p.x, c.y - p.y, c.z - p.z};
}

}  // namespace veskel
