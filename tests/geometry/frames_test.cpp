/*
 * Checks the change from model coordinates to a point's own (u, v, w) frame and back. toFrame only
 * reorders coordinates; makePointFrame also picks the frame type, direction and turn angles from a
 * centre and a position, and returns the framed position with them. turnIntoFrame then applies the
 * same frame to other positions, which must already be in the order of that frame's type, and
 * frameToModel undoes it. Types 0 to 2 are Flat, 3 to 5 Pipe, and 6 to 11 turn the point about the
 * centre in two angles.
 */
#include "geometry/frames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace veskel {
namespace {

// Hex literals fix the exact doubles, since the angles below are compared for equality and not
// within a tolerance.
constexpr double kHalfPi = 0x1.921fb54442d18p+0;
constexpr double kThreeHalfPi = 0x1.2d97c7f3321d2p+2;
constexpr double kPi = 0x1.921fb54442d18p+1;

// The three coordinates differ, so a wrong order cannot pass unnoticed: type 1 holds (z, x, y),
// which makes (1, 2, 3) into (3, 1, 2). toModel must undo each order exactly.
TEST(ToFrame, PermutationFollowsFitType) {
  const Vec3 p{1, 2, 3};
  const struct {
    int32_t fitType;
    Uvw frame;
  } cases[] = {
      {.fitType = 0, .frame = {1, 2, 3}},  {.fitType = 1, .frame = {3, 1, 2}},
      {.fitType = 2, .frame = {2, 3, 1}},  {.fitType = 3, .frame = {2, 3, 1}},
      {.fitType = 4, .frame = {1, 2, 3}},  {.fitType = 5, .frame = {3, 1, 2}},
      {.fitType = 6, .frame = {1, 2, 3}},  {.fitType = 7, .frame = {1, 2, 3}},
      {.fitType = 8, .frame = {1, 2, 3}},  {.fitType = 9, .frame = {1, 2, 3}},
      {.fitType = 10, .frame = {1, 2, 3}}, {.fitType = 11, .frame = {1, 2, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "fitType " << c.fitType);
    EXPECT_EQ(toFrame(c.fitType, p), c.frame);
    EXPECT_EQ(toModel(c.fitType, c.frame), p);
  }
}

// With type 1, w carries y: u = 3 returns to z, v = 1 to x, and the new w = 7 becomes y.
TEST(ToModel, FlatYBringsFrameBack) { EXPECT_EQ(toModel(1, {3, 1, 7}), (Vec3{1, 7, 3})); }

// Angles run from -pi/2 up to 3pi/2: a negative a adds pi to atan(b / a), so (-1, -1) gives 5pi/4,
// while (1, -1) stays at -pi/4. For a = 0 there is no quotient, and the sign of b decides; b = 0
// counts with the negative side.
TEST(PolarAngle, QuadrantsAndTheZeroDivisor) {
  const struct {
    const char* name;
    double a, b;
    double angle;
  } cases[] = {
      {"straight up", 0.0, 2.0, kHalfPi},
      {"straight down", 0.0, -2.0, kThreeHalfPi},
      {"no difference", 0.0, 0.0, kThreeHalfPi},
      {"negative a on the axis", -3.0, 0.0, kPi},
      {"first quadrant", 1.0, 1.0, std::atan(1.0)},
      {"fourth quadrant", 1.0, -1.0, -std::atan(1.0)},
      {"third quadrant", -1.0, -1.0, std::atan(1.0) + kPi},
      {"second quadrant", -1.0, 1.0, -std::atan(1.0) + kPi},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(polarAngle(c.a, c.b), c.angle);
  }
}

// Both differences across the axis are zero, so there is no direction to turn and the angle must
// be exactly 0. The result is relative to the centre in u and w, but v keeps its model value, 5.
TEST(MakePointFrame, PipeOnItsAxisIsNotTurned) {
  // Pipe Y: frame order (x, y, z), the pipe axis along v.
  const auto framed = makePointFrame(4, kPlus, {1, 0, 1}, {1, 5, 1});
  ASSERT_TRUE(framed);
  EXPECT_EQ(framed->frame.angle1, 0.0);
  EXPECT_EQ(framed->position, (Uvw{0, 5, 0}));
}

TEST(MakePointFrame, PipeStraightAboveTurnsByPi) {
  const auto framed = makePointFrame(4, kPlus, {0, 0, 0}, {0, 2, 3});
  ASSERT_TRUE(framed);
  EXPECT_EQ(framed->frame.angle1, kPi);
  // The sine of the double nearest pi is about 1.2e-16, not 0, so u may keep a trace of the 3 that
  // was turned, while w comes out exact.
  EXPECT_NEAR(framed->position.u, 0.0, 1e-15);
  EXPECT_EQ(framed->position.v, 2.0);
  EXPECT_EQ(framed->position.w, -3.0);
}

TEST(MakePointFrame, PipePointLandsOnNegativeWAndKeepsItsAxisCoordinate) {
  // The point lies 5 from the pipe axis through (1, 2, 3), at axis coordinate 7.
  const Vec3 centre{1, 2, 3};
  const struct {
    int32_t fitType;
    Vec3 position;
  } cases[] = {
      {.fitType = 3, .position = {4, 6, 7}},
      {.fitType = 4, .position = {5, 7, 0}},
      {.fitType = 5, .position = {7, -2, 6}},
  };
  // The axis is model z for type 3, y for type 4 and x for type 5. For type 3 the differences in x
  // and y are 3 and 4, so the distance 5 becomes w = -5; v is compared exactly because the turn
  // must not touch it.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "fitType " << c.fitType);
    const auto framed = makePointFrame(c.fitType, kPlus, centre, c.position);
    ASSERT_TRUE(framed);
    EXPECT_NEAR(framed->position.u, 0.0, 1e-14);
    EXPECT_EQ(framed->position.v, 7.0);
    EXPECT_NEAR(framed->position.w, -5.0, 1e-14);
  }
}

TEST(MakePointFrame, BallPointLandsOnNegativeW) {
  const Vec3 centre{1, 2, 3};
  // Each offset has length 5, and none lies on the lines parallel to y or z, where the frame type
  // would change to a Flat one instead of staying the fit type.
  const Vec3 offsets[] = {{3, 4, 0}, {0, -3, 4}, {-4, 0, 3}, {3, 0, -4}, {5, 0, 0}, {-5, 0, 0}};
  for (const int32_t fitType : {6, 7, 8, 9, 10, 11}) {
    for (const Vec3& d : offsets) {
      SCOPED_TRACE(testing::Message() << "fitType " << fitType << " offset (" << d.x << ", " << d.y
                                      << ", " << d.z << ")");
      const auto framed =
          makePointFrame(fitType, kPlus, centre, {centre.x + d.x, centre.y + d.y, centre.z + d.z});
      ASSERT_TRUE(framed);
      EXPECT_EQ(framed->frame.frameType, fitType);
      EXPECT_NEAR(framed->position.u, 0.0, 1e-14);
      EXPECT_NEAR(framed->position.v, 0.0, 1e-14);
      EXPECT_NEAR(framed->position.w, -5.0, 1e-14);
    }
  }
}

// With no offset there is no line to the centre to turn onto w, so the result is empty for either
// direction, and a caller has to test it before use.
TEST(MakePointFrame, BallOrFitPointAtItsCentreHasNoFrame) {
  for (int32_t fitType = 6; fitType <= 11; ++fitType) {
    SCOPED_TRACE(testing::Message() << "fitType " << fitType);
    EXPECT_FALSE(makePointFrame(fitType, kPlus, {1, 2, 3}, {1, 2, 3}));
    EXPECT_FALSE(makePointFrame(fitType, kMinus, {1, 2, 3}, {1, 2, 3}));
  }
}

// Unlike the types above, these need no direction from the point to the centre: Flat only
// reorders, and Pipe falls back to an unturned frame.
TEST(MakePointFrame, FlatAndPipeAtTheCentreStillHaveAFrame) {
  for (int32_t fitType = 0; fitType <= 5; ++fitType) {
    SCOPED_TRACE(testing::Message() << "fitType " << fitType);
    EXPECT_TRUE(makePointFrame(fitType, kPlus, {1, 2, 3}, {1, 2, 3}));
  }
}

// The lines through the centre parallel to model z and y fall back to Flat Z and Flat Y. A '+'
// setting searches toward the centre; a '-' setting keeps searching away from it.
TEST(MakePointFrame, FallBackLinesKeepTheSenseOfTheDirection) {
  // A Flat frame is not moved to the centre, so the side the point lies on matters. For "z line
  // above, '+'" the point has w = 7 and the centre w = 3: reaching the centre means going down, so
  // the direction flips to '-'.
  const Vec3 centre{1, 2, 3};
  const struct {
    const char* name;
    Vec3 position;
    int32_t given;
    int32_t frameType;
    int32_t direction;
    Uvw framed;
    Uvw frameCentre;
  } cases[] = {
      {"z line below, '+'", {1, 2, 0}, kPlus, 0, kPlus, {1, 2, 0}, {1, 2, 3}},
      {"z line below, '-'", {1, 2, 0}, kMinus, 0, kMinus, {1, 2, 0}, {1, 2, 3}},
      {"z line above, '+'", {1, 2, 7}, kPlus, 0, kMinus, {1, 2, 7}, {1, 2, 3}},
      {"z line above, '-'", {1, 2, 7}, kMinus, 0, kPlus, {1, 2, 7}, {1, 2, 3}},
      {"y line below, '+'", {1, -1, 3}, kPlus, 1, kPlus, {3, 1, -1}, {3, 1, 2}},
      {"y line below, '-'", {1, -1, 3}, kMinus, 1, kMinus, {3, 1, -1}, {3, 1, 2}},
      {"y line above, '+'", {1, 5, 3}, kPlus, 1, kMinus, {3, 1, 5}, {3, 1, 2}},
      {"y line above, '-'", {1, 5, 3}, kMinus, 1, kPlus, {3, 1, 5}, {3, 1, 2}},
  };
  for (const int32_t fitType : {6, 8, 9, 11}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << "fitType " << fitType << ", " << c.name);
      const auto framed = makePointFrame(fitType, c.given, centre, c.position);
      ASSERT_TRUE(framed);
      EXPECT_EQ(framed->frame.frameType, c.frameType);
      EXPECT_EQ(framed->frame.direction, c.direction);
      EXPECT_EQ(framed->position, c.framed);
      // The frame's centre is kept in the order of the fallback type, not of the fit type: for
      // type 1, (1, 2, 3) is stored as (3, 1, 2).
      EXPECT_EQ((Uvw{framed->frame.cu, framed->frame.cv, framed->frame.cw}), c.frameCentre);
      EXPECT_EQ(framed->frame.angle1, 0.0);
      EXPECT_EQ(framed->frame.angle2, 0.0);
      // The search runs toward the centre's w exactly when the direction is '+'.
      const bool towardCentre = (c.frameCentre.w > c.framed.w) == (c.direction == kPlus);
      EXPECT_EQ(towardCentre, c.given == kPlus);
    }
  }
}

