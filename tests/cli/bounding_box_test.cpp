#include "bounding_box.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

namespace veskel::cli {
namespace {

// The box of one pass over the points, the earlier of two equal values kept (0 before -0).
BoundingBox onePass(const std::vector<Position>& points) {
  BoundingBox box;
  for (const Position& p : points) {
    if (box.empty) {
      box = {false, p, p};
      continue;
    }
    for (std::size_t axis = 0; axis < 3; ++axis) {
      box.low[axis] = std::min(box.low[axis], p[axis]);
      box.high[axis] = std::max(box.high[axis], p[axis]);
    }
  }
  return box;
}

bool sameBits(const Position& a, const Position& b) {
  for (std::size_t axis = 0; axis < 3; ++axis) {
    if (std::bit_cast<uint64_t>(a[axis]) != std::bit_cast<uint64_t>(b[axis])) return false;
  }
  return true;
}

// Many points are boxed in blocks on several threads: the same box, bit for bit, as one pass,
// also where the extremes are a 0 and a -0 that lie in different blocks, either first.
TEST(BoundingBox, InBlocksIsTheBoxOfOnePass) {
  for (const double first : {0.0, -0.0}) {
    SCOPED_TRACE(first);
    std::vector<Position> points(900'000);
    for (std::size_t k = 0; k < points.size(); ++k) {
      points[k] = {1.0 + static_cast<double>(k % 977), 2.0 + static_cast<double>(k % 13),
                   -1.0 - static_cast<double>(k % 101)};
    }
    // x's least and y's greatest: a zero in an early block, the other zero in a late one.
    points[70'000][0] = first;
    points[850'000][0] = -first;
    points[1'000][1] = -first;
    points[899'999][1] = first;
    for (Position& p : points) p[1] = p[1] == 0.0 ? p[1] : -p[1];
    const std::span<const Position> meshes[] = {points, std::span<const Position>(points).first(5)};
    const BoundingBox box = boundingBox(meshes);
    std::vector<Position> all = points;
    all.insert(all.end(), points.begin(), points.begin() + 5);
    const BoundingBox expected = onePass(all);
    EXPECT_FALSE(box.empty);
    EXPECT_TRUE(sameBits(box.low, expected.low) && sameBits(box.high, expected.high));
    EXPECT_EQ(std::bit_cast<uint64_t>(box.low[0]), std::bit_cast<uint64_t>(first));
    EXPECT_EQ(std::bit_cast<uint64_t>(box.high[1]), std::bit_cast<uint64_t>(-first));
  }
  EXPECT_TRUE(boundingBox({}).empty);
}

}  // namespace
}  // namespace veskel::cli
