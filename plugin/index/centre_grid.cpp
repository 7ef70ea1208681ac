#include "index/centre_grid.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "geometry/float_bounds.h"
#include "geometry/rounding_margins.h"

namespace veskel {

namespace {

// Why a triangle is listed under the face cell of every direction whose line through the
// centre c meets its line box B grown by the reach r (both real boxes; u = 2^-53):
//
// 1. The box relative to c. Axis m of B grown by r, less c_m, is the real interval
//    [lo_m - c_m - r, hi_m - c_m + r]. The ends computed below subtract c_m and then a margin
//    g_m >= r + 2^-45 (|lo_m| + |hi_m| + |c_m|); the two roundings move an end by at most
//    2u times the magnitudes involved, far less than g_m - r, so the computed [a_m, b_m] holds
//    the real interval, and holds 0 strictly inside whenever the real one holds 0.
// 2. The ratios. A direction d on face k whose line through c meets the grown box has
//    y - c = t d for some y in it and real t. When t = 0 (c in the box), every a_m < 0 < b_m
//    and the ranges below are the whole face. Otherwise y_k - c_k = t d_k is not 0 (d_k is the
//    largest component, and d is not 0), and d_i / d_k = (y_i - c_i) / (y_k - c_k): a quotient
//    n / e with n in [a_i, b_i] and e in [a_k, b_k], e != 0. For e > 0 it lies in
//    [min, max] over e in [max(a_k, 0), b_k], the ends taken at the ends of the intervals
//    (infinite toward e = 0); for e < 0 the same with both intervals negated. Each end is one
//    rounded quotient, then moved outward by 2^-50 of itself and 2^-1000 (underflow); each
//    sense is cut to the face's [-1, 1], and the box of what is left of the two is kept.
// 3. The query. Its place is d_i / d_k rounded, plus 3k rounded; a box's ends are its bounds
//    plus 3k rounded, then rounded outward to floats. Each step is monotone, so an end below
//    the exact ratio stays at most the query's place (and above, at least), and UvGrid lists
//    the box in the query's cell with no margin.
class FaceBoxes final : public UvGrid::Boxes {
 public:
  FaceBoxes(const TriangleRefs& triangles, Vec3 centre, double reach)
      : triangles_(triangles), centre_{centre.x, centre.y, centre.z}, reach_(reach) {}

  std::optional<UvBox> extent() const override { return UvBox{-1.0f, 7.0f, -1.0f, 1.0f}; }
  // A box here is several quotients and roundings: dearer to make twice than to keep.
  bool keepCells() const override { return true; }

  // Item k is the k-th triangle in list order, made from the triangle itself: the grid needs
  // no tree, which is then built only for a line the grid does not serve.
  int boxesOf(std::size_t k, UvBox* out, uint32_t& triangle) const override {
    const LineBox line = lineBoxOf(*triangles_[k]);
    triangle = static_cast<uint32_t>(k);
    double a[3], b[3];
    for (int m = 0; m < 3; ++m) {
      const double lo = line.lo[m], hi = line.hi[m], c = centre_[m];
      const double g = reach_ * (1.0 + kFewStepsMargin) +
                       kCoordinateMargin * (std::fabs(lo) + std::fabs(hi) + std::fabs(c)) +
                       kUnderflowMargin;
      a[m] = (lo - c) - g;
      b[m] = (hi - c) + g;
    }
    // The least and largest magnitudes over each interval: a direction on face k meets the box
    // only where |y_i - c_i| and |y_j - c_j| are at most |y_k - c_k|.
    double least[3], most[3];
    for (int m = 0; m < 3; ++m) {
      least[m] = a[m] > 0.0 ? a[m] : (b[m] < 0.0 ? -b[m] : 0.0);
      most[m] = std::max(-a[m], b[m]);
    }
    int count = 0;
    for (int k = 0; k < 3; ++k) {
      const int i = (k + 1) % 3, j = (k + 2) % 3;
      if (least[i] > most[k] || least[j] > most[k]) continue;
      double loI = INFINITY, hiI = -INFINITY, loJ = INFINITY, hiJ = -INFINITY;
      // e = y_k - c_k in [eLo, eHi], 0 <= eLo < eHi, the numerators signed as e's sense. Each
      // sense is cut to the face before the two are joined: apart, they may lie on either side
      // of it.
      const auto sense = [&](double eLo, double eHi, double sign) {
        double li = INFINITY, hi = -INFINITY, lj = INFINITY, hj = -INFINITY;
        quotients(sign > 0 ? a[i] : -b[i], sign > 0 ? b[i] : -a[i], eLo, eHi, li, hi);
        quotients(sign > 0 ? a[j] : -b[j], sign > 0 ? b[j] : -a[j], eLo, eHi, lj, hj);
        li = std::max(li, -1.0);
        hi = std::min(hi, 1.0);
        lj = std::max(lj, -1.0);
        hj = std::min(hj, 1.0);
        if (!(li <= hi && lj <= hj)) return;
        loI = std::min(loI, li);
        hiI = std::max(hiI, hi);
        loJ = std::min(loJ, lj);
        hiJ = std::max(hiJ, hj);
      };
      if (b[k] > 0.0) sense(std::max(a[k], 0.0), b[k], 1.0);
      if (a[k] < 0.0) sense(std::max(-b[k], 0.0), -a[k], -1.0);
      if (!(loI <= hiI)) continue;
      out[count++] = {floatDown(loI + 3.0 * k), floatUp(hiI + 3.0 * k), floatDown(loJ),
                      floatUp(hiJ)};
    }
    return count;
  }

