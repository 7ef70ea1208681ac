#include "projection/triangle_bvh.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "projection/float_bounds.h"
#include "projection/morton_order.h"
#include "projection/parallel_blocks.h"

namespace veskel {

namespace {

constexpr uint32_t kLeafSize = 6;
constexpr double kWiden = 0x1p-40;  // far above the relative rounding of one quotient or sum

struct TriangleBounds {
  double lo[3], hi[3];
  double nlo[2][3], nhi[2][3];  // the unit normal in the two senses of normalSenses
  double rho;
};

TriangleBounds boundsOf(const TargetTriangle& t, const Vec3& centre, const Vec3& sceneCentre) {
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
    const double out = n[0] * (centre.x - sceneCentre.x) + n[1] * (centre.y - sceneCentre.y) +
                       n[2] * (centre.z - sceneCentre.z);
    const double senses[2] = {n[major] < 0.0 ? -1.0 : 1.0,
                              out < 0.0 || (out == 0.0 && n[major] < 0.0) ? -1.0 : 1.0};
    for (int s = 0; s < 2; ++s) {
      for (int k = 0; k < 3; ++k) b.nlo[s][k] = b.nhi[s][k] = senses[s] * n[k] / twiceArea;
    }
    b.rho = longest / twiceArea;
  }
  return b;
}

}  // namespace

TriangleBvh::TriangleBvh(const std::vector<const TargetTriangle*>& triangles) {
  const std::size_t n = triangles.size();
  std::vector<Vec3> centres(n);
  parallelBlocks(n, 16384, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      const TargetTriangle& t = *triangles[i];
      centres[i] = {(t.u[0] + t.u[1] + t.u[2]) / 3, (t.v[0] + t.v[1] + t.v[2]) / 3,
                    (t.w[0] + t.w[1] + t.w[2]) / 3};
    }
  });
  Vec3 sceneCentre;
  for (const Vec3& c : centres)
    sceneCentre = {sceneCentre.x + c.x, sceneCentre.y + c.y, sceneCentre.z + c.z};
  if (n > 0)
    sceneCentre = {sceneCentre.x / double(n), sceneCentre.y / double(n), sceneCentre.z / double(n)};
  MortonOrder curve = mortonOrder(centres);
  order_ = std::move(curve.order);

  // The prefix tree of the curve: leaves of nearby triangles, each node the union of its
  // children (children come first).
  const std::vector<MortonNode> tree = mortonTree(curve.codes, kLeafSize);
  nodes_.resize(tree.size());
  // Leaves first, on all cores (their triangles are scattered over the list, so the reads wait
  // on memory), then the inner nodes in order, each after its children.
  parallelBlocks(tree.size(), 4096, [&](std::size_t begin, std::size_t end) {
    for (std::size_t at = begin; at < end; ++at) {
      const MortonNode& m = tree[at];
      Node& node = nodes_[at];
      if (m.left != kNoChild) continue;
      double lo[3], hi[3], nlo[6], nhi[6], rho = 0.0;
      std::fill(lo, lo + 3, INFINITY);
      std::fill(hi, hi + 3, -INFINITY);
      std::fill(nlo, nlo + 6, INFINITY);
      std::fill(nhi, nhi + 6, -INFINITY);
      for (uint32_t j = 0; j < m.count; ++j) {
        const uint32_t i = order_[m.first + j];
        const TriangleBounds b = boundsOf(*triangles[i], centres[i], sceneCentre);
        for (int k = 0; k < 3; ++k) {
          lo[k] = std::min(lo[k], b.lo[k]);
          hi[k] = std::max(hi[k], b.hi[k]);
        }
        for (int k = 0; k < 6; ++k) {
          nlo[k] = std::min(nlo[k], b.nlo[k / 3][k % 3]);
          nhi[k] = std::max(nhi[k], b.nhi[k / 3][k % 3]);
        }
        rho = std::max(rho, b.rho);
      }
      for (int k = 0; k < 3; ++k) {
        node.lo[k] = floatDown(lo[k]);
        node.hi[k] = floatUp(hi[k]);
      }
      for (int k = 0; k < 6; ++k) {
        node.nlo[k] = floatDown(nlo[k]);
        node.nhi[k] = floatUp(nhi[k]);
      }
      node.rho = floatUp(rho);
      node.first = m.first;
      node.count = m.count;
    }
  });
  for (std::size_t at = 0; at < tree.size(); ++at) {
    const MortonNode& m = tree[at];
    Node& node = nodes_[at];
    if (m.left == kNoChild) continue;
    const Node& a = nodes_[m.left];
    const Node& b = nodes_[m.right];
    for (int k = 0; k < 3; ++k) {
      node.lo[k] = std::min(a.lo[k], b.lo[k]);
      node.hi[k] = std::max(a.hi[k], b.hi[k]);
    }
    for (int k = 0; k < 6; ++k) {
      node.nlo[k] = std::min(a.nlo[k], b.nlo[k]);
      node.nhi[k] = std::max(a.nhi[k], b.nhi[k]);
    }
    node.rho = std::max(a.rho, b.rho);
    node.first = m.left;
    node.count = 0;
    node.right = m.right;
  }
  root_ = nodes_.empty() ? 0 : static_cast<uint32_t>(nodes_.size() - 1);
}