// The line parallel to x is no fallback. The turn puts the point at w = -3 with the centre at 0,
// whichever side it came from, so the given direction stands and is never flipped.
TEST(MakePointFrame, XLineTakesTheTurns) {
  const auto framed = makePointFrame(6, kMinus, {1, 2, 3}, {4, 2, 3});
  ASSERT_TRUE(framed);
  EXPECT_EQ(framed->frame.frameType, 6);
  EXPECT_EQ(framed->frame.direction, kMinus);
  EXPECT_NEAR(framed->position.u, 0.0, 1e-15);
  EXPECT_NEAR(framed->position.v, 0.0, 1e-15);
  EXPECT_NEAR(framed->position.w, -3.0, 1e-15);
}

TEST(TurnIntoFrame, CentreGoesToTheOriginAndTheMirrorToPositiveW) {
  const Vec3 centre{-1.5, 0.25, 2};
  const Vec3 position{2, -3, 4.5};
  // The mirror lies as far from the centre as the position, on the opposite side, so the turns
  // that send the position to -w must send it to +w.
  const Vec3 mirror{2 * centre.x - position.x, 2 * centre.y - position.y,
                    2 * centre.z - position.z};
  const double distance = std::sqrt(3.5 * 3.5 + 3.25 * 3.25 + 2.5 * 2.5);
  const auto framed = makePointFrame(9, kPlus, centre, position);
  ASSERT_TRUE(framed);
  const Uvw c = turnIntoFrame(framed->frame, toFrame(9, centre));
  EXPECT_EQ(c, (Uvw{0, 0, 0}));
  const Uvw m = turnIntoFrame(framed->frame, toFrame(9, mirror));
  EXPECT_NEAR(m.u, 0.0, 1e-14);
  EXPECT_NEAR(m.v, 0.0, 1e-14);
  EXPECT_NEAR(m.w, distance, 1e-14);
}

