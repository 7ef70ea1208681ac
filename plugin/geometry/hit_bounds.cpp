#include "geometry/hit_bounds.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <iterator>

#include "geometry/exact_expansion.h"
#include "geometry/rounding_margins.h"
#include "geometry/triangle_hit.h"

namespace veskel {

// The bounds, with u = 2^-53 the unit roundoff and gamma(n) = n u / (1 - n u) the bound on n
// successive roundings. Corners c_k = (u_k, v_k, w_k) are sorted by ascending u; S is the
// largest magnitude among the nine corner coordinates and (pu, pv).
//
// 1. aboveLine(x, y, x1, y1, x2, y2). Its slope carries three roundings (two differences and
//    the quotient), the product two more, the sum one, so its value is off the line's true v
//    at x by at most gamma(6) |s (x - x1)| + u |y1| < 7u |s (x - x1)| + u |y1|, plus 2^-1073
//    where products underflow. A corner farther than that from the line through the other two,
//    measured along v, is put on its true side; one within it may not be.
// 2. Edge-on. For the edge (i, j), u_i < u_j, and the corner k opposite it, that distance is
//    |A| / (u_j - u_i), A twice the signed area of the triangle, so the corner is told from
//    the edge exactly when |A| > T_k = 7u |v_j - v_i| |u_k - u_i| + u |v_i| (u_j - u_i) (+ the
//    underflow term). edgeOnInUv works out T = max over the non-vertical edges of T_k from
//    the stored doubles with 8u and 2u in place of 7u and u, which covers the rounding of T's
//    own five operations, so that its T is at least the true one; the triangle is edge-on when
//    |A| <= T. A in floating point is off by at most 4u (|t1| + |t2|) (its two products t1,
//    t2 and three roundings each, Shewchuk's orient2d bound); where that cannot settle the
//    comparison, A is computed exactly. Vertical edges are tested exactly by insideTriangle
//    and need no bound. An exactly collinear triangle has A = 0 <= T.
// 3. Position. Where the side tests are sound, a position they accept lies within the bound of
//    1. of the correct side of every edge line, but near a sharp corner the region those bands
//    leave open reaches farther, so checkedHeight checks the position itself: the signs of its
//    three orientations against the triangle's, by the same filter and exact fallback, tell
//    whether it lies in the closed triangle. If it does not, it must lie within
//    D = 2^-44 S of the nearest edge segment; the distance is computed with an error below
//    2^-47 S. So an accepted position lies within 2^-43 S of the closed triangle, and every
//    position in it is kept: the edge rule and the ties stay those of insideTriangle.
// 4. Height. The reference is the plane's w at the position when it lies in the triangle,
//    else the w of the nearest point of the edge segment of 3. It is computed from the
//    normal N = (c1 - c0) x (c2 - c0), w = w0 - (N_u (pu - u0) + N_v (pv - v0)) / N_w, in
//    floating point with its error bounded alongside (each product of differences carries at
//    most four roundings, the numerator eight); where that bound exceeds H / 4, H = 2^-44 S,
//    numerator and denominator are computed exactly and rounded once each, which puts the
//    height within 11u S of the plane, because inside the triangle the plane's w lies between
//    the corners' w. heightAt's result is kept when it lies within H / 2 of the reference,
//    hence within 3/4 H of the plane; otherwise the reference is the height.
// So every accepted hit lies within 2^-43 S of its triangle, in the frame's coordinates. The
// exact fallbacks need inputs in inExactRange; coordinates whose magnitude S lies outside
// [2^-200, 2^200] are first scaled by a power of two, exactly. Where an exact decision is
// needed but a coordinate lies outside the range, the triangle is taken as edge-on, and the
// position as off the triangle, so a result is never claimed that was not shown.
//
// hitHeightOnePass makes both checks in one pass where no scaling is needed (S, and the
// corners' largest (u, v) magnitude, in [2^-200, 2^200]) and every decision falls to a filter:
// it forms the same values by the same operations (A of 2. is the winding's determinant of 3.
// and N_w of 4.), so the bounds above are those it rests on; everything else it leaves to the
// two checks in turn. The values that depend on the corners alone (the edge-on decision, the
// winding, N and its error terms: partsOf) may be formed once for a triangle that many
// positions are tested against (PreparedTriangle); they are the same values either way.

namespace {

constexpr double kUnit = kDoubleRoundoff;
// Absolute slack for products that underflow: far above the few 2^-1075 they can lose.
constexpr double kUnderflow = kUnderflowMargin;
// The threshold's own absolute term: 2^-1073 (u_j - u_i) with |u| <= 2^200.
constexpr double kThresholdUnderflow = 0x1p-870;
constexpr double kScaledRangeLow = 0x1p-200;
constexpr double kScaledRangeHigh = 0x1p200;
// D and H of the derivation, relative to S.
constexpr double kOffTriangle = 0x1p-44;

enum class Side { Negative, Zero, Positive, Unknown };

Side sideOf(int sign) {
  return sign > 0 ? Side::Positive : (sign < 0 ? Side::Negative : Side::Zero);
}

bool allInExactRange(std::initializer_list<double> values) {
  return std::all_of(values.begin(), values.end(), [](double x) { return inExactRange(x); });
}

// The sign of (b - a) x (c - a): a filter, then exact arithmetic, else Unknown.
Side orientation(double au, double av, double bu, double bv, double cu, double cv) {
  const double left = (bu - au) * (cv - av);
  const double right = (bv - av) * (cu - au);
  const double det = left - right;
  const double error = 4.0 * kUnit * (std::fabs(left) + std::fabs(right)) + kUnderflow;
  if (det > 2.0 * error) return Side::Positive;
  if (det < -2.0 * error) return Side::Negative;
  if (!allInExactRange({au, av, bu, bv, cu, cv})) return Side::Unknown;
  const Expansion exact = Expansion::difference(bu, au) * Expansion::difference(cv, av) -
                          Expansion::difference(bv, av) * Expansion::difference(cu, au);
  return exact.valid() ? sideOf(exact.sign()) : Side::Unknown;
}

double largestMagnitude(std::initializer_list<double> values) {
  double largest = 0.0;
  for (double x : values) largest = std::max(largest, std::fabs(x));
  return largest;
}

// The power of two that brings S into [2^-200, 2^200], as an exponent (0: none needed).
int scaleExponent(double largest) {
  if (largest == 0.0 || (largest >= kScaledRangeLow && largest <= kScaledRangeHigh)) return 0;
  return std::ilogb(largest);
}

bool edgeOnScaled(const double u[3], const double v[3]) {
  // T of the derivation: over the edges whose side tests use aboveLine.
  constexpr int kEdges[3][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}};
  double threshold = 0.0;
  bool anySloped = false;
  for (const auto& e : kEdges) {
    const int i = e[0];
    const int j = e[1];
    const int k = e[2];
    if (u[i] == u[j]) continue;
    anySloped = true;
    const double tk = 8.0 * kUnit * std::fabs(v[j] - v[i]) * std::fabs(u[k] - u[i]) +
                      2.0 * kUnit * std::fabs(v[i]) * (u[j] - u[i]) + kThresholdUnderflow;
    threshold = std::max(threshold, tk);
  }
  if (!anySloped) return true;  // one u for all three corners

