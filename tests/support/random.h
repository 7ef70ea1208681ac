// Seeded numbers for the tests' generated scenes: the same seed gives the same scene anywhere.
#pragma once

#include <cstdint>
#include <random>

namespace veskel::test {

class Random {
 public:
  explicit Random(uint64_t seed) : engine_(seed) {}
  double unit() { return double(engine_() >> 11) * 0x1p-53; }
  double range(double lo, double hi) { return lo + (hi - lo) * unit(); }
  int below(int n) { return int(engine_() % uint64_t(n)); }
  bool chance(double p) { return unit() < p; }
  // A multiple of 1/8 in [lo, hi]: exact in binary, so grids and points line up exactly.
  double eighth(int lo, int hi) { return (lo * 8 + below((hi - lo) * 8 + 1)) / 8.0; }

 private:
  std::mt19937_64 engine_;
};

}  // namespace veskel::test