void TriangleBvh::query(const LineQuery& q, std::vector<uint32_t>& out) const {
  if (order_.empty()) return;
  const double o[3] = {q.origin.x, q.origin.y, q.origin.z};
  const double d[3] = {q.direction.x, q.direction.y, q.direction.z};
  const double a[3] = {q.slabNormal.x, q.slabNormal.y, q.slabNormal.z};
  const double ud[3] = {q.unitDirection.x, q.unitDirection.y, q.unitDirection.z};

  // The infinite line meets the grown box when the parameter intervals of the three axes
  // overlap; each interval is widened far beyond the rounding of its products (with the
  // rounded inverse of the direction). An axis along which the line does not move is an exact
  // containment test.
  double inverse[3];
  for (int k = 0; k < 3; ++k) inverse[k] = d[k] != 0.0 ? 1.0 / d[k] : 0.0;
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
      double t1 = (lo - o[k]) * inverse[k];
      double t2 = (hi - o[k]) * inverse[k];
      if (t1 > t2) std::swap(t1, t2);
      tLo = std::max(tLo, t1 - std::fabs(t1) * kWiden);
      tHi = std::min(tHi, t2 + std::fabs(t2) * kWiden);
      if (tLo > tHi) return false;
    }
    return true;
  };
  // The box meets the slab, and in both of the node's normal boxes some normal may lie within
  // the node's edge-on band around the plane perpendicular to the line.
  const auto edgeOnHits = [&](const Node& node) {
    double vLo = 0.0, vHi = 0.0, vMag = 0.0;
    for (int k = 0; k < 3; ++k) {
      const double x0 = a[k] * double(node.lo[k]);
      const double x1 = a[k] * double(node.hi[k]);
      vLo += std::min(x0, x1);
      vHi += std::max(x0, x1);
      vMag += std::max(std::fabs(x0), std::fabs(x1));
    }
    vLo -= vMag * kWiden;
    vHi += vMag * kWiden;
    if (!(vLo <= q.slabHi && vHi >= q.slabLo)) return false;
    const double band = q.riskScale * double(node.rho) + kNormalSlack;
    for (int s = 0; s < 2; ++s) {
      double nLo = 0.0, nHi = 0.0;
      for (int k = 0; k < 3; ++k) {
        const double y0 = ud[k] * double(node.nlo[3 * s + k]);
        const double y1 = ud[k] * double(node.nhi[3 * s + k]);
        nLo += std::min(y0, y1);
        nHi += std::max(y0, y1);
      }
      if (!(nLo - kWiden <= band && nHi + kWiden >= -band)) return false;
    }
    return true;
  };

  uint32_t stack[256];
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
