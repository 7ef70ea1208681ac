/*
 * Tests the average over a point's neighbours on which the drag is built. neighbourAverage takes
 * the next and the previous corner in the polygons around the point and returns the mean distance
 * of those that qualify, with a level one above theirs. It also writes the point's anchor into the
 * work lists. Without a qualifying neighbour the mean is 0, the level is empty and the anchor
 * stays as it was.
 */
#include "relax/neighbour_average.h"

#include <gtest/gtest.h>

#include "relax/relax_scene.h"

namespace veskel {
namespace {

using relax_testing::RelaxScene;

// P (id 1) at corner 0 of the triangles (P, A, B) and (P, B, C).
struct TwoTriangles {
  RelaxScene scene;
  FitPoint* p;
  FitPoint* a;
  FitPoint* b;
  FitPoint* c;

  TwoTriangles(double dA, double dB, double dC) {
    // The first triangle yields A, B and the second B, C; the tests rely on this order and on B
    // occurring twice.
    scene.polygon({1, 2, 3});
    scene.polygon({1, 3, 4});
    p = &scene.point(1);
    a = &scene.movedPoint(2, {1, 0, 0}, dA);
    b = &scene.movedPoint(3, {0, 1, 0}, dB);
    c = &scene.movedPoint(4, {-1, 0, 0}, dC);
  }
};

TEST(NeighbourAverage, SharedNeighbourCountsTwice) {
  TwoTriangles t(1.0, 2.0, 4.0);
  const NeighbourMean result = neighbourAverage(t.scene.lists, t.scene.placeOf(*t.p));
  // Occurrences are counted, not distinct points: (1 + 2 + 2 + 4) / 4 = 2.25, not 7 / 3.
  EXPECT_EQ(result.mean, (1.0 + 2 * 2.0 + 4.0) / 4);
  EXPECT_EQ(result.level, 1);
}

TEST(NeighbourAverage, SumsInOccurrenceOrderNextCornerFirst) {
  // A, B, B, C gives 0; the previous corner first (B, A, C, B) would give 1 / 4.
  const double dA = 1e16, dB = 1.0, dC = -1e16;
  // Doubles near 1e16 are 2 apart, so a 1 added to 1e16 is lost, while a 1 added after the
  // cancellation survives. This makes sure the two orders really differ before the result is used
  // to tell them apart.
  ASSERT_NE(((dA + dB) + dB) + dC, ((dB + dA) + dC) + dB);
  TwoTriangles t(dA, dB, dC);
  EXPECT_EQ(neighbourAverage(t.scene.lists, t.scene.placeOf(*t.p)).mean,
            (((0.0 + dA) + dB) + dB + dC) / 4);
}

TEST(NeighbourAverage, WrapsRoundThePolygon) {
  // P at the last corner of a quad: its neighbours are corner 0 (next) and corner 2.
  RelaxScene scene;
  // Ids 2 and 4 give (1 + 5) / 2 = 3; the 100 of the opposite corner, id 3, would show at once if
  // it were counted.
  scene.polygon({2, 3, 4, 1});
  FitPoint& p = scene.point(1);
  scene.movedPoint(2, {}, 1.0);
  scene.movedPoint(3, {}, 100.0);
  scene.movedPoint(4, {}, 5.0);
  EXPECT_EQ(neighbourAverage(scene.lists, scene.placeOf(p)).mean, 3.0);
}

// A neighbour needs a record and a nonzero distance. If P has a level, the neighbour must also lie
// below it; at level 0 this limit does not apply. Of those left only the lowest level is averaged:
// levels 2 and 1 with distances 1 and 3 give mean 3 and level 2.
TEST(NeighbourAverage, QualifyingRule) {
  // P (id 1) at corner 1 of (A, P, B); B is at id 3, A at id 2.
  const struct {
    const char* name;
    int32_t pLevel;
    double dA, dB;
    int32_t levelA, levelB, movedA;
    bool selectedB;
    double mean;
    std::optional<int32_t> level;
  } cases[] = {
      {"both count", 0, 1.0, 3.0, 0, 0, 1, true, 2.0, 1},
      {"distance exactly 0 with moved 1", 0, 1.0, 0.0, 0, 0, 1, true, 1.0, 1},
      {"negative zero is zero", 0, -0.0, 0.0, 0, 0, 1, true, 0.0, std::nullopt},
      {"negative distance counts", 0, -1.0, 3.0, 0, 0, 1, true, 1.0, 1},
      {"unselected neighbour passed over", 0, 1.0, 3.0, 0, 0, 1, false, 1.0, 1},
      {"given-up neighbour still counts", 0, 1.0, 3.0, 2, 2, -1, true, 2.0, 3},
      {"lowest level chosen", 0, 1.0, 3.0, 2, 1, 1, true, 3.0, 2},
      {"equal levels both chosen", 0, 1.0, 3.0, 1, 1, 1, true, 2.0, 2},
      {"level equal to P's ignored", 2, 1.0, 3.0, 2, 1, 1, true, 3.0, 2},
      {"level above P's ignored", 2, 1.0, 3.0, 1, 3, 1, true, 1.0, 2},
      {"no neighbour below P's level", 1, 1.0, 3.0, 1, 2, 1, true, 0.0, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RelaxScene scene;
    scene.polygon({2, 1, 3});
    FitPoint& p = scene.point(1, {5, 5, 5});
    p.level = c.pLevel;
    FitPoint& a = scene.point(2);
    a.moveDistance = c.dA;
    a.level = c.levelA;
    a.moved = c.movedA;
    // Without a record, id 3 is still a corner of the polygon but counts as unselected.
    if (c.selectedB) {
      FitPoint& b = scene.point(3);
      b.moveDistance = c.dB;
      b.level = c.levelB;
      b.moved = 1;
    }
    const NeighbourMean result = neighbourAverage(scene.lists, scene.placeOf(p));
    EXPECT_EQ(result.mean, c.mean);
    EXPECT_EQ(result.level, c.level);
  }
}

TEST(NeighbourAverage, LevelTwoPointChoosesLevelZeroOverOne) {
  RelaxScene scene;
  scene.polygon({1, 2, 3});
  scene.polygon({1, 4, 5});
  FitPoint& p = scene.point(1);
  p.level = 2;
  const struct {
    int id;
    int32_t level;
    double distance;
  } neighbours[] = {{2, 1, 10.0}, {3, 0, 2.0}, {4, 2, 50.0}, {5, 0, 4.0}};
  // The level 1 neighbour occurs first, so its 10 has to be dropped once a level 0 one turns up,
  // leaving (2 + 4) / 2 = 3.
  for (const auto& n : neighbours) {
    FitPoint& q = scene.point(n.id);
    q.level = n.level;
    q.moveDistance = n.distance;
  }
  const NeighbourMean result = neighbourAverage(scene.lists, scene.placeOf(p));
  EXPECT_EQ(result.mean, 3.0);
  EXPECT_EQ(result.level, 1);
}

TEST(NeighbourAverage, AnchorIsInitialPlusMeanFittingDirection) {
  RelaxScene scene;
  scene.polygon({2, 1, 3});
  FitPoint& p = scene.point(1, {1, 2, 3});
  // The preset value shows that the anchor is overwritten, not added to. The neighbours'
  // directions (0, 0, 2) and (0, 0, 4) have the mean (0, 0, 3), which is added to P's initial
  // position.
  scene.anchorOf(p) = {9, 9, 9};
  scene.movedPoint(2, {10, 0, 0}, 1.0, {10, 0, 2});
  scene.movedPoint(3, {0, 10, 5}, 1.0, {0, 10, 9});
  neighbourAverage(scene.lists, scene.placeOf(p));
  EXPECT_EQ(scene.anchorOf(p), (Vec3{1, 2, 6}));
  EXPECT_EQ(p.initial, (Vec3{1, 2, 3}));
}

TEST(NeighbourAverage, AnchorUntouchedWithoutQualifyingNeighbour) {
  RelaxScene scene;
  scene.polygon({2, 1, 3});
  FitPoint& p = scene.point(1, {1, 2, 3});
  scene.anchorOf(p) = {9, 9, 9};
  // A has an anchor but distance 0, so its direction must not reach P's anchor.
  FitPoint& a = scene.point(2);
  scene.anchorOf(a) = {0, 0, 7};
  const NeighbourMean result = neighbourAverage(scene.lists, scene.placeOf(p));
  EXPECT_EQ(result.mean, 0.0);
  EXPECT_FALSE(result.level);
  EXPECT_EQ(scene.anchorOf(p), (Vec3{9, 9, 9}));
}

TEST(NeighbourAverage, EmptyChainFindsNothing) {
  RelaxScene scene;
  FitPoint& p = scene.point(1);
  const NeighbourMean result = neighbourAverage(scene.lists, scene.placeOf(p));
  // Dividing by a count of 0 would give NaN here, which fails this comparison.
  EXPECT_EQ(result.mean, 0.0);
  EXPECT_FALSE(result.level);
}

}  // namespace
}  // namespace veskel
