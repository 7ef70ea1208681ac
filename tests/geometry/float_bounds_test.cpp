/*
 * Checks floatDown and floatUp as lower and upper float bounds of a double, on picked edge values
 * and on seeded random ones.
 */
#include "geometry/float_bounds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace veskel {
namespace {

// The result bounds x tightly: no float lies between x and it.
TEST(FloatBounds, RoundOutwardToTheNearestFloat) {
  constexpr float kMax = std::numeric_limits<float>::max();
  constexpr float kTiny = std::numeric_limits<float>::denorm_min();
  const double cases[] = {0.0,    -0.0,         1.0,           -1.0,          0.1,
                          -0.1,   1e-46,        -1e-46,        1e-40,         -1e-40,
                          1e38,   -1e38,        3.4e38,        -3.4e38,       1e300,
                          -1e300, double(kMax), -double(kMax), double(kTiny), -double(kTiny)};
  std::mt19937_64 random(3);
  std::vector<double> values(std::begin(cases), std::end(cases));
  for (int k = 0; k < 100000; ++k) {
    // The top 53 bits give a value in [-0.5, 0.5), scaled by 2^-150 to 2^149, so magnitudes fall
    // below the smallest float and beyond the largest.
    values.push_back(std::ldexp(double(random() >> 11) * 0x1p-53 - 0.5, int(random() % 300) - 150));
  }
  for (const double x : values) {
    const float down = floatDown(x), up = floatUp(x);
    ASSERT_LE(double(down), x) << x;
    ASSERT_GE(double(up), x) << x;
    if (std::fabs(x) <= kMax) {
      ASSERT_GT(double(std::nextafter(down, std::numeric_limits<float>::infinity())), x) << x;
      ASSERT_LT(double(std::nextafter(up, -std::numeric_limits<float>::infinity())), x) << x;
    }
  }
  // NaN fails every ordered comparison, so it could not pass the loop's bounds and is checked
  // apart.
  EXPECT_TRUE(std::isnan(floatDown(std::nan(""))));
  EXPECT_TRUE(std::isnan(floatUp(std::nan(""))));
}

}  // namespace
}  // namespace veskel
