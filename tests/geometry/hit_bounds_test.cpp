#include "geometry/hit_bounds.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>

#include "geometry/corner_sort.h"
#include "geometry/triangle_hit.h"
#include "support/random.h"

namespace veskel {
namespace {

// The plane's w at (pu, pv) in long double, as the yardstick of the heights below.
long double planeAt(double pu, double pv, const double u[3], const double v[3], const double w[3]) {
  const long double e1u = (long double)u[1] - u[0], e1v = (long double)v[1] - v[0],
                    e1w = (long double)w[1] - w[0];
  const long double e2u = (long double)u[2] - u[0], e2v = (long double)v[2] - v[0],
                    e2w = (long double)w[2] - w[0];
  const long double nu = e1v * e2w - e1w * e2v;
  const long double nv = e1w * e2u - e1u * e2w;
  const long double nw = e1u * e2v - e1v * e2u;
  return w[0] - (nu * ((long double)pu - u[0]) + nv * ((long double)pv - v[0])) / nw;
}

TEST(EdgeOnInUv, CornersTheSideTestsCannotTellFromAnEdge) {
  const struct {
    const char* name;
    double u[3], v[3];
    bool edgeOn;
  } cases[] = {
      {"proper triangle", {0, 0, 2}, {0, 2, 0}, false},
      {"one v", {0, 1, 2}, {1, 1, 1}, true},
      {"one u", {1, 1, 1}, {0, 1, 2}, true},
      {"on one slanted line", {0, 1, 3}, {0, 1, 3}, true},
      {"corners 1 and 2 coincide", {0, 1, 1}, {0, 3, 3}, true},
      // A corner one ulp off a slanted line: aboveLine's rounding is larger than that.
      {"one ulp off a slanted line", {0, 1, 3}, {0, 0x1.0000000000001p0, 3}, true},
      {"2^-40 off a slanted line", {0, 1, 3}, {0, 1 + 0x1p-40, 3}, false},
      // A horizontal base makes aboveLine exact, so even a corner 1e-100 above it is told
      // apart: thin is not edge-on.
      {"1e-100 above a horizontal base", {0, 0.5, 1}, {0, 1e-100, 0}, false},
      // The turned corners of a cylinder's cap seen from a point in the cap's own plane (Pipe,
      // axis y), and of a wall parallel to the line (Flat, axis y).
      {"cap containing the line",
       {0.091651238543376159, 0.091651238543376229, 0.11336032156134315},
       {-0.35172825875623509, -0.35172825875623509, -0.3525948832520458},
       true},
      {"wall parallel to the line",
       {0.039601532097164549, 0.43453092017326833, 0.44032909497999018},
       {-0.40211831587731767, -0.81674743487624624, -0.82283483223004761},
       true},
      {"far from the origin, same shape",
       {1e12, 1e12 + 1, 1e12 + 2},
       {5e11, 5e11 + 0.75, 5e11},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(edgeOnInUv(c.u, c.v), c.edgeOn);
  }
}

TEST(EdgeOnInUv, ScaledCoordinatesKeepTheAnswer) {
  // Powers of two outside the directly covered range scale exactly, so the answer is that of
  // the same shape near 1.
  const double u[3] = {0, 1, 3};
  const double thin[3] = {0, 1 + 0x1p-40, 3};
  const double ulp[3] = {0, 0x1.0000000000001p0, 3};
  for (int e : {-600, -250, 250, 900}) {
    SCOPED_TRACE(e);
    double su[3], st[3], sl[3];
    for (int i = 0; i < 3; ++i) {
      su[i] = std::ldexp(u[i], e);
      st[i] = std::ldexp(thin[i], e);
      sl[i] = std::ldexp(ulp[i], e);
    }
    EXPECT_FALSE(edgeOnInUv(su, st));
    EXPECT_TRUE(edgeOnInUv(su, sl));
  }
}

TEST(CheckedHeight, KeepsTheWrittenHeightWhereItIsRight) {
  // Positions over an uneven triangle, its corners included: the written height stands, bit
  // for bit.
  const double u[3] = {-1.0, 0.25, 3.0};
  const double v[3] = {0.5, 2.0, -1.5};
  double w[3];
  for (int i = 0; i < 3; ++i) w[i] = 3.0 - u[i] + 2.0 * v[i];
  int tried = 0;
  for (double a = 0.0; a <= 1.0; a += 0.125) {
    for (double b = 0.0; a + b <= 1.0; b += 0.125) {
      const double pu = u[0] + a * (u[1] - u[0]) + b * (u[2] - u[0]);
      const double pv = v[0] + a * (v[1] - v[0]) + b * (v[2] - v[0]);
      if (!insideTriangle(pu, pv, u, v)) continue;
      SCOPED_TRACE(testing::Message() << "(" << pu << ", " << pv << ")");
      const std::optional<double> h = checkedHeight(pu, pv, u, v, w);
      ASSERT_TRUE(h.has_value());
      EXPECT_EQ(*h, heightAt(pu, pv, u, v, w));
      ++tried;
    }
  }
  EXPECT_GT(tried, 20);
}

TEST(CheckedHeight, MendsTheHeightWhereEdgeOneTwoIsNearlyVertical) {
  const struct {
    const char* name;
    double pu, pv;
    double u[3], v[3], w[3];
  } cases[] = {
      // A UV sphere's triangle seen from its centre (Ball): corners 1 and 2 one ulp apart in
      // u, the written height 0.0023 off the plane.
      {"sphere triangle from the centre",
       1.3877787807814457e-17,
       4.163336342344337e-17,
       {-0.054990521090860556, 0.10215848015149613, 0.10215848015149614},
       {0.026049612036758985, -0.26532207852960676, 0.024334415705702869},
       {-0.89984377592787224, -0.85591424824634543, -0.89576383155307138}},
      {"edge 1-2 one ulp off vertical",
       0.75,
       0.1,
       {0.0, 1.0, 0x1.0000000000001p0},
       {0.0, 1.0, -1.0},
       {0.0, 3.0, -7.0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(insideTriangle(c.pu, c.pv, c.u, c.v));
    ASSERT_FALSE(edgeOnInUv(c.u, c.v));
    const std::optional<double> h = checkedHeight(c.pu, c.pv, c.u, c.v, c.w);
    ASSERT_TRUE(h.has_value());
    const long double plane = planeAt(c.pu, c.pv, c.u, c.v, c.w);
    EXPECT_LE(std::fabs((long double)*h - plane), 1e-15L)
        << "written " << heightAt(c.pu, c.pv, c.u, c.v, c.w);
  }
}

TEST(CheckedHeight, PositionsOnTheOutlineLandAndFarOnesDoNot) {
  // Corners (0, 0, 1), (0, 2, 3), (2, 0, 5), plane w = 1 + 2u + v.
  const double u[3] = {0, 0, 2};
  const double v[3] = {0, 2, 0};
  const double w[3] = {1, 3, 5};
  const struct {
    const char* name;
    double pu, pv;
    std::optional<double> height;
  } cases[] = {
      {"on the lower edge", 1.0, 0.0, 3.0},
      {"a corner", 2.0, 0.0, 5.0},
      {"a hair below the lower edge", 1.0, -0x1p-60, 3.0},
      {"well below the lower edge", 1.0, -1e-6, std::nullopt},
      {"beyond the upper edge", 1.5, 1.0, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<double> h = checkedHeight(c.pu, c.pv, u, v, w);
    ASSERT_EQ(h.has_value(), c.height.has_value());
    if (h) {
      EXPECT_NEAR(*h, *c.height, 1e-15);
    }
  }
}

TEST(CheckedHeight, NonFiniteCoordinatesAreNoHit) {
  const double u[3] = {0, 0, 2};
  const double v[3] = {0, 2, 0};
  const double w[3] = {1, INFINITY, 5};
  EXPECT_FALSE(checkedHeight(0.5, 0.5, u, v, w).has_value());
}

// A seeded triangle for the one pass's tests, corners sorted by ascending u: shapes near 1,
// thin ones with a corner a few ulps off the line through the others, vertical and horizontal
// edges, scales the one pass covers and ones it must leave to the two checks (coordinates
// below 2^-200 or above 2^200, a large w over a tiny (u, v), a non-finite w).
void randomTriangle(test::Random& random, double u[3], double v[3], double w[3], double& scale) {
  const double scales[] = {1.0, 0x1p-190, 0x1p-230, 0x1p190, 0x1p230, 1e-3, 1e12};
  scale = scales[random.below(7)];
  for (int i = 0; i < 3; ++i) {
    u[i] = random.chance(0.3) ? random.eighth(-2, 2) : random.range(-2, 2);
    v[i] = random.chance(0.3) ? random.eighth(-2, 2) : random.range(-2, 2);
    w[i] = random.range(-2, 2);
  }
  switch (random.below(6)) {
    case 0:  // corner 2 a few ulps off the line through corners 0 and 1
      u[2] = u[0] + 2.0 * (u[1] - u[0]);
      v[2] = v[0] + 2.0 * (v[1] - v[0]);
      v[2] = std::bit_cast<double>(std::bit_cast<uint64_t>(v[2]) + uint64_t(random.below(9)));
      break;
    case 1:  // a vertical edge
      u[1] = u[0];
      break;
    case 2:  // a horizontal edge
      v[2] = v[1];
      break;
    case 3:  // a large w over the triangle
      w[random.below(3)] *= 0x1p400;
      break;
    case 4:
      if (random.chance(0.1)) w[random.below(3)] = random.chance(0.5) ? INFINITY : NAN;
      break;
    default:
      break;
  }
  for (int i = 0; i < 3; ++i) {
    u[i] *= scale;
    v[i] *= scale;
    w[i] *= scale;
  }
  sortCornersByU(u, v, w);
}

// Position k of twelve on the triangle: a corner (k < 3), on an edge (k < 6), or inside.
void positionOn(
    test::Random& random, int k, const double u[3], const double v[3], double& pu, double& pv) {
  if (k < 3) {
    pu = u[k];
    pv = v[k];
  } else if (k < 6) {
    const int i = k - 3, j = (k - 2) % 3;
    const double t = random.unit();
    pu = u[i] + t * (u[j] - u[i]);
    pv = v[i] + t * (v[j] - v[i]);
  } else {
    const double a = random.unit(), b = random.unit() * (1.0 - a);
    pu = u[0] + a * (u[1] - u[0]) + b * (u[2] - u[0]);
    pv = v[0] + a * (v[1] - v[0]) + b * (v[2] - v[0]);
  }
}

// The one pass against edgeOnInUv and checkedHeight in turn, bit for bit, wherever it
// settles, over seeded triangles and the positions insideTriangle accepts on them (positions
// on the outline and at the corners among them).
TEST(HitHeightOnePass, GivesWhatEdgeOnAndCheckedHeightGiveInTurn) {
  test::Random random(25);
  const auto expected = [](double pu, double pv, const double* u, const double* v,
                           const double* w) -> std::optional<double> {
    if (edgeOnInUv(u, v)) return std::nullopt;
    return checkedHeight(pu, pv, u, v, w);
  };
  int compared = 0;
  int hits = 0;
  int unsettled = 0;
  for (int trial = 0; trial < 20000; ++trial) {
    double u[3], v[3], w[3], scale;
    randomTriangle(random, u, v, w, scale);
    for (int k = 0; k < 12; ++k) {
      double pu, pv;
      positionOn(random, k, u, v, pu, pv);
      if (!insideTriangle(pu, pv, u, v)) continue;
      const std::optional<double> want = expected(pu, pv, u, v, w);
      double got = 0.0;
      const HitPass pass = hitHeightOnePass(pu, pv, u, v, w, got);
      ++compared;
      if (pass == HitPass::Unsettled) {
        ++unsettled;
        continue;
      }
      ASSERT_EQ(pass == HitPass::Hit, want.has_value())
          << "trial " << trial << " position " << k << " scale " << scale;
      if (want) {
        ASSERT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(*want))
            << "trial " << trial << " position " << k;
        ++hits;
      }
    }
  }
  // Enough of each outcome that the comparison means something.
  EXPECT_GT(compared, 40000);
  EXPECT_GT(hits, 20000);
  EXPECT_GT(compared - hits - unsettled, 2000);
  EXPECT_GT(unsettled, 2000);
}

// A prepared triangle decides and computes exactly as the written tests on its corners:
// insideTriangle, heightAt and the one pass (outcome and height bits), at positions on and
// near the triangles above, a few ulps off their corners and edges (where the side tests' ties
// fall) and beyond the range the one pass covers (u of about 2^201).
TEST(PreparedTriangle, DecidesAndComputesAsTheWrittenTests) {
  test::Random random(2026);
  int inside = 0;
  int outside = 0;
  int hits = 0;
  int unsettled = 0;
  const auto bits = [](double x) { return std::bit_cast<uint64_t>(x); };
  for (int trial = 0; trial < 20000; ++trial) {
    double u[3], v[3], w[3], scale;
    randomTriangle(random, u, v, w, scale);
    const PreparedTriangle t = prepareTriangle(u, v, w);
    for (int k = 0; k < 16; ++k) {
      double pu, pv;
      positionOn(random, k % 12, u, v, pu, pv);
      if (k >= 12) {  // a few ulps off, or far beyond
        pu = k == 15 ? std::ldexp(random.range(-2, 2), 201)
                     : std::bit_cast<double>(bits(pu) + uint64_t(random.below(7)) - 3);
        pv = std::bit_cast<double>(bits(pv) + uint64_t(random.below(7)) - 3);
      }
      SCOPED_TRACE(testing::Message() << "trial " << trial << " position " << k);
      const bool in = insideTriangle(pu, pv, u, v);
      ASSERT_EQ(insideTriangle(pu, pv, t.u, t.v, t.lines), in);
      (in ? inside : outside) += 1;
      // Both are pure: compared wherever the position lies, the search asks only inside.
      ASSERT_EQ(bits(heightAt(pu, pv, t.u, t.v, t.w, t.lines)), bits(heightAt(pu, pv, u, v, w)));
      double want = 0.0;
      double got = 0.0;
      const HitPass pass = hitHeightOnePass(pu, pv, u, v, w, want);
      ASSERT_EQ(hitHeightOnePass(pu, pv, t, got), pass);
      if (pass == HitPass::Hit) {
        ASSERT_EQ(bits(got), bits(want));
        ++hits;
      }
      unsettled += pass == HitPass::Unsettled ? 1 : 0;
    }
  }
  EXPECT_GT(inside, 40000);
  EXPECT_GT(outside, 40000);
  EXPECT_GT(hits, 20000);
  EXPECT_GT(unsettled, 2000);
}

}  // namespace
}  // namespace veskel
