// Positions and vectors in model units.
#pragma once

namespace veskel {

struct Vec3 {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
  friend bool operator==(const Vec3&, const Vec3&) = default;
};

// Frame coordinates: a permutation of (x, y, z), turned for Pipe, Ball and Fit.
struct Uvw {
  double u = 0.0;
  double v = 0.0;
  double w = 0.0;
  friend bool operator==(const Uvw&, const Uvw&) = default;
};

}  // namespace veskel