 private:
  static double down(double x) {
    return std::isfinite(x) ? x - std::fabs(x) * kQuotientMargin - kUnderflowMargin : x;
  }
  static double up(double x) {
    return std::isfinite(x) ? x + std::fabs(x) * kQuotientMargin + kUnderflowMargin : x;
  }

  // [lo, hi] holding n / e for n in [nLo, nHi], e in [eLo, eHi] with e > 0.
  static void quotients(double nLo, double nHi, double eLo, double eHi, double& lo, double& hi) {
    lo = down(nLo >= 0.0 ? nLo / eHi : (eLo > 0.0 ? nLo / eLo : -INFINITY));
    hi = up(nHi >= 0.0 ? (eLo > 0.0 ? nHi / eLo : INFINITY) : nHi / eHi);
  }

  const TriangleRefs& triangles_;
  double centre_[3];
  double reach_;
};

// Cells per triangle of a face: a line through the centre meets the surface on both sides of
// it, so a cell the size of a triangle already proposes a few from each.
constexpr double kTrianglesPerCell = 2.0;
// Near the corners of a face a cell spans a third of the angle it spans at its middle.
constexpr double kMaxRefsPerTriangle = 32.0;
// Past this many, the walk of TriangleBvh tries fewer triangles than the cell proposes.
constexpr std::ptrdiff_t kMaxCandidates = 48;

}  // namespace

CentreGrid::CentreGrid(const TriangleRefs& triangles, Vec3 centre, double reach)
    : centre_(centre), reach_(reach) {
  faces_ = std::make_unique<UvGrid>(triangles.size(), FaceBoxes(triangles, centre, reach),
                                    kTrianglesPerCell, kMaxRefsPerTriangle);
}

bool CentreGrid::lineCandidates(const LineQuery& q, UvGrid::Span& out) const {
  const double d[3] = {q.direction.x, q.direction.y, q.direction.z};
  // The line's distance from the centre, |w x d| / |d| with w = centre - origin, bounded above
  // beyond the rounding of its differences, products and roots (a few u of |w|).
  const double w[3] = {centre_.x - q.origin.x, centre_.y - q.origin.y, centre_.z - q.origin.z};
  const double cx = w[1] * d[2] - w[2] * d[1];
  const double cy = w[2] * d[0] - w[0] * d[2];
  const double cz = w[0] * d[1] - w[1] * d[0];
  const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  if (!(length > 0.0)) return false;
  const double off =
      std::sqrt(cx * cx + cy * cy + cz * cz) / length * (1.0 + kFewStepsMargin) +
      kCoordinateMargin * std::max({std::fabs(w[0]), std::fabs(w[1]), std::fabs(w[2])}) +
      kUnderflowMargin;
  // Lines parallel within `off` of each other: what the query's line meets grown by its pad,
  // the line through the centre meets grown by the pad and `off`.
  if (!(q.pad + off <= reach_ * (1.0 - kFewStepsMargin))) return false;
  int k = 0;
  for (int m = 1; m < 3; ++m) {
    if (std::fabs(d[m]) > std::fabs(d[k])) k = m;
  }
  const UvGrid::Span span =
      faces_->candidates(d[(k + 1) % 3] / d[k] + 3.0 * k, d[(k + 2) % 3] / d[k]);
  if (span.end - span.begin > kMaxCandidates) return false;
  out = span;
  return true;
}

}  // namespace veskel
