#include "projection/triangle_bvh.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "projection/morton_order.h"

namespace veskel {

namespace {

constexpr uint32_t kLeafSize = 4;
constexpr double kWiden = 0x1p-40;  // far above the relative rounding of one quotient or sum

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

struct TriangleBounds {
  double lo[3], hi[3];
  double nlo[3], nhi[3];
  double rho;
};

TriangleBounds boundsOf(const TargetTriangle& t) {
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
    for (int k = 0; k < 3; ++k) {
      b.nlo[k] = -1.0;
      b.nhi[k] = 1.0;
    }
    b.rho = std::numeric_limits<double>::infinity();
  } else {
    // Only |n . w| matters, so each normal is turned to a fixed sense (its largest component
    // positive); neighbours then share a sense and the nodes' normal boxes stay small.
    int major = 0;
    for (int k = 1; k < 3; ++k) {
      if (std::fabs(n[k]) > std::fabs(n[major])) major = k;
    }
    const double sense = n[major] < 0.0 ? -1.0 : 1.0;
    for (int k = 0; k < 3; ++k) b.nlo[k] = b.nhi[k] = sense * n[k] / twiceArea;
    b.rho = longest / twiceArea;
  }
  return b;
}

}  // namespace

TriangleBvh::TriangleBvh(const std::vector<const TargetTriangle*>& triangles) {
  const std::size_t n = triangles.size();
  std::vector<Vec3> centres(n);
  for (std::size_t i = 0; i < n; ++i) {
    const TargetTriangle& t = *triangles[i];
    centres[i] = {(t.u[0] + t.u[1] + t.u[2]) / 3, (t.v[0] + t.v[1] + t.v[2]) / 3,
                  (t.w[0] + t.w[1] + t.w[2]) / 3};
  }
  order_ = mortonOrder(centres);
  centres = {};

  // Leaves of consecutive triangles along the curve, then parents of adjacent pairs, level by
  // level, up to one root.
  nodes_.reserve(2 * (n / kLeafSize + 1));
  std::vector<uint32_t> level;
  for (std::size_t first = 0; first < n; first += kLeafSize) {
    Node node{};
    const uint32_t count = static_cast<uint32_t>(std::min<std::size_t>(kLeafSize, n - first));
    double lo[3], hi[3], nlo[3], nhi[3], rho = 0.0;
    std::fill(lo, lo + 3, INFINITY);
    std::fill(hi, hi + 3, -INFINITY);
    std::fill(nlo, nlo + 3, INFINITY);
    std::fill(nhi, nhi + 3, -INFINITY);
    for (uint32_t j = 0; j < count; ++j) {
      const TriangleBounds b = boundsOf(*triangles[order_[first + j]]);
      for (int k = 0; k < 3; ++k) {
        lo[k] = std::min(lo[k], b.lo[k]);
        hi[k] = std::max(hi[k], b.hi[k]);
        nlo[k] = std::min(nlo[k], b.nlo[k]);
        nhi[k] = std::max(nhi[k], b.nhi[k]);
      }
      rho = std::max(rho, b.rho);
    }
    for (int k = 0; k < 3; ++k) {
      node.lo[k] = floatDown(lo[k]);
      node.hi[k] = floatUp(hi[k]);
      node.nlo[k] = floatDown(nlo[k]);
      node.nhi[k] = floatUp(nhi[k]);
    }
    node.rho = floatUp(rho);
    node.first = static_cast<uint32_t>(first);
    node.count = count;
    level.push_back(static_cast<uint32_t>(nodes_.size()));
    nodes_.push_back(node);
  }
  if (level.empty()) {
    Node empty{};
    std::fill(empty.lo, empty.lo + 3, INFINITY);
    std::fill(empty.hi, empty.hi + 3, -INFINITY);
    level.push_back(0);
    nodes_.push_back(empty);
  }
  while (level.size() > 1) {
    std::vector<uint32_t> up;
    for (std::size_t i = 0; i + 1 < level.size(); i += 2) {
      const Node& a = nodes_[level[i]];
      const Node& b = nodes_[level[i + 1]];
      Node parent{};
      for (int k = 0; k < 3; ++k) {
        parent.lo[k] = std::min(a.lo[k], b.lo[k]);
        parent.hi[k] = std::max(a.hi[k], b.hi[k]);
        parent.nlo[k] = std::min(a.nlo[k], b.nlo[k]);
        parent.nhi[k] = std::max(a.nhi[k], b.nhi[k]);
      }
      parent.rho = std::max(a.rho, b.rho);
      parent.first = level[i];
      parent.right = level[i + 1];
      up.push_back(static_cast<uint32_t>(nodes_.size()));
      nodes_.push_back(parent);
    }
    if (level.size() % 2 == 1) up.push_back(level.back());
    level.swap(up);
  }
  root_ = level[0];
}

