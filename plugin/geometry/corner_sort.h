// Sorting a triangle's three corners by ascending u, as both capture and projection need them.
#pragma once

#include <utility>

namespace veskel {

// Three compare-and-swap steps in this order: corners (0, 1), (0, 2), (1, 2), each swapped only
// when the first u is strictly greater, moving the whole corner (u, v and w). Afterwards
// u[0] <= u[1] <= u[2]. The fixed steps, not a general sort, decide where corners with equal u
// end up, and so which corner is corner 0 of the height interpolation.
inline void sortCornersByU(double u[3], double v[3], double w[3]) {
  const auto swapCorners = [&](int a, int b) {
    std::swap(u[a], u[b]);
    std::swap(v[a], v[b]);
    std::swap(w[a], w[b]);
  };
  if (u[0] > u[1]) {
    swapCorners(0, 1);
  }
  if (u[0] > u[2]) {
    swapCorners(0, 2);
  }
  if (u[1] > u[2]) {
    swapCorners(1, 2);
  }
}

}  // namespace veskel
