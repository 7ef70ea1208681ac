// An axis-aligned box that grows by points and by other boxes. It starts empty (lo above hi);
// a NaN coordinate is passed over, as std::min and std::max keep their first argument then.
#pragma once

#include <algorithm>
#include <cmath>

#include "geometry/vec3.h"

namespace veskel {

struct Box {
  Vec3 lo{INFINITY, INFINITY, INFINITY};
  Vec3 hi{-INFINITY, -INFINITY, -INFINITY};

  void add(const Vec3& p) {
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
  void merge(const Box& b) {
    lo = {std::min(lo.x, b.lo.x), std::min(lo.y, b.lo.y), std::min(lo.z, b.lo.z)};
    hi = {std::max(hi.x, b.hi.x), std::max(hi.y, b.hi.y), std::max(hi.z, b.hi.z)};
  }
};

}  // namespace veskel
