#include "projection/morton_order.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "projection/parallel_blocks.h"

namespace veskel {

namespace {

constexpr int kIndexBits = 34;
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

uint64_t cellOf(double x, double lo, double scale) {
  const double cell = std::floor((x - lo) * scale);
  // Written so that NaN (a NaN corner, or 0 times the infinite scale of a subnormal extent)
  // goes to cell 0: a NaN cast to an integer is undefined.
  return cell > 0.0 ? static_cast<uint64_t>(std::min(cell, kCells)) : 0;
}

}  // namespace

MortonOrder mortonOrder(const std::vector<Vec3>& positions) {
  const std::size_t n = positions.size();
  Vec3 lo{INFINITY, INFINITY, INFINITY};
  Vec3 hi{-INFINITY, -INFINITY, -INFINITY};
  for (const Vec3& p : positions) {
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
  const auto scaleOf = [](double a, double b) { return b > a ? kCells / (b - a) : 0.0; };
  const double sx = scaleOf(lo.x, hi.x);
  const double sy = scaleOf(lo.y, hi.y);
  const double sz = scaleOf(lo.z, hi.z);

  // Keys of the 30-bit code above the 34-bit index, so that one radix sort over the code bits
  // orders by code and, within equal codes, by index (the passes are stable).
  std::vector<uint64_t> keys(n);
  parallelBlocks(n, 65536, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      const Vec3& p = positions[i];
      const uint64_t code = spreadBits(cellOf(p.x, lo.x, sx)) << 2 |
                            spreadBits(cellOf(p.y, lo.y, sy)) << 1 |
                            spreadBits(cellOf(p.z, lo.z, sz));
      keys[i] = code << kIndexBits | i;
    }
  });
  std::vector<uint64_t> next(n);
  constexpr int kBits = 10;
  constexpr std::size_t kBuckets = std::size_t{1} << kBits;
  std::vector<std::size_t> count(kBuckets);
  for (int shift = kIndexBits; shift < 64; shift += kBits) {
    std::fill(count.begin(), count.end(), 0);
    for (uint64_t k : keys) ++count[(k >> shift) & (kBuckets - 1)];
    std::size_t sum = 0;
    for (std::size_t& c : count) {
      const std::size_t k = c;
      c = sum;
      sum += k;
    }
    for (uint64_t k : keys) next[count[(k >> shift) & (kBuckets - 1)]++] = k;
    keys.swap(next);
  }
  MortonOrder result;
  result.order.resize(n);
  result.codes.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    result.order[i] = static_cast<uint32_t>(keys[i] & ((uint64_t{1} << kIndexBits) - 1));
    result.codes[i] = keys[i] >> kIndexBits;
  }
  return result;
}

std::vector<MortonNode> mortonTree(const std::vector<uint64_t>& codes, uint32_t leafSize) {
  std::vector<MortonNode> nodes;
  if (codes.empty()) return nodes;
  nodes.reserve(2 * (codes.size() / leafSize + 1));
  // Ranges to split, with their parent's slot; children are emitted before parents by building
  // in reverse and flipping the indices at the end.
  struct Task {
    uint32_t first, count, parent;
    bool isLeft;
  };
  std::vector<Task> stack{{0, static_cast<uint32_t>(codes.size()), kNoChild, false}};
  while (!stack.empty()) {
    const Task task = stack.back();
    stack.pop_back();
    const uint32_t self = static_cast<uint32_t>(nodes.size());
    nodes.push_back({task.first, task.count, kNoChild, kNoChild});
    if (task.parent != kNoChild) {
      (task.isLeft ? nodes[task.parent].left : nodes[task.parent].right) = self;
    }
    if (task.count <= leafSize) continue;
    const uint64_t a = codes[task.first];
    const uint64_t b = codes[task.first + task.count - 1];
    uint32_t split = task.first + task.count / 2;
    if (a != b) {
      // The first position whose code has the highest differing bit set.
      const uint64_t bit = uint64_t{1} << (63 - std::countl_zero(a ^ b));
      const auto begin = codes.begin() + task.first;
      const auto found = std::partition_point(begin, begin + task.count,
                                              [&](uint64_t c) { return (c & bit) == 0; });
      split = static_cast<uint32_t>(found - codes.begin());
    }
    stack.push_back({split, task.first + task.count - split, self, false});
    stack.push_back({task.first, split - task.first, self, true});
  }
  // Parents were emitted first; reverse so that every node follows its children.
  const uint32_t last = static_cast<uint32_t>(nodes.size() - 1);
  std::reverse(nodes.begin(), nodes.end());
  for (MortonNode& node : nodes) {
    if (node.left != kNoChild) {
      node.left = last - node.left;
      node.right = last - node.right;
    }
  }
  return nodes;
}

}  // namespace veskel