  const double t1 = (u[1] - u[0]) * (v[2] - v[0]);
  const double t2 = (v[1] - v[0]) * (u[2] - u[0]);
  const double area = std::fabs(t1 - t2);
  const double error = 4.0 * kUnit * (std::fabs(t1) + std::fabs(t2)) + kUnderflow;
  // The factors of two leave room for the rounding of these comparisons' own sums.
  if (area > 2.0 * (threshold + error)) return false;
  if (area < 0.5 * (threshold - error)) return true;
  if (!allInExactRange({u[0], v[0], u[1], v[1], u[2], v[2]})) return true;
  Expansion exact = Expansion::difference(u[1], u[0]) * Expansion::difference(v[2], v[0]) -
                    Expansion::difference(v[1], v[0]) * Expansion::difference(u[2], u[0]);
  if (!exact.valid()) return true;
  if (exact.sign() < 0) exact = exact.negated();
  return (exact - Expansion(threshold)).sign() <= 0;
}

// The plane's w at a position in the closed triangle, within H / 4 of the true one; nothing
// when that cannot be shown.
std::optional<double> planeHeight(
    double pu, double pv, const double u[3], const double v[3], const double w[3], double bound) {
  const double e1u = u[1] - u[0], e1v = v[1] - v[0], e1w = w[1] - w[0];
  const double e2u = u[2] - u[0], e2v = v[2] - v[0], e2w = w[2] - w[0];
  const double du = pu - u[0];
  const double dv = pv - v[0];
  const double nu = e1v * e2w - e1w * e2v;
  const double nv = e1w * e2u - e1u * e2w;
  const double nw = e1u * e2v - e1v * e2u;
  const double absNu = std::fabs(e1v * e2w) + std::fabs(e1w * e2v);
  const double absNv = std::fabs(e1w * e2u) + std::fabs(e1u * e2w);
  const double absNw = std::fabs(e1u * e2v) + std::fabs(e1v * e2u);
  const double numeratorError =
      8.0 * kUnit * (absNu * std::fabs(du) + absNv * std::fabs(dv)) + kUnderflow;
  const double denominatorError = 4.0 * kUnit * absNw + kUnderflow;
  if (std::fabs(nw) > 2.0 * denominatorError) {
    const double x = (nu * du + nv * dv) / nw;
    const double h = w[0] - x;
    // Twice the first-order bound: room for the second-order terms and this sum's rounding.
    const double error = 2.0 * ((numeratorError + std::fabs(x) * denominatorError) /
                                    (std::fabs(nw) - denominatorError) +
                                kUnit * std::fabs(x) + kUnit * std::fabs(h));
    if (error <= bound / 4.0) return h;
  }
  if (!allInExactRange({pu, pv, u[0], v[0], w[0], u[1], v[1], w[1], u[2], v[2], w[2]})) {
    return std::nullopt;
  }
  const Expansion xu1 = Expansion::difference(u[1], u[0]);
  const Expansion xv1 = Expansion::difference(v[1], v[0]);
  const Expansion xw1 = Expansion::difference(w[1], w[0]);
  const Expansion xu2 = Expansion::difference(u[2], u[0]);
  const Expansion xv2 = Expansion::difference(v[2], v[0]);
  const Expansion xw2 = Expansion::difference(w[2], w[0]);
  const Expansion exactNu = xv1 * xw2 - xw1 * xv2;
  const Expansion exactNv = xw1 * xu2 - xu1 * xw2;
  const Expansion exactNw = xu1 * xv2 - xv1 * xu2;
  const Expansion numerator =
      exactNu * Expansion::difference(pu, u[0]) + exactNv * Expansion::difference(pv, v[0]);
  if (!numerator.valid() || !exactNw.valid() || exactNw.sign() == 0) return std::nullopt;
  return w[0] - numerator.approximate() / exactNw.approximate();
}

// The nearest point of the triangle's outline to (pu, pv): its distance, and the w there
// along the edge.
struct OutlinePoint {
  double distance;
  double w;
};

OutlinePoint nearestOnOutline(
    double pu, double pv, const double u[3], const double v[3], const double w[3]) {
  constexpr int kEdges[3][2] = {{0, 1}, {1, 2}, {2, 0}};
  double best = INFINITY;
  double bestW = 0.0;
  for (const auto& e : kEdges) {
    const int i = e[0];
    const int j = e[1];
    const double eu = u[j] - u[i];
    const double ev = v[j] - v[i];
    const double au = pu - u[i];
    const double av = pv - v[i];
    const double length2 = eu * eu + ev * ev;
    double t = length2 > 0.0 ? (au * eu + av * ev) / length2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    const double ru = au - t * eu;
    const double rv = av - t * ev;
    const double distance2 = ru * ru + rv * rv;
    if (distance2 < best) {
      best = distance2;
      bestW = w[i] + t * (w[j] - w[i]);
    }
  }
  return {std::sqrt(best), bestW};
}

std::optional<double> checkedScaled(
    double pu, double pv, const double u[3], const double v[3], const double w[3], double written) {
  const double s = largestMagnitude({pu, pv, u[0], u[1], u[2], v[0], v[1], v[2], w[0], w[1], w[2]});
  const double bound = kOffTriangle * s;

  const Side winding = orientation(u[0], v[0], u[1], v[1], u[2], v[2]);
  if (winding == Side::Zero || winding == Side::Unknown) return std::nullopt;
  const Side sides[3] = {orientation(u[0], v[0], u[1], v[1], pu, pv),
                         orientation(u[1], v[1], u[2], v[2], pu, pv),
                         orientation(u[2], v[2], u[0], v[0], pu, pv)};
  const bool inside = std::all_of(std::begin(sides), std::end(sides),
                                  [&](Side s) { return s == winding || s == Side::Zero; });
  std::optional<double> reference;
  if (inside) {
    reference = planeHeight(pu, pv, u, v, w, bound);
  } else {
    // Outside, or too close to an edge to tell without the exact range: it must lie within
    // the bound of the outline, and takes the height there.
    const OutlinePoint nearest = nearestOnOutline(pu, pv, u, v, w);
    if (!(nearest.distance <= bound)) return std::nullopt;
    reference = nearest.w;
  }
  if (!reference) return std::nullopt;
  if (std::isfinite(written) && std::fabs(written - *reference) <= bound / 2.0) return written;
  return reference;
}

// The filter of orientation alone, from its two products: the sign where it settles it, else
// Unknown (left to the exact arithmetic of orientation).
Side filteredSide(double left, double right) {
  const double det = left - right;
  const double error = 4.0 * kUnit * (std::fabs(left) + std::fabs(right)) + kUnderflow;
  if (det > 2.0 * error) return Side::Positive;
  if (det < -2.0 * error) return Side::Negative;
  return Side::Unknown;
}

// The position's part of edgeOnInUv and checkedHeight in one pass, for coordinates that need
// no scaling and decisions that the filters settle, after the corners' part (partsOf):
// the same operations on the same values as the two in turn (the area of the edge-on test is
// the winding's determinant and the plane's N_w; the corner differences are formed once), so
// the same results. `written` gives heightAt's result. Nothing is claimed beyond that:
// Unsettled where the two must run in turn.
// planeHeight's normal N but N_w (the winding's determinant), and the bounds of its products.
struct PlaneParts {
  double nu, nv, absNu, absNv;
};

[[gnu::always_inline]] inline PlaneParts planeOf(const double u[3],
                                                 const double v[3],
                                                 const double w[3]) {
  const double e1u = u[1] - u[0], e1v = v[1] - v[0], e1w = w[1] - w[0];
  const double e2u = u[2] - u[0], e2v = v[2] - v[0], e2w = w[2] - w[0];
  return {e1v * e2w - e1w * e2v, e1w * e2u - e1u * e2w, std::fabs(e1v * e2w) + std::fabs(e1w * e2v),
          std::fabs(e1w * e2u) + std::fabs(e1u * e2w)};
}

// kPlaneGiven: the parts hold the plane's too; else they are formed here, once the position's
// side tests have passed, which a search on the corners alone mostly reaches only for its hit.
template <bool kPlaneGiven, typename Written>
HitPass onePassOfPosition(double pu,
                          double pv,
                          const double u[3],
                          const double v[3],
                          const double w[3],
                          const OnePassParts& parts,
                          Written written,
                          double& height) {
  // Where no scaling is needed, all eleven values finite: a position of magnitude at most 2^200
  // (a NaN is not) keeps S, the largest of the eleven, at most 2^200 too.
  if (!parts.covered || !(std::fabs(pu) <= kScaledRangeHigh && std::fabs(pv) <= kScaledRangeHigh)) {
    return HitPass::Unsettled;
  }
  if (parts.edge != HitPass::Hit) return parts.edge;

  // checkedScaled. Not edge-on by the filter means |t1 - t2| > 2 error: the winding's own
  // filter settles it, and planeHeight's N_w is that determinant.
  const double s = std::max({parts.largest, std::fabs(pu), std::fabs(pv)});
  const double bound = kOffTriangle * s;
  const double du = pu - u[0];
  const double dv = pv - v[0];
  const Side winding = sideOf(parts.winding);
  if (parts.winding == 0 || filteredSide((u[1] - u[0]) * dv, (v[1] - v[0]) * du) != winding ||
      filteredSide((u[2] - u[1]) * (pv - v[1]), (v[2] - v[1]) * (pu - u[1])) != winding ||
      filteredSide((u[0] - u[2]) * (pv - v[2]), (v[0] - v[2]) * (pu - u[2])) != winding) {
    return HitPass::Unsettled;  // outside, or too close to an edge for the filter
  }
  // planeHeight's floating-point form.
  const PlaneParts plane =
      kPlaneGiven ? PlaneParts{parts.nu, parts.nv, parts.absNu, parts.absNv} : planeOf(u, v, w);
  const double numeratorError =
      8.0 * kUnit * (plane.absNu * std::fabs(du) + plane.absNv * std::fabs(dv)) + kUnderflow;
  const double x = (plane.nu * du + plane.nv * dv) / parts.nw;
  const double h = w[0] - x;
  const double heightError = 2.0 * ((numeratorError + std::fabs(x) * parts.error) / parts.margin +
                                    kUnit * std::fabs(x) + kUnit * std::fabs(h));
  if (!(heightError <= bound / 4.0)) return HitPass::Unsettled;
  const double heightAtResult = written();
  height = std::isfinite(heightAtResult) && std::fabs(heightAtResult - h) <= bound / 2.0
               ? heightAtResult
               : h;
  return HitPass::Hit;
}

}  // namespace