// A pipe is turned about its v axis only, so v has to pass through bit for bit, even for a
// position unrelated to the framed point.
TEST(TurnIntoFrame, PipeLeavesVAlone) {
  const auto framed = makePointFrame(3, kPlus, {1, 2, 3}, {4, -5, 6});
  ASSERT_TRUE(framed);
  const Uvw turned = turnIntoFrame(framed->frame, {7.25, -8.5, 9.75});
  EXPECT_EQ(turned.v, -8.5);
}

// Positions and centres for the round trips: general ones, on each axis line through the
// centre, and at the centre for the modes that allow it.
struct Placement {
  Vec3 centre;
  Vec3 position;
};
// The third placement has offsets of at most 1 beside coordinates of up to 300, which brings out
// the rounding of taking the centre away and adding it back.
constexpr Placement kPlacements[] = {
    {.centre = {0, 0, 0}, .position = {1, 2, 3}},
    {.centre = {1.5, -2, 0.75}, .position = {-3.25, 4, 11}},
    {.centre = {100, 200, -300}, .position = {100.125, 199, -299.5}},
    {.centre = {1, 2, 3}, .position = {1, 2, -4}},
    {.centre = {1, 2, 3}, .position = {1, 9, 3}},
    {.centre = {1, 2, 3}, .position = {-6, 2, 3}},
    {.centre = {1, 2, 3}, .position = {1, 5, 7}},
    {.centre = {1, 2, 3}, .position = {1, 2, 3}},
};

