// Doubles rounded outward to floats, for the boxes of the indexes: a float box built this way
// contains the double box it stands for, so a containment test on it never loses a record.
#pragma once

#include <bit>
#include <cstdint>
#include <limits>

namespace veskel {

// The largest float at most x (-infinity below the float range); NaN stays NaN.
inline float floatDown(double x) {
  constexpr double kMax = std::numeric_limits<float>::max();
  if (x > kMax) return std::numeric_limits<float>::max();
  if (x < -kMax) return -std::numeric_limits<float>::infinity();
  // The next float by its bits (the library's nextafter is a call each time), without branches
  // (an index build rounds millions of coordinates, either way about equally often): when f
  // lies above x, one step toward -infinity, from either zero to the negative float nearest to
  // it.
  const float f = static_cast<float>(x);
  const uint32_t step = static_cast<double>(f) > x;
  uint32_t bits = std::bit_cast<uint32_t>(f);
  bits = (step & (f == 0.0f)) != 0 ? 0x80000000u : bits;
  return std::bit_cast<float>(bits + step * ((bits >> 31) * 2u - 1u));
}

// The smallest float at least x (+infinity above the float range); NaN stays NaN.
inline float floatUp(double x) {
  constexpr double kMax = std::numeric_limits<float>::max();
  if (x > kMax) return std::numeric_limits<float>::infinity();
  if (x < -kMax) return -std::numeric_limits<float>::max();
  // As floatDown, toward +infinity.
  const float f = static_cast<float>(x);
  const uint32_t step = static_cast<double>(f) < x;
  uint32_t bits = std::bit_cast<uint32_t>(f);
  bits = (step & (f == 0.0f)) != 0 ? 0u : bits;
  return std::bit_cast<float>(bits + step * (1u - (bits >> 31) * 2u));
}

}  // namespace veskel
