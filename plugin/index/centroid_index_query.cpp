#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "geometry/rounding_margins.h"
#include "index/centroid_index.h"
#include "index/triangle_score.h"

namespace veskel {

namespace {

using Node = CentroidIndexNode;

constexpr int kWidth = kCentroidIndexWidth;
constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();

// The entry the last search on this thread chose. Consecutive points of a run are neighbours,
// so its score at the next point is already close to the smallest; a value left by another
// index (or none) only costs time, as every search gives the smallest whatever it starts from.
thread_local uint32_t lastEntry = kNone;

// The bounds of a top node's slots as this thread last formed them, at the point `at`, for the
// index numbered `index` (0: none); they serve nearby points too (see nearestEntry).
struct CachedBounds {
  uint64_t index;
  double at[3];
  double scale;  // the largest magnitude of a coordinate of `at`
  double bound[kWidth];
};
constexpr uint32_t kCachedNodes = 512;
thread_local CachedBounds cachedBounds[kCachedNodes];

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
// not round downward. Written without branches over all slots, so that the slots are formed side
// by side.
void slotBounds(const Node& node, const double (&q)[3], double qScale, double (&out)[kWidth]) {
  constexpr double kShrink = 1.0 - kScoreMargin;
  for (int s = 0; s < kWidth; ++s) {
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
    out[s] = (near + std::max(inPlane, 0.0)) * kShrink - slack;
  }
}

}  // namespace

double CentroidIndex::scoreOf(uint32_t j, Vec3 p) const {
  return triangleScore(p, *triangles_[listIndex_[j]]);
}

std::optional<uint32_t> CentroidIndex::nearestEntry(Vec3 p, uint32_t start) const {
  if (entryCount_ == 0) return std::nullopt;
  const double q[3] = {p.x, p.y, p.z};
  const double qScale = std::max({std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
  CachedBounds* const cache = cachedBounds;  // this thread's, looked up once
  double bestScore = INFINITY;
  uint32_t best = kNone;
  uint32_t bestList = kNone;
  // The start entry taken as the best so far: any entry's score bounds the smallest from above,
  // so the children pruned against it hold no better entry, and the comparison below lets an
  // equal score of an earlier triangle replace it.
  if (start < entryCount_) {
    const double s = scoreOf(start, p);
    if (s < INFINITY) {
      bestScore = s;
      best = start;
      bestList = listIndex_[start];
    }
  }
  // Depth first, the child of the smallest bound opened first, so that the best score falls
  // early and every child whose bound exceeds it is never opened. A path has at most 64 nodes
  // (see TreeBuilder), each leaving at most kWidth - 1 children pending.
  struct Pending {
    double bound;
    uint32_t child;
    uint32_t count;
  };
  std::array<Pending, 64 * kWidth> stack;
  std::size_t top = 0;
  stack[top++] = {0.0, 0, 0};
  while (top > 0) {
    const Pending pending = stack[--top];
    // Strictly greater: a bound equal to the best may still hide an earlier triangle.
    if (pending.bound > bestScore) continue;
    if (pending.count > 0) {
      for (uint32_t j = pending.child; j < pending.child + pending.count; ++j) {
        // The score's first term, |centroid - p| as scoreFrom forms it: the computed score is
        // never below it, as adding a length does not round downward, so an entry whose first
        // term already exceeds the best needs none of its triangle.
        const double* c = entries_[j].centroid;
        const double a[3] = {c[0] - p.x, c[1] - p.y, c[2] - p.z};
        if (std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]) > bestScore) continue;
        const double s = scoreOf(j, p);
        // As in the plain scan, a score that overflowed is no score (none does, see above).
        if (!(s < INFINITY)) continue;
        const uint32_t i = listIndex_[j];
        if (s < bestScore || (s == bestScore && i < bestList)) {
          bestScore = s;
          best = j;
          bestList = i;
        }
      }
      continue;
    }
    const Node& node = nodes_[pending.child];
    double bound[kWidth];
    // The bounds of a top node's slots, formed at a point a, serve a point p lowered by
    // 2 |p - a| and the rounding. With a triangle's stored centroid c, corner and normal, its
    // score in exact arithmetic is |c - p| + |F(p) - c|, F the orthogonal projection onto the
    // plane through the corner across the normal; both terms change by at most the move of p,
    // so the score by at most 2 |p - a|. A computed score is within a few units in the last
    // place of max(|p|, |a|, the centroid box's coordinates) of that (see slotBounds), far
    // below the kScoreMargin of it taken off, and the sum of the three differences, widened beyond
    // its rounding, is at least |p - a|. The bounds are formed afresh for another index, or once 2
    // |p - a| exceeds a sixteenth of the best score so far: lowered further, they would open more
    // children than forming them anew costs.
    if (pending.child < std::min(topNodes_, kCachedNodes)) {
      CachedBounds& cached = cache[pending.child];
      const double step = (std::fabs(p.x - cached.at[0]) + std::fabs(p.y - cached.at[1]) +
                           std::fabs(p.z - cached.at[2])) *
                          (1.0 + kFewStepsMargin);
      if (cached.index == number_ && 2.0 * step <= 0.0625 * bestScore) {
        for (int s = 0; s < kWidth; ++s) {
          bound[s] = cached.bound[s] - 2.0 * step -
                     std::max({qScale, cached.scale, double(node.extent[s])}) * kScoreMargin;
        }
      } else {
        slotBounds(node, q, qScale, bound);
        cached.index = number_;
        cached.at[0] = p.x;
        cached.at[1] = p.y;
        cached.at[2] = p.z;
        cached.scale = qScale;
        std::copy(bound, bound + kWidth, cached.bound);
      }
    } else {
      slotBounds(node, q, qScale, bound);
    }
    // The children that can still hold the best, pushed in order of falling bound, so that
    // the smallest is on top.
    const std::size_t bottom = top;
    for (uint32_t s = 0; s < node.children; ++s) {
      if (!(bound[s] <= bestScore)) continue;
      std::size_t k = top++;
      for (; k > bottom && stack[k - 1].bound < bound[s]; --k) stack[k] = stack[k - 1];
      stack[k] = {bound[s], node.child[s], node.count[s]};
    }
  }
  if (best == kNone) return std::nullopt;
  return best;
}

std::optional<Vec3> CentroidIndex::nearest(Vec3 p) const {
  const std::optional<uint32_t> e = nearestEntry(p, lastEntry);
  if (!e) return std::nullopt;
  lastEntry = *e;
  const double* c = entries_[*e].centroid;
  return Vec3{c[0] - p.x, c[1] - p.y, c[2] - p.z};
}

}  // namespace veskel
