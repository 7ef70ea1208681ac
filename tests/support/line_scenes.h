// Scenes of target triangles for the line search tests, and the plain test of a line against a
// triangle's box that they hold the indexes' proposals against.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "index/triangle_bvh.h"
#include "support/random.h"
#include "support/triangle_list.h"

namespace veskel::test {

using Scene = TriangleList;

// A bumpy sphere of quads cut in two, slivers and needles, triangles with coincident corners,
// and triangles in the planes of the axes; `sameCentre` piles triangles on one centre, so that
// their codes are equal and the tree splits them in halves.
inline Scene makeScene(uint64_t seed, bool sameCentre) {
  Random r(seed);
  Scene s;
  const int nLat = 60 + r.below(20);
  const int nLon = 90 + r.below(30);
  const double pi = std::acos(-1.0);
  const auto at = [&](int i, int j) {
    const double theta = pi * i / nLat, phi = 2 * pi * j / nLon;
    const double radius = 1.0 + 0.05 * std::sin(5 * theta) * std::cos(3 * phi);
    return Vec3{radius * std::sin(theta) * std::cos(phi), radius * std::sin(theta) * std::sin(phi),
                radius * std::cos(theta)};
  };
  for (int i = 0; i < nLat; ++i) {
    for (int j = 0; j < nLon; ++j) {
      s.add(at(i, j), at(i + 1, j), at(i + 1, j + 1));
      s.add(at(i, j), at(i + 1, j + 1), at(i, j + 1));
    }
  }
  for (int k = 0; k < 2000; ++k) {
    const Vec3 a{r.range(-2, 2), r.range(-2, 2), r.range(-2, 2)};
    const Vec3 b{a.x + r.range(-0.1, 0.1), a.y + r.range(-0.1, 0.1), a.z + r.range(-0.1, 0.1)};
    switch (k % 5) {
      case 0:  // a sliver
        s.add(a, b, {2 * b.x - a.x + 1e-9, 2 * b.y - a.y, 2 * b.z - a.z});
        break;
      case 1:
        s.add(a, b, b);
        break;
      case 2:
        s.add(a, b, {a.x, b.y, a.z + 0.05});
        break;
      default:
        s.add(a, b, {a.x + r.range(-0.1, 0.1), a.y + r.range(-0.1, 0.1), a.z});
    }
  }
  if (sameCentre) {
    for (int k = 0; k < 3000; ++k) {
      const double x = r.range(0.01, 0.2);
      s.add({-x, 0.3, 0.1}, {x, 0.3, 0.1 + x}, {0.0, 0.3, 0.1 - x});
    }
  }
  return s;
}

struct Reference {
  double lo[3], hi[3];
};

inline Reference referenceOf(const TargetTriangle& t) {
  Reference f;
  const double* c[3] = {t.u, t.v, t.w};
  for (int k = 0; k < 3; ++k) {
    f.lo[k] = std::min({c[k][0], c[k][1], c[k][2]});
    f.hi[k] = std::max({c[k][0], c[k][1], c[k][2]});
  }
  return f;
}

constexpr double kMargin = 1e-9;

// The line meets the box shrunk by kMargin on every side.
inline bool clearlyMeetsLine(const Reference& f, const LineQuery& q) {
  const double o[3] = {q.origin.x, q.origin.y, q.origin.z};
  const double d[3] = {q.direction.x, q.direction.y, q.direction.z};
  double tLo = -INFINITY, tHi = INFINITY;
  for (int k = 0; k < 3; ++k) {
    const double lo = f.lo[k] - q.pad + kMargin, hi = f.hi[k] + q.pad - kMargin;
    if (d[k] == 0.0) {
      if (!(o[k] > lo && o[k] < hi)) return false;
      continue;
    }
    const double t1 = (lo - o[k]) / d[k], t2 = (hi - o[k]) / d[k];
    tLo = std::max(tLo, std::min(t1, t2));
    tHi = std::min(tHi, std::max(t1, t2));
  }
  return tLo < tHi;
}

}  // namespace veskel::test
