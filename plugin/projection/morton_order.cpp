#include "projection/morton_order.h"

#include <algorithm>
#include <cmath>

namespace veskel {

namespace {

// Spreads the low 21 bits of x so that two zero bits follow each.
uint64_t spreadBits(uint64_t x) {
  x &= 0x1fffff;
  x = (x | x << 32) & 0x1f00000000ffffULL;
  x = (x | x << 16) & 0x1f0000ff0000ffULL;
  x = (x | x << 8) & 0x100f00f00f00f00fULL;
  x = (x | x << 4) & 0x10c30c30c30c30c3ULL;
  x = (x | x << 2) & 0x1249249249249249ULL;
  return x;
}

uint64_t cellOf(double x, double lo, double scale) {
  const double cell = std::floor((x - lo) * scale);
  return static_cast<uint64_t>(std::clamp(cell, 0.0, 2097151.0));
}

}  // namespace

std::vector<uint32_t> mortonOrder(const std::vector<Vec3>& positions) {
  const std::size_t n = positions.size();
  Vec3 lo{INFINITY, INFINITY, INFINITY};
  Vec3 hi{-INFINITY, -INFINITY, -INFINITY};
  for (const Vec3& p : positions) {
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
  const auto scaleOf = [](double a, double b) { return b > a ? 2097151.0 / (b - a) : 0.0; };
  const double sx = scaleOf(lo.x, hi.x);
  const double sy = scaleOf(lo.y, hi.y);
  const double sz = scaleOf(lo.z, hi.z);

  // Keys with the index in the low 32 bits would need 95 bits; two stable radix passes over
  // (code, index) pairs sort by code and keep index order within equal codes.
  std::vector<uint64_t> codes(n);
  for (std::size_t i = 0; i < n; ++i) {
    const Vec3& p = positions[i];
    codes[i] = spreadBits(cellOf(p.x, lo.x, sx)) << 2 | spreadBits(cellOf(p.y, lo.y, sy)) << 1 |
               spreadBits(cellOf(p.z, lo.z, sz));
  }
  std::vector<uint32_t> order(n);
  std::vector<uint32_t> next(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<uint32_t>(i);
  constexpr int kBits = 16;
  constexpr std::size_t kBuckets = std::size_t{1} << kBits;
  std::vector<std::size_t> count(kBuckets);
  for (int shift = 0; shift < 64; shift += kBits) {
    std::fill(count.begin(), count.end(), 0);
    for (uint32_t i : order) ++count[(codes[i] >> shift) & (kBuckets - 1)];
    std::size_t sum = 0;
    for (std::size_t& c : count) {
      const std::size_t k = c;
      c = sum;
      sum += k;
    }
    for (uint32_t i : order) next[count[(codes[i] >> shift) & (kBuckets - 1)]++] = i;
    order.swap(next);
  }
  return order;
}

}  // namespace veskel
