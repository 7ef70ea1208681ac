#include "recomputed_normals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace veskel::cli {
namespace {

// Two unit quads side by side, A (0 1 4 3) flat at z = 0 and B (1 2 5 4) rising to z = 1 at
// x = 2 (points 2 and 5 moved there); points 0 to 5 at x = 0, 1, 2 along y = 0 and y = 1.
const std::vector<Position> kPositions = {{0, 0, 0}, {1, 0, 0}, {2, 0, 1},
                                          {0, 1, 0}, {1, 1, 0}, {2, 1, 1}};
const std::vector<std::size_t> kStarts = {0, 4, 8};
const std::vector<uint32_t> kCorners = {0, 1, 4, 3, 1, 2, 5, 4};
const std::vector<bool> kMoved = {false, false, true, false, false, true};
const std::vector<bool> kAll(6, true);
constexpr Position kKeep = {9, 9, 9};

// The unit vector of (x, y, z).
Position unit(double x, double y, double z) {
  const double length = std::hypot(x, y, z);
  return {x / length, y / length, z / length};
}

TEST(RecomputeNormals, OneNormalPerPairOfANormalAndAPoint) {
  const uint32_t none = kNoNormal;
  // A's area normal is (0, 0, 2), B's (-2, 0, 2): twice the area times the unit normal.
  const Position flat = unit(0, 0, 2), ramp = unit(-2, 0, 2), both = unit(-2, 0, 4);
  const struct {
    const char* name;
    std::vector<uint32_t> cornerNormals;
    std::size_t normalCount;
    std::vector<bool> moved;
    std::vector<Position> expected;  // per corner; kKeep: keeps its normal
  } cases[] = {
      {"a normal per point, shared by the faces around it",
       {0, 1, 4, 3, 1, 2, 5, 4},
       6,
       kAll,
       {flat, both, both, flat, both, ramp, ramp, both}},
      {"a face's own normal",
       {0, 0, 0, 0, 1, 1, 1, 1},
       2,
       kAll,
       {flat, flat, flat, flat, ramp, ramp, ramp, ramp}},
      // One normal over the points of both faces: each point gets its own.
      {"one normal for every corner",
       {0, 0, 0, 0, 0, 0, 0, 0},
       1,
       kAll,
       {flat, both, both, flat, both, ramp, ramp, both}},
      // Only B has moved points: the pairs that A alone names keep their normal.
      {"a face without a moved point",
       {0, 0, 0, 0, 0, 0, 0, 0},
       1,
       kMoved,
       {kKeep, both, both, kKeep, both, ramp, ramp, both}},
      {"corners without normals",
       {none, none, none, none, 0, 0, 0, 0},
       1,
       kAll,
       {kKeep, kKeep, kKeep, kKeep, ramp, ramp, ramp, ramp}},
      {"nothing moved",
       {0, 1, 4, 3, 1, 2, 5, 4},
       6,
       std::vector<bool>(6, false),
       std::vector<Position>(8, kKeep)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RecomputedNormals fresh =
        recomputeNormals(kPositions, kStarts, kCorners, c.cornerNormals, c.normalCount, c.moved);
    ASSERT_EQ(fresh.cornerValues.size(), kCorners.size());
    for (std::size_t k = 0; k < kCorners.size(); ++k) {
      SCOPED_TRACE(k);
      if (c.expected[k] == kKeep) {
        EXPECT_EQ(fresh.cornerValues[k], kNoNormal);
        continue;
      }
      ASSERT_NE(fresh.cornerValues[k], kNoNormal);
      EXPECT_EQ(fresh.values[fresh.cornerValues[k]], c.expected[k]);
    }
  }
}

// A face without area gives no direction: its normal keeps the old value.
TEST(RecomputeNormals, KeepsTheNormalOfFacesWithoutArea) {
  const std::vector<Position> positions = {{0, 0, 1}, {1, 0, 1}, {2, 0, 1}};
  const std::vector<std::size_t> starts = {0, 3};
  const std::vector<uint32_t> corners = {0, 1, 2};
  const std::vector<uint32_t> named = {0, 0, 0};
  const RecomputedNormals fresh =
      recomputeNormals(positions, starts, corners, named, 1, {true, true, true});
  EXPECT_EQ(fresh.cornerValues, (std::vector<uint32_t>{kNoNormal, kNoNormal, kNoNormal}));
  EXPECT_TRUE(fresh.values.empty());
}

}  // namespace
}  // namespace veskel::cli
