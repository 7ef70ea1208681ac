#include "projection/centroid_index.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "projection/fit_direction.h"
#include "projection/morton_order.h"
#include "projection/scale_guard.h"

namespace veskel {

namespace {

constexpr uint32_t kLeafSize = 4;
constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();

float floatDown(double x) {
  float f = static_cast<float>(x);
  if (static_cast<double>(f) > x) f = std::nextafter(f, -std::numeric_limits<float>::infinity());
  return f;
}

float floatUp(double x) {
  float f = static_cast<float>(x);
  if (static_cast<double>(f) < x) f = std::nextafter(f, std::numeric_limits<float>::infinity());
  return f;
}

// Why the scores stay comparable: with every coordinate at most 2^64 (kMagnetScale) the numerator
// of the foot's parameter is below 2^200, and with the squared normal length at least 2^-500 the
// parameter stays below 2^700 and the foot finite. A length can still round to +infinity, but no
// step subtracts two infinities, so no score is NaN, and the plain scan's "first score taken, later
// only strictly smaller" is the minimum of (score, list index).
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

// A lower bound of the computed |c - p| for every centroid c in the box: the distance to the
// box, shrunk far beyond the rounding of either computation. A triangle's computed score is
// at least its computed |c - p|, since adding a length never rounds below the first term.
double lowerBound(const float lo[3], const float hi[3], const Vec3& p) {
  const double q[3] = {p.x, p.y, p.z};
  double sum = 0.0;
  for (int k = 0; k < 3; ++k) {
    const double gap = std::max({double(lo[k]) - q[k], 0.0, q[k] - double(hi[k])});
    sum += gap * gap;
  }
  return std::sqrt(sum) * (1.0 - 0x1p-40);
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
      for (uint32_t j = 0; j < m.count; ++j) {
        const Vec3& c = centroids[curve.order[m.first + j]];
        const double x[3] = {c.x, c.y, c.z};
        for (int k = 0; k < 3; ++k) {
          lo[k] = std::min(lo[k], x[k]);
          hi[k] = std::max(hi[k], x[k]);
        }
      }
      for (int k = 0; k < 3; ++k) {
        node.lo[k] = floatDown(lo[k]);
        node.hi[k] = floatUp(hi[k]);
      }
      node.first = m.first;
      node.count = m.count;
      continue;
    }
    const Node& a = nodes_[m.left];
    const Node& b = nodes_[m.right];
    for (int k = 0; k < 3; ++k) {
      node.lo[k] = std::min(a.lo[k], b.lo[k]);
      node.hi[k] = std::max(a.hi[k], b.hi[k]);
    }
    node.first = m.left;
    node.count = 0;
    node.right = m.right;
  }
  root_ = nodes_.empty() ? 0 : static_cast<uint32_t>(nodes_.size() - 1);
}

std::optional<Vec3> CentroidIndex::nearest(Vec3 p) const {
  if (order_.empty()) return std::nullopt;
  double bestScore = INFINITY;
  uint32_t best = kNone;
  uint32_t stack[256];
  int top = 0;
  stack[top++] = root_;
  while (top > 0) {
    const Node& node = nodes_[stack[--top]];
    // Strictly greater: a bound equal to the best may still hide an earlier triangle.
    if (lowerBound(node.lo, node.hi, p) > bestScore) continue;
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
    // The nearer child is popped first, so the best score falls early.
    const double left = lowerBound(nodes_[node.first].lo, nodes_[node.first].hi, p);
    const double right = lowerBound(nodes_[node.right].lo, nodes_[node.right].hi, p);
    if (left <= right) {
      stack[top++] = node.right;
      stack[top++] = node.first;
    } else {
      stack[top++] = node.first;
      stack[top++] = node.right;
    }
  }
  const Vec3 c = triangleCentroid(*triangles_[best]);
  return Vec3{c.x - p.x, c.y - p.y, c.z - p.z};
}

}  // namespace veskel