void TriangleBvh::query(const LineQuery& q, std::vector<uint32_t>& out) const {
  if (order_.empty()) return;
  const double o[3] = {q.origin.x, q.origin.y, q.origin.z};
  const double d[3] = {q.direction.x, q.direction.y, q.direction.z};
  const double a[3] = {q.slabNormal.x, q.slabNormal.y, q.slabNormal.z};
  const double ud[3] = {q.unitDirection.x, q.unitDirection.y, q.unitDirection.z};

  // The infinite line meets the grown box when the parameter intervals of the three axes
  // overlap; each interval is widened far beyond the rounding of its quotients. An axis along
  // which the line does not move is an exact containment test.
  const auto lineHits = [&](const Node& node) {
    double tLo = -INFINITY;
    double tHi = INFINITY;
    for (int k = 0; k < 3; ++k) {
      const double lo = double(node.lo[k]) - q.pad;
      const double hi = double(node.hi[k]) + q.pad;
      if (d[k] == 0.0) {
        if (!(o[k] >= lo && o[k] <= hi)) return false;
        continue;
      }
      double t1 = (lo - o[k]) / d[k];
      double t2 = (hi - o[k]) / d[k];
      if (t1 > t2) std::swap(t1, t2);
      tLo = std::max(tLo, t1 - std::fabs(t1) * kWiden);
      tHi = std::min(tHi, t2 + std::fabs(t2) * kWiden);
    }
    return tLo <= tHi;
  };
  // The box meets the slab, and some normal in the node's normal box lies within the node's
  // edge-on band around the plane perpendicular to the line.
  const auto edgeOnHits = [&](const Node& node) {
    double vLo = 0.0, vHi = 0.0, vMag = 0.0, nLo = 0.0, nHi = 0.0;
    for (int k = 0; k < 3; ++k) {
      const double x0 = a[k] * double(node.lo[k]);
      const double x1 = a[k] * double(node.hi[k]);
      vLo += std::min(x0, x1);
      vHi += std::max(x0, x1);
      vMag += std::max(std::fabs(x0), std::fabs(x1));
      const double y0 = ud[k] * double(node.nlo[k]);
      const double y1 = ud[k] * double(node.nhi[k]);
      nLo += std::min(y0, y1);
      nHi += std::max(y0, y1);
    }
    vLo -= vMag * kWiden;
    vHi += vMag * kWiden;
    if (!(vLo <= q.slabHi && vHi >= q.slabLo)) return false;
    const double band = q.riskScale * double(node.rho) + kNormalSlack;
    return nLo - kWiden <= band && nHi + kWiden >= -band;
  };

  uint32_t stack[128];
  int top = 0;
  stack[top++] = root_;
  while (top > 0) {
    const Node& node = nodes_[stack[--top]];
    if (!lineHits(node) && !(q.edgeOn && edgeOnHits(node))) continue;
    if (node.count > 0) {
      out.insert(out.end(), order_.begin() + node.first, order_.begin() + node.first + node.count);
    } else {
      stack[top++] = node.right;
      stack[top++] = node.first;
    }
  }
}

}  // namespace veskel