bool edgeOnInUv(const double u[3], const double v[3]) {
  const int e = scaleExponent(largestMagnitude({u[0], u[1], u[2], v[0], v[1], v[2]}));
  if (e == 0) return edgeOnScaled(u, v);
  double su[3];
  double sv[3];
  for (int i = 0; i < 3; ++i) {
    su[i] = std::ldexp(u[i], -e);
    sv[i] = std::ldexp(v[i], -e);
  }
  return edgeOnScaled(su, sv);
}

std::optional<double> checkedHeight(
    double pu, double pv, const double u[3], const double v[3], const double w[3]) {
  const double written = heightAt(pu, pv, u, v, w);
  const double s = largestMagnitude({pu, pv, u[0], u[1], u[2], v[0], v[1], v[2], w[0], w[1], w[2]});
  if (!std::isfinite(s)) return std::nullopt;
  const int e = scaleExponent(s);
  if (e == 0) return checkedScaled(pu, pv, u, v, w, written);
  double su[3];
  double sv[3];
  double sw[3];
  for (int i = 0; i < 3; ++i) {
    su[i] = std::ldexp(u[i], -e);
    sv[i] = std::ldexp(v[i], -e);
    sw[i] = std::ldexp(w[i], -e);
  }
  const std::optional<double> h =
      checkedScaled(std::ldexp(pu, -e), std::ldexp(pv, -e), su, sv, sw, std::ldexp(written, -e));
  if (!h) return std::nullopt;
  return std::ldexp(*h, e);
}

