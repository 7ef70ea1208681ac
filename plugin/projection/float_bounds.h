// Doubles rounded outward to floats, for the boxes of the indexes: a float box built this way
// contains the double box it stands for, so a containment test on it never loses a record.
#pragma once

#include <cmath>
#include <limits>

namespace veskel {

// The largest float at most x (-infinity below the float range); NaN stays NaN.
inline float floatDown(double x) {
  constexpr double kMax = std::numeric_limits<float>::max();
  if (x > kMax) return std::numeric_limits<float>::max();
  if (x < -kMax) return -std::numeric_limits<float>::infinity();
  float f = static_cast<float>(x);
  if (static_cast<double>(f) > x) f = std::nextafter(f, -std::numeric_limits<float>::infinity());
  return f;
}

// The smallest float at least x (+infinity above the float range); NaN stays NaN.
inline float floatUp(double x) {
  constexpr double kMax = std::numeric_limits<float>::max();
  if (x > kMax) return std::numeric_limits<float>::infinity();
  if (x < -kMax) return -std::numeric_limits<float>::max();
  float f = static_cast<float>(x);
  if (static_cast<double>(f) < x) f = std::nextafter(f, std::numeric_limits<float>::infinity());
  return f;
}

}  // namespace veskel
