/*
 * Checks triangle centroids, plane feet and scores, and whether a triangle has a plane, on small
 * hand-made triangles. Results are compared with exact equality, not a tolerance, so a change in
 * rounding can fail a test even where the geometry is right. Two tests first assert that their
 * numbers tell two formulas apart, and only then compare the result.
 */
#include "index/triangle_score.h"

#include <gtest/gtest.h>

#include "support/triangle_list.h"

namespace veskel {
namespace {

using test::triangle;

TEST(TriangleCentroid, SumsTimesTheDoubleNearestAThird) {
  EXPECT_EQ(triangleCentroid(triangle({2, 0, -4}, {3, 1, -4}, {4, -1, -4})), (Vec3{3, 0, -4}));
  // A sum of 5 tells the product from a quotient by 3.
  ASSERT_NE(5.0 / 3.0, 5.0 * (1.0 / 3.0));
  EXPECT_EQ(triangleCentroid(triangle({5, 0, 0}, {0, 0, 1}, {0, 1, 0})).x, 5.0 * (1.0 / 3.0));
}

TEST(TriangleHasPlane, CornersOnOneLineHaveNone) {
  // Small integer corners keep the edge products exact: edges (1, 2, 3) and (2, 4, 6) have a cross
  // product of exactly zero.
  const struct {
    const char* name;
    TargetTriangle t;
    bool plane;
  } cases[] = {
      {"proper triangle", triangle({0, 0, 0}, {3, 0, 0}, {0, 3, 0}), true},
      {"upright triangle", triangle({0, 0, 0}, {0, 0, 3}, {0, 3, 0}), true},
      {"corners on one line", triangle({0, 0, 0}, {1, 2, 3}, {2, 4, 6}), false},
      {"two corners coincide", triangle({1, 1, 1}, {1, 1, 1}, {2, 0, 5}), false},
      {"all corners coincide", triangle({1, 2, 3}, {1, 2, 3}, {1, 2, 3}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(triangleHasPlane(c.t), c.plane);
  }
}

// The centroid is (1, 1, 0). A height of 5 above it scores 5, while an offset of 3 within the
// plane scores 6.
TEST(PlaneFoot, FootAndScore) {
  const TargetTriangle t = triangle({0, 0, 0}, {3, 0, 0}, {0, 3, 0});
  const struct {
    const char* name;
    Vec3 p;
    Vec3 foot;
    double score;
  } cases[] = {
      {"straight above the centroid", {1, 1, 5}, {1, 1, 0}, 5.0},
      {"in the plane", {4, 1, 0}, {4, 1, 0}, 6.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(planeFoot(c.p, t), c.foot);
    EXPECT_EQ(triangleScore(c.p, t), c.score);
  }
}

TEST(PlaneFoot, SumsTheTermsInTheWrittenOrder) {
  // Numbers for which summing the terms as (u, v, w) rounds differently from (u, w, v).
  const TargetTriangle t{{2.4, 0.8, -2.8}, {-1.1, -1.7, 0.7}, {-1.4, 0.8, 1.3}};
  const Vec3 p{-2.0, -0.3, 1.0};
  const double e1u = t.u[1] - t.u[0], e1v = t.v[1] - t.v[0], e1w = t.w[1] - t.w[0];
  const double e2u = t.u[2] - t.u[0], e2v = t.v[2] - t.v[0], e2w = t.w[2] - t.w[0];
  const double nu = e1v * e2w - e1w * e2v;
  const double nv = e1w * e2u - e1u * e2w;
  const double nw = e1u * e2v - e1v * e2u;
  // The normal is not unit length; dividing by its squared length makes the quotient times the
  // normal the step from p to the foot.
  const double d = nu * nu + nv * nv + nw * nw;
  const double written = ((t.u[0] - p.x) * nu + (t.w[0] - p.z) * nw + (t.v[0] - p.y) * nv) / d;
  const double natural = ((t.u[0] - p.x) * nu + (t.v[0] - p.y) * nv + (t.w[0] - p.z) * nw) / d;
  ASSERT_NE(written, natural);
  EXPECT_EQ(planeFoot(p, t), (Vec3{p.x + written * nu, p.y + written * nv, p.z + written * nw}));
}

}  // namespace
}  // namespace veskel
