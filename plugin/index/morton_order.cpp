#include "index/morton_order.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

#include "base/parallel_blocks.h"

namespace veskel {

namespace {

constexpr double kCells = 1023.0;  // 10 bits per axis

// Spreads the low 10 bits of x so that two zero bits follow each.
uint64_t spreadBits(uint64_t x) {
  x &= 0x3ff;
  x = (x | x << 32) & 0x1f00000000ffffULL;
  x = (x | x << 16) & 0x1f0000ff0000ffULL;
  x = (x | x << 8) & 0x100f00f00f00f00fULL;
  x = (x | x << 4) & 0x10c30c30c30c30c3ULL;
  x = (x | x << 2) & 0x1249249249249249ULL;
  return x;
}

// The cell floor((x - lo) * scale), clamped to [0, kCells]. Written so that NaN (a NaN corner,
// or 0 times the infinite scale of a subnormal extent) goes to cell 0, as a NaN cast to an
// integer is undefined; the cast truncates, which is the floor for the values of at least 1 it
// is given.
uint64_t cellOf(double x, double lo, double scale) {
  const double cell = (x - lo) * scale;
  return cell >= 1.0 ? static_cast<uint64_t>(std::min(cell, kCells)) : 0;
}

}  // namespace

MortonGrid mortonGrid(Vec3 lo, Vec3 hi) {
  const auto scaleOf = [](double a, double b) { return b > a ? kCells / (b - a) : 0.0; };
  return {lo, {scaleOf(lo.x, hi.x), scaleOf(lo.y, hi.y), scaleOf(lo.z, hi.z)}};
}

uint64_t mortonCode(const MortonGrid& grid, Vec3 p) {
  return spreadBits(cellOf(p.x, grid.lo.x, grid.scale.x)) << 2 |
         spreadBits(cellOf(p.y, grid.lo.y, grid.scale.y)) << 1 |
         spreadBits(cellOf(p.z, grid.lo.z, grid.scale.z));
}

// A least-significant-digit radix sort in passes of 10 bits. Each pass counts per chunk on all
// cores, gives every (digit, chunk) its place in digit order then chunk order, and scatters each
// chunk in its own order, so the result is that of one sequential stable pass. A pass whose
// digit is the same for every key is left out.
void sortMortonKeys(uint64_t* keys, uint64_t* spare, std::size_t n) {
  constexpr int kBits = 10;
  constexpr std::size_t kBuckets = std::size_t{1} << kBits;
  const std::size_t chunk = std::max<std::size_t>(16384, (n + 63) / 64);
  const std::size_t chunks = (n + chunk - 1) / chunk;
  std::vector<std::size_t> places(chunks * kBuckets);
  uint64_t* from = keys;
  uint64_t* to = spare;
  for (int shift = kMortonIndexBits; shift < 64; shift += kBits) {
    parallelBlocks(n, chunk, [&](std::size_t begin, std::size_t end) {
      std::size_t* count = &places[begin / chunk * kBuckets];
      std::fill(count, count + kBuckets, 0);
      for (std::size_t i = begin; i < end; ++i) ++count[(from[i] >> shift) & (kBuckets - 1)];
    });
    bool oneDigit = false;
    std::size_t sum = 0;
    for (std::size_t digit = 0; digit < kBuckets; ++digit) {
      const std::size_t before = sum;
      for (std::size_t c = 0; c < chunks; ++c) {
        const std::size_t k = places[c * kBuckets + digit];
        places[c * kBuckets + digit] = sum;
        sum += k;
      }
      oneDigit = oneDigit || sum - before == n;
    }
    if (oneDigit) continue;
    parallelBlocks(n, chunk, [&](std::size_t begin, std::size_t end) {
      std::size_t* place = &places[begin / chunk * kBuckets];
      for (std::size_t i = begin; i < end; ++i) {
        to[place[(from[i] >> shift) & (kBuckets - 1)]++] = from[i];
      }
    });
    std::swap(from, to);
  }
  if (from != keys) {
    parallelBlocks(n, chunk, [&](std::size_t begin, std::size_t end) {
      std::copy(from + begin, from + end, keys + begin);
    });
  }
}

uint32_t mortonSplit(const uint64_t* keys, uint32_t first, uint32_t end, int indexBits) {
  const uint64_t a = keys[first] >> indexBits;
  const uint64_t b = keys[end - 1] >> indexBits;
  if (a == b) return first + (end - first) / 2;
  const uint64_t bit = uint64_t{1} << (63 - std::countl_zero(a ^ b) + indexBits);
  const uint64_t* found =
      std::partition_point(keys + first, keys + end, [&](uint64_t k) { return (k & bit) == 0; });
  return static_cast<uint32_t>(found - keys);
}

}  // namespace veskel