TEST(FrameToModel, RoundTripGivesThePositionBackForEveryFitType) {
  for (int32_t fitType = 0; fitType <= 11; ++fitType) {
    for (const int32_t direction : {kPlus, kMinus}) {
      for (const Placement& p : kPlacements) {
        SCOPED_TRACE(testing::Message()
                     << "fitType " << fitType << " direction " << direction << " position ("
                     << p.position.x << ", " << p.position.y << ", " << p.position.z << ")");
        const auto framed = makePointFrame(fitType, direction, p.centre, p.position);
        // A missing frame is accepted only for types 6 to 11 with the point at its centre;
        // elsewhere it fails the test.
        if (!framed) {
          EXPECT_GE(fitType, 6);
          EXPECT_EQ(p.position, p.centre);
          continue;
        }
        const double scale =
            std::max({std::fabs(p.position.x), std::fabs(p.position.y), std::fabs(p.position.z),
                      std::fabs(p.centre.x), std::fabs(p.centre.y), std::fabs(p.centre.z)});
        // The tolerance follows the largest coordinate, not the distance to the centre, because
        // the centre is subtracted and added again. For the third placement the scale is 300,
        // which allows about 2.7e-13.
        const double ulps = 4 * std::numeric_limits<double>::epsilon() * scale;
        const Vec3 back = frameToModel(framed->frame, framed->position);
        EXPECT_NEAR(back.x, p.position.x, ulps);
        EXPECT_NEAR(back.y, p.position.y, ulps);
        EXPECT_NEAR(back.z, p.position.z, ulps);
      }
    }
  }
}

// Equality is exact on purpose: the framed point and other positions sent through turnIntoFrame
// must agree to the last bit, or the point would sit slightly off them in its own frame.
TEST(MakePointFrame, PointIsTurnedExactlyAsOtherPositions) {
  for (int32_t fitType = 0; fitType <= 11; ++fitType) {
    for (const Placement& p : kPlacements) {
      SCOPED_TRACE(testing::Message() << "fitType " << fitType << " position (" << p.position.x
                                      << ", " << p.position.y << ", " << p.position.z << ")");
      const auto framed = makePointFrame(fitType, kPlus, p.centre, p.position);
      if (!framed) {
        continue;
      }
      // The order must come from the frame's own type, as it can differ from fitType: for fit type
      // 6 and position (1, 9, 3) the frame is type 1, and the position goes in as (3, 1, 9).
      const Uvw turned = turnIntoFrame(framed->frame, toFrame(framed->frame.frameType, p.position));
      EXPECT_EQ(turned, framed->position);
    }
  }
}

TEST(FrameToModel, NewHeightMovesAlongTheLineToTheCentre) {
  // A Ball point 5 from the centre, given w = -2, lands 2 from the centre on the same ray.
  const Vec3 centre{1, 2, 3};
  const auto framed = makePointFrame(6, kPlus, centre, {4, 6, 3});
  ASSERT_TRUE(framed);
  // Only w changes, from -5 to -2, so the offset (3, 4, 0) shrinks by 2 / 5 = 0.4 to (1.2, 1.6,
  // 0), and the point lands at (2.2, 3.6, 3).
  const Vec3 moved = frameToModel(framed->frame, {framed->position.u, framed->position.v, -2});
  EXPECT_NEAR(moved.x, 1 + 3 * 0.4, 1e-14);
  EXPECT_NEAR(moved.y, 2 + 4 * 0.4, 1e-14);
  EXPECT_NEAR(moved.z, 3.0, 1e-14);
}

}  // namespace
}  // namespace veskel
