#include "geometry/corner_sort.h"

#include <gtest/gtest.h>

#include <vector>

namespace veskel {
namespace {

// Corner i carries v = 10 + i and w = 20 + i, so each result shows where every corner went.
TEST(SortCornersByU, ThreeFixedSwapsOfWholeCorners) {
  const struct {
    const char* name;
    double u[3];
    int order[3];  // original index of the corner now at 0, 1, 2
  } cases[] = {
      {"already sorted", {1, 2, 3}, {0, 1, 2}},
      {"reversed", {3, 2, 1}, {2, 1, 0}},
      {"smallest last", {2, 3, 1}, {2, 0, 1}},
      {"largest first", {3, 1, 2}, {1, 2, 0}},
      {"equal u, sorted", {0, 0, 1}, {0, 1, 2}},
      {"equal u at the end", {2, 0, 0}, {1, 2, 0}},
      {"equal u first and last", {1, 0, 1}, {1, 0, 2}},
      // The first swap is skipped, the second and third move the equal pair apart and back,
      // reversed: the fixed steps, not a stable sort.
      {"equal pair above a smaller last", {1, 1, 0}, {2, 1, 0}},
      {"all equal", {5, 5, 5}, {0, 1, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    double u[3] = {c.u[0], c.u[1], c.u[2]};
    double v[3] = {10, 11, 12};
    double w[3] = {20, 21, 22};
    sortCornersByU(u, v, w);
    for (int k = 0; k < 3; ++k) {
      SCOPED_TRACE(testing::Message() << "position " << k);
      EXPECT_EQ(u[k], c.u[c.order[k]]);
      EXPECT_EQ(v[k], 10 + c.order[k]);
      EXPECT_EQ(w[k], 20 + c.order[k]);
    }
  }
}

TEST(SortCornersByU, FlatZCaptureExample) {
  // Model corners (3, 0, 1), (1, 5, 2), (2, 7, 3) in the Flat Z frame.
  double u[3] = {3, 1, 2};
  double v[3] = {0, 5, 7};
  double w[3] = {1, 2, 3};
  sortCornersByU(u, v, w);
  EXPECT_EQ((std::vector<double>{u[0], u[1], u[2]}), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ((std::vector<double>{v[0], v[1], v[2]}), (std::vector<double>{5, 7, 0}));
  EXPECT_EQ((std::vector<double>{w[0], w[1], w[2]}), (std::vector<double>{2, 3, 1}));
}

}  // namespace
}  // namespace veskel
