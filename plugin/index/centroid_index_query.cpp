#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "geometry/rounding_margins.h"
#include "index/centroid_index.h"
#include "index/triangle_score.h"

// The packet search forms every lane of a step side by side: with vectors of four or eight
// doubles it costs a fraction of the baseline's two. The same operations in the same order in
// every version (no contraction into fused multiply-adds), so the same bits.
#if defined(__x86_64__) && defined(__has_attribute)
#if __has_attribute(target_clones)
#define VESKEL_WIDE_VECTORS \
  __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#endif
#endif
#ifndef VESKEL_WIDE_VECTORS
#define VESKEL_WIDE_VECTORS
#endif

namespace veskel {

namespace {

using Node = CentroidIndexNode;

constexpr int kWidth = kCentroidIndexWidth;
constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();

// The entry the last search on this thread chose. Consecutive points of a run are neighbours,
// so its score at the next point is already close to the smallest; a value left by another
// index (or none) only costs time, as every search gives the smallest whatever it starts from.
thread_local uint32_t lastEntry = kNone;

// Lower bounds of the computed score of every triangle under each child slot of a node.
// The score is |c - p| + |F - c|, F the foot of p on the plane through corner 0 with the computed
// normal, u the unit normal. With c' the foot of c on that plane and e = |c - c'| (0 up to
// rounding; `off` is at least 2e), F - c' is the part of p - c across u, so
//   |F - c| >= |(p - c) x u| - e.
// Over the slot, with m the centre of the centroid box, h its half-widths and R = |h|, um the
// unit axis and s the spread (|u - um| <= s, u taken in the sense of the slot's normals, which
// leaves |(p - c) x u| as it is):
//   |(p - c) x u| >= |(p - c) x um| - |p - c| s >= dist(c, L) - (D + 2R) s,
// D the distance from p to the centroid box, as |p - c| <= D + 2R, L the line through p along
// um. For a unit a across um, dist(c, L) >= A = max(0, |a . (m - p)| - sum of h_k |a_k|) (the
// box seen along a); a is taken toward m from L, w / |w| with w = um x ((p - m) x um).
// The distance |c - p| is at least D, and at least the root sum of squares of A (across um) and
// Z, the distance from um . p to the slab [zlo, zhi] of the centroids along um. So
//   score >= max(D, sqrt(Z^2 + A^2)) + max(0, (1 - s) A - (D + 2R) s - 2e),
// the factor 1 - s as a float axis is unit only up to rounding, which the root sum of squares
// is shrunk for too. A computed a is across um only up to rounding, which costs a few units in
// the last place of |c - p|; the bound is shrunk, relatively and absolutely, far beyond that and
// the rounding of its own terms and of a computed score (a few units in the last place of the
// coordinates); a computed score is also never below its first term, as adding a length does
// not round downward. Written without branches, so that the slots (or the points of a packet) are
// formed side by side.
// One slot's bound, at the point q = (x, y, z) with qScale its largest coordinate magnitude.
inline double slotBound(const Node& node, int s, double x, double y, double z0, double qScale) {
  constexpr double kShrink = 1.0 - kScoreMargin;
  const double q[3] = {x, y, z0};
  double sum = 0.0, z = 0.0, v[3], h[3], um[3];
  for (int k = 0; k < 3; ++k) {
    // Sums and differences of two floats, halved: exact in doubles.
    const double lo = node.lo[k][s], hi = node.hi[k][s];
    const double gap = std::max(std::max(lo - q[k], 0.0), q[k] - hi);
    sum += gap * gap;
    v[k] = q[k] - 0.5 * (lo + hi);
    h[k] = 0.5 * (hi - lo);
    um[k] = node.axis[k][s];
    z += q[k] * um[k];
  }
  const double d = std::sqrt(sum);
  const double cx = v[1] * um[2] - v[2] * um[1];
  const double cy = v[2] * um[0] - v[0] * um[2];
  const double cz = v[0] * um[1] - v[1] * um[0];
  const double wx = um[1] * cz - um[2] * cy;
  const double wy = um[2] * cx - um[0] * cz;
  const double wz = um[0] * cy - um[1] * cx;
  const double wLength = std::sqrt(wx * wx + wy * wy + wz * wz);
  // |w . v| - sum h_k |w_k|, over |w| when positive (w = 0 gives 0 here).
  const double seen = std::fabs(wx * v[0] + wy * v[1] + wz * v[2]) -
                      (h[0] * std::fabs(wx) + h[1] * std::fabs(wy) + h[2] * std::fabs(wz));
  // A |w| below the floor only makes the bound smaller.
  const double apart = std::max(seen, 0.0) / std::max(wLength, kUnderflowMargin);
  // Across the axis the centroids are at least `apart` from p, along it at least `below`:
  // together at least their root sum of squares, shrunk beyond the float rounding of the axis
  // (not quite unit, w not quite across it).
  const double below = std::max(std::max(double(node.zlo[s]) - z, 0.0), z - double(node.zhi[s]));
  const double near =
      std::max(d, std::sqrt(below * below + apart * apart) * (1.0 - kFloatStepsMargin));
  const double spread = double(node.spread[s]);
  const double inPlane = std::max(1.0 - spread, 0.0) * apart -
                         (d + 2.0 * double(node.radius[s])) * spread * (1.0 + kFewStepsMargin) -
                         double(node.off[s]);
  const double slack = std::max(qScale, double(node.extent[s])) * kScoreMargin;
  return (near + std::max(inPlane, 0.0)) * kShrink - slack;
}

}  // namespace

VESKEL_WIDE_VECTORS
void CentroidIndex::nearestEntries(const Vec3* p, int k, uint32_t start, uint32_t* out) const {
  constexpr int K = kCentroidPacket;
  for (int i = 0; i < k; ++i) out[i] = kNone;
  if (entryCount_ == 0 || k <= 0) return;
  // The points side by side, the lanes beyond k filled with the first point (never taken):
  // every lane is formed, so that the loops over them have no branches.
  alignas(64) double qx[K], qy[K], qz[K], qScale[K], best[K];
  uint32_t bestList[K], bestEntry[K];
  for (int i = 0; i < K; ++i) {
    const Vec3 pi = p[i < k ? i : 0];
    qx[i] = pi.x;
    qy[i] = pi.y;
    qz[i] = pi.z;
    qScale[i] = std::max({std::fabs(pi.x), std::fabs(pi.y), std::fabs(pi.z)});
    best[i] = INFINITY;
    bestList[i] = kNone;
    bestEntry[i] = kNone;
  }
  const uint32_t all = (1u << k) - 1;
  // An entry's computed score at every lane, with the values formed once from its triangle.
  alignas(64) double score[K];
  const auto scoreAll = [&](uint32_t j) {
    const TargetTriangle& t = *triangles_[listIndex_[j]];
    const Vec3 n = triangleNormal(t);
    const double n2 = n.x * n.x + n.y * n.y + n.z * n.z;
    const Vec3 c = triangleCentroid(t);
    const Vec3 corner{t.u[0], t.v[0], t.w[0]};
    for (int i = 0; i < K; ++i) score[i] = scoreFrom(Vec3{qx[i], qy[i], qz[i]}, c, corner, n, n2);
  };
  const auto take = [&](uint32_t j, uint32_t lanes) {
    const uint32_t listed = listIndex_[j];
    for (int i = 0; i < K; ++i) {
      // As in the plain scan, a score that overflowed is no score (none does, see the build).
      const bool better = (lanes >> i & 1) != 0 && score[i] < INFINITY &&
                          (score[i] < best[i] || (score[i] == best[i] && listed < bestList[i]));
      if (better) {
        best[i] = score[i];
        bestList[i] = listed;
        bestEntry[i] = j;
      }
    }
  };
  // The start entry taken as the best so far: any entry's score bounds the smallest from above,
  // so the children pruned against it hold no better entry, and the comparison in `take` lets
  // an equal score of an earlier triangle replace it.
  if (start < entryCount_) {
    scoreAll(start);
    take(start, all);
  }
  // Depth first, the child of the smallest bound of any lane opened first, so that the best
  // scores fall early and every child whose bounds exceed them is never opened. A lane follows
  // a child only while its own bound there does not exceed its own best, so each lane's result
  // is its own search's: the smallest (score, list position) of the entries its bounds leave.
  // A path has at most 64 nodes (see TreeBuilder), each leaving at most kWidth - 1 children
  // pending.
  struct Pending {
    double bound[K];
    double key;  // the smallest bound of the lanes in mask
    uint32_t child;
    uint32_t count;
    uint32_t mask;  // the lanes for which the child may still hold a better entry
  };
  std::array<Pending, 64 * kWidth> stack;
  std::size_t top = 0;
  stack[0].key = 0.0;
  stack[0].child = 0;
  stack[0].count = 0;
  stack[0].mask = all;
  for (int i = 0; i < K; ++i) stack[0].bound[i] = 0.0;
  top = 1;
  alignas(64) double bound[kWidth][K];
  while (top > 0) {
    const Pending& pending = stack[--top];
    // Strictly greater: a bound equal to the best may still hide an earlier triangle.
    uint32_t mask = 0;
    for (int i = 0; i < K; ++i) mask |= uint32_t(!(pending.bound[i] > best[i])) << i;
    mask &= pending.mask;
    if (mask == 0) continue;
    if (pending.count > 0) {
      const uint32_t first = pending.child, last = pending.child + pending.count;
      for (uint32_t j = first; j < last; ++j) {
        scoreAll(j);
        take(j, mask);
      }
      continue;
    }
    const Node& node = nodes_[pending.child];
    const uint32_t children = node.children;
    for (uint32_t s = 0; s < children; ++s) {
      for (int i = 0; i < K; ++i) {
        bound[s][i] = slotBound(node, int(s), qx[i], qy[i], qz[i], qScale[i]);
      }
    }
    // The children that can still hold the best of some lane, pushed in order of falling key,
    // so that the smallest is on top.
    const std::size_t bottom = top;
    for (uint32_t s = 0; s < children; ++s) {
      uint32_t childMask = 0;
      double key = INFINITY;
      for (int i = 0; i < K; ++i) {
        const bool open = (mask >> i & 1) != 0 && bound[s][i] <= best[i];
        childMask |= uint32_t(open) << i;
        key = std::min(key, open ? bound[s][i] : INFINITY);
      }
      if (childMask == 0) continue;
      std::size_t at = top++;
      for (; at > bottom && stack[at - 1].key < key; --at) stack[at] = stack[at - 1];
      Pending& slot = stack[at];
      for (int i = 0; i < K; ++i) slot.bound[i] = bound[s][i];
      slot.key = key;
      slot.child = node.child[s];
      slot.count = node.count[s];
      slot.mask = childMask;
    }
  }
  for (int i = 0; i < k; ++i) out[i] = bestEntry[i];
}

std::optional<uint32_t> CentroidIndex::nearestEntry(Vec3 p, uint32_t start) const {
  uint32_t chosen;
  nearestEntries(&p, 1, start, &chosen);
  if (chosen == kNone) return std::nullopt;
  return chosen;
}

std::optional<Vec3> CentroidIndex::nearest(Vec3 p) const {
  std::optional<Vec3> out;
  nearestMany(&p, 1, &out);
  return out;
}

void CentroidIndex::nearestMany(const Vec3* p, std::size_t n, std::optional<Vec3>* out) const {
  uint32_t chosen[kCentroidPacket];
  for (std::size_t at = 0; at < n; at += kCentroidPacket) {
    const int k = static_cast<int>(std::min<std::size_t>(kCentroidPacket, n - at));
    nearestEntries(p + at, k, lastEntry, chosen);
    for (int i = 0; i < k; ++i) {
      if (chosen[i] == kNone) {
        out[at + i] = std::nullopt;
        continue;
      }
      lastEntry = chosen[i];
      const Vec3 c = triangleCentroid(*triangles_[listIndex_[chosen[i]]]);
      out[at + i] = Vec3{c.x - p[at + i].x, c.y - p[at + i].y, c.z - p[at + i].z};
    }
  }
}

}  // namespace veskel