namespace {

// The corners' parts, written into the one pass on a triangle's corners as it was before the parts
// were kept apart: a call that returns them through memory costs more than they do.
[[gnu::always_inline]] inline OnePassParts partsOf(const double u[3],
                                                   const double v[3],
                                                   const double w[3],
                                                   bool withPlane) {
  OnePassParts parts{};
  // The largest magnitudes of the corners' (u, v) and of all nine (the largest of finite values
  // does not depend on their order), and whether all are finite.
  double uvLargest = std::max(std::fabs(u[0]), std::fabs(v[0]));
  for (int i = 1; i < 3; ++i) uvLargest = std::max({uvLargest, std::fabs(u[i]), std::fabs(v[i])});
  parts.largest = std::max({uvLargest, std::fabs(w[0]), std::fabs(w[1]), std::fabs(w[2])});
  const double sum = u[0] + u[1] + u[2] + v[0] + v[1] + v[2] + w[0] + w[1] + w[2];
  parts.covered =
      uvLargest >= kScaledRangeLow && parts.largest <= kScaledRangeHigh && std::isfinite(sum);
  if (!parts.covered) return parts;

  const double e1u = u[1] - u[0], e1v = v[1] - v[0];
  const double e2u = u[2] - u[0], e2v = v[2] - v[0];
  const double e3u = u[2] - u[1], e3v = v[2] - v[1];
  // edgeOnScaled: the threshold over the sloped edges (0, 1), (0, 2), (1, 2), each with its
  // opposite corner.
  double threshold = 0.0;
  if (u[0] != u[1]) {
    threshold = std::max(threshold, 8.0 * kUnit * std::fabs(e1v) * std::fabs(e2u) +
                                        2.0 * kUnit * std::fabs(v[0]) * e1u + kThresholdUnderflow);
  }
  if (u[0] != u[2]) {
    threshold = std::max(threshold, 8.0 * kUnit * std::fabs(e2v) * std::fabs(e1u) +
                                        2.0 * kUnit * std::fabs(v[0]) * e2u + kThresholdUnderflow);
  }
  if (u[1] != u[2]) {
    threshold = std::max(threshold, 8.0 * kUnit * std::fabs(e3v) * std::fabs(e1u) +
                                        2.0 * kUnit * std::fabs(v[1]) * e3u + kThresholdUnderflow);
  }
  if (u[0] == u[1] && u[0] == u[2]) {
    parts.edge = HitPass::NoHit;  // one u for all three corners: edge-on
    return parts;
  }
  const double t1 = e1u * e2v;
  const double t2 = e1v * e2u;
  const double area = std::fabs(t1 - t2);
  parts.error = 4.0 * kUnit * (std::fabs(t1) + std::fabs(t2)) + kUnderflow;
  if (!(area > 2.0 * (threshold + parts.error))) {
    parts.edge = area < 0.5 * (threshold - parts.error) ? HitPass::NoHit : HitPass::Unsettled;
    return parts;
  }
  parts.edge = HitPass::Hit;
  const Side winding = filteredSide(t1, t2);
  parts.winding = winding == Side::Positive ? 1 : (winding == Side::Negative ? -1 : 0);
  parts.nw = t1 - t2;
  parts.margin = std::fabs(parts.nw) - parts.error;
  if (withPlane) {
    const PlaneParts plane = planeOf(u, v, w);
    parts.nu = plane.nu;
    parts.nv = plane.nv;
    parts.absNu = plane.absNu;
    parts.absNv = plane.absNv;
  }
  return parts;
}

}  // namespace

HitPass hitHeightOnePass(double pu,
                         double pv,
                         const double u[3],
                         const double v[3],
                         const double w[3],
                         double& outHeight) {
  return onePassOfPosition<false>(
      pu, pv, u, v, w, partsOf(u, v, w, /*withPlane=*/false),
      [&] { return heightAt(pu, pv, u, v, w); }, outHeight);
}

// Three cache lines: the quick tests read the corners in the first two.
static_assert(sizeof(PreparedTriangle) == 192);

PreparedTriangle prepareTriangle(const double u[3], const double v[3], const double w[3]) {
  PreparedTriangle t;
  for (int i = 0; i < 3; ++i) {
    t.u[i] = u[i];
    t.v[i] = v[i];
    t.w[i] = w[i];
  }
  t.lines = triangleLines(u, v, w);
  t.parts = partsOf(u, v, w, /*withPlane=*/true);
  return t;
}

HitPass hitHeightOnePass(double pu, double pv, const PreparedTriangle& t, double& outHeight) {
  return onePassOfPosition<true>(
      pu, pv, t.u, t.v, t.w, t.parts, [&] { return heightAt(pu, pv, t.u, t.v, t.w, t.lines); },
      outHeight);
}

}  // namespace veskel
