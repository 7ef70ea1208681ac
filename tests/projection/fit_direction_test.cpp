/*
 * Checks how a point's centre is built from the normals of its linked guide polygons and pulled
 * toward a triangle's centroid. The tests of nearestCentroid expect the vector from the point to
 * the chosen centroid, or nothing; those of fitCentre expect the point plus the summed normals
 * plus the magnet term, with the direction's sign applied to the whole offset. Both helper structs
 * own their records and hand out raw pointers to them, so they must stay alive and in place while
 * those pointers are used.
 */
#include "projection/fit_direction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <initializer_list>
#include <vector>

#include "geometry/fit_type.h"
#include "index/triangle_score.h"
#include "support/triangle_list.h"

namespace veskel {
namespace {

using test::triangle;

// Triangles listed in the given order; the deque keeps their addresses.
struct TriangleList {
  std::deque<TargetTriangle> store;
  std::vector<const TargetTriangle*> pointers;
  TriangleList(std::initializer_list<TargetTriangle> triangles) {
    for (const TargetTriangle& t : triangles) {
      store.push_back(t);
      pointers.push_back(&store.back());
    }
  }
  // A copied pointer list would still aim at the source's store, so the cases below build their
  // lists in place.
  TriangleList(const TriangleList&) = delete;
  TriangleRefs refs() const { return TriangleRefs(pointers); }
};

// A point record linked to guide polygons with the given stored normals.
struct LinkedPoint {
  // A deque because each link holds the address of a polygon, which later push_backs must not
  // move.
  std::deque<GuidePolygon> polygons;
  std::vector<GuideLink> links;  // together, as the capture makes them
  FitPoint point{};
  LinkedPoint(std::initializer_list<Vec3> normals) {
    for (const Vec3& n : normals) {
      polygons.push_back(GuidePolygon{nullptr, {n.x, n.y, n.z}, 3, nullptr});
      links.push_back(GuideLink{&polygons.back(), 0, false});
    }
    if (!links.empty()) links.back().last = true;
    // Taken only after the loop, since a growing vector moves its links; a point without normals
    // gets null.
    point.links = links.empty() ? nullptr : links.data();
  }
  // A copy's point.links would still lead into the original's vector.
  LinkedPoint(const LinkedPoint&) = delete;
};

TEST(NearestCentroid, ChoosesTheBestScoreAndKeepsTheEarlierOfEqualOnes) {
  const Vec3 p{0, 0, 0};
  // Horizontal triangles centred straight above and below p at distance 5: equal scores.
  const TargetTriangle above = triangle({-1, -1, 5}, {2, -1, 5}, {-1, 2, 5});
  const TargetTriangle below = triangle({-1, -1, -5}, {2, -1, -5}, {-1, 2, -5});
  const TargetTriangle near = triangle({-1, -1, 2}, {2, -1, 2}, {-1, 2, 2});
  // Collinear corners with their centroid at (1, 0, 1), nearer to p than 5 or 2: distance alone
  // would choose it, so the cases with it show that it is skipped.
  const TargetTriangle line = triangle({0, 0, 1}, {1, 0, 1}, {2, 0, 1});
  const struct {
    const char* name;
    TriangleList list;
    Vec3 toCentroid;
  } cases[] = {
      {"one triangle", {above}, {0, 0, 5}},
      {"equal scores, above first", {above, below}, {0, 0, 5}},
      {"equal scores, below first", {below, above}, {0, 0, -5}},
      {"a later strictly better one", {above, below, near}, {0, 0, 2}},
      {"a better one first", {near, above}, {0, 0, 2}},
      {"no plane, first", {line, below}, {0, 0, -5}},
      {"no plane, between", {below, line, above}, {0, 0, -5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<Vec3> m = nearestCentroid(p, c.list.refs());
    // Stops the test here, because reading an empty optional below would be undefined.
    ASSERT_TRUE(m);
    EXPECT_EQ(*m, c.toCentroid);
  }
}

TEST(NearestCentroid, NothingWithoutAChoosableTriangle) {
  EXPECT_FALSE(nearestCentroid({0, 0, 0}, TriangleRefs{}));
  // Two ways to have no plane: corners on one line, and three equal corners.
  const TriangleList lines{triangle({0, 0, 1}, {1, 0, 1}, {2, 0, 1}),
                           triangle({3, 3, 3}, {3, 3, 3}, {3, 3, 3})};
  EXPECT_FALSE(nearestCentroid({0, 0, 0}, lines.refs()));
}

TEST(FitCentre, NormalsMagnetAndDirection) {
  // The centroid is (3, 0, -4), at distance 5 from the origin used as the point.
  const TriangleList single{triangle({2, 0, -4}, {3, 1, -4}, {4, -1, -4})};
  const struct {
    const char* name;
    LinkedPoint point;
    int direction;
    double magnet;
    TriangleRefs triangles;
    Vec3 centre;
  } cases[] = {
      {"two normals, '+'", {{0, 0, -1}, {0, -1, 0}}, kPlus, 0.0, {}, {0, -1, -1}},
      {"two normals, '-'", {{0, 0, -1}, {0, -1, 0}}, kMinus, 0.0, {}, {0, 1, 1}},
      {"no links", {}, kPlus, 0.0, single.refs(), {0, 0, 0}},
      {"no links, magnet on", {}, kPlus, 1.0, single.refs(), {0, 0, 0}},
      {"magnet, '+'", {{0, 0, -1}, {0, 0, -1}}, kPlus, 1.0, single.refs(), {1.2, 0, -3.6}},
      {"magnet, '-'", {{0, 0, -1}, {0, 0, -1}}, kMinus, 1.0, single.refs(), {-1.2, 0, 3.6}},
      {"magnet without triangles", {{0, 0, -1}, {0, 0, -1}}, kPlus, 1.0, {}, {0, 0, -2}},
      {"normals that cancel", {{0, 0, -1}, {0, 0, 1}}, kPlus, 1.0, single.refs(), {0, 0, 0}},
  };
  // For "magnet, '+'" the normals add up to (0, 0, -2), of length 2, so the pull is 2 * (3, 0, -4)
  // / 5 = (1.2, 0, -1.6) and the centre (1.2, 0, -3.6). Normals that cancel have length 0, which
  // removes the pull too.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fitCentre(c.point.point, {0, 0, 0}, c.direction, c.magnet, c.triangles), c.centre);
  }
}

TEST(FitCentre, NegativeMagnetPushesAwayFromTheCentroid) {
  const TriangleList single{triangle({2, 0, -4}, {3, 1, -4}, {4, -1, -4})};
  const LinkedPoint point{{0, 0, -1}, {0, 0, -1}};
  const Vec3 centre = fitCentre(point.point, {0, 0, 0}, kPlus, -1.0, single.refs());
  // The pull is reversed to (-1.2, 0, 1.6), so z is -2 + 1.6; that subtraction leaves a rounding
  // error, hence the tolerance.
  EXPECT_NEAR(centre.x, -1.2, 1e-15);
  EXPECT_EQ(centre.y, 0.0);
  EXPECT_NEAR(centre.z, -0.4, 1e-15);
}

TEST(FitCentre, PointAtTheCentroidLeavesTheMagnetOut) {
  const TriangleList single{triangle({2, 0, -4}, {3, 1, -4}, {4, -1, -4})};
  const LinkedPoint point{{0, 0, -1}};
  // Exactly the centroid, so the vector to it has length 0 and dividing by that would give NaN;
  // only the normal remains.
  const Vec3 p{3, 0, -4};
  EXPECT_EQ(fitCentre(point.point, p, kPlus, 1.0, single.refs()), (Vec3{3, 0, -5}));
}

TEST(FitCentre, MagnetTermIsRoundedAsWritten) {
  // Numbers for which a shared factor magnet * e / L rounds differently from the written
  // magnet * ((e * m) / L).
  const TriangleList single{
      triangle({-2.25, 1.25, -0.25}, {-0.5, 2.25, -1.5}, {0.25, -2.25, -2.25})};
  const LinkedPoint point{{0.75, -0.75, 1.0}};
  const Vec3 p{-2.25, 2.0, -2.25};
  const double magnet = 0.6;
  const Vec3 c = triangleCentroid(single.store.front());
  const Vec3 m{c.x - p.x, c.y - p.y, c.z - p.z};
  // With a single link, the length of the summed normals is that of this one normal.
  const double e = std::sqrt(0.75 * 0.75 + 0.75 * 0.75 + 1.0 * 1.0);
  const double l = std::sqrt(m.x * m.x + m.y * m.y + m.z * m.z);
  // The normal is added to p before the magnet term; another order of additions could round
  // differently.
  const Vec3 base{p.x + 0.75, p.y - 0.75, p.z + 1.0};
  const Vec3 written{base.x + magnet * ((e * m.x) / l), base.y + magnet * ((e * m.y) / l),
                     base.z + magnet * ((e * m.z) / l)};
  const double k = magnet * e / l;
  const Vec3 shared{base.x + k * m.x, base.y + k * m.y, base.z + k * m.z};
  // If both forms gave the same doubles, the exact comparison below could not tell them apart.
  ASSERT_NE(written, shared);
  EXPECT_EQ(fitCentre(point.point, p, kPlus, magnet, single.refs()), written);
}

}  // namespace
}  // namespace veskel
