#include "index/morton_order.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>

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

MortonOrder mortonOrder(const std::vector<Vec3>& positions) {
  const std::size_t n = positions.size();
  // The box of all positions, block by block (a NaN coordinate is passed over, as std::min and
  // std::max keep their first argument then).
  struct Box {
    Vec3 lo{INFINITY, INFINITY, INFINITY};
    Vec3 hi{-INFINITY, -INFINITY, -INFINITY};
  };
  constexpr std::size_t kBlock = 65536;
  std::vector<Box> boxes((n + kBlock - 1) / kBlock);
  parallelBlocks(n, kBlock, [&](std::size_t begin, std::size_t end) {
    Box& b = boxes[begin / kBlock];
    for (std::size_t i = begin; i < end; ++i) {
      const Vec3& p = positions[i];
      b.lo = {std::min(b.lo.x, p.x), std::min(b.lo.y, p.y), std::min(b.lo.z, p.z)};
      b.hi = {std::max(b.hi.x, p.x), std::max(b.hi.y, p.y), std::max(b.hi.z, p.z)};
    }
  });
  Box all;
  for (const Box& b : boxes) {
    all.lo = {std::min(all.lo.x, b.lo.x), std::min(all.lo.y, b.lo.y), std::min(all.lo.z, b.lo.z)};
    all.hi = {std::max(all.hi.x, b.hi.x), std::max(all.hi.y, b.hi.y), std::max(all.hi.z, b.hi.z)};
  }
  const MortonGrid grid = mortonGrid(all.lo, all.hi);
  std::vector<uint64_t> keys(n);
  parallelBlocks(n, kBlock, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      keys[i] = mortonCode(grid, positions[i]) << kMortonIndexBits | i;
    }
  });
  // The spare buffer is left uninitialised: its pages are first touched on all cores.
  sortMortonKeys(keys.data(), std::unique_ptr<uint64_t[]>(new uint64_t[n]).get(), n);
  MortonOrder result;
  result.order.resize(n);
  parallelBlocks(n, kBlock, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      result.order[i] = static_cast<uint32_t>(keys[i] & ((uint64_t{1} << kMortonIndexBits) - 1));
      keys[i] >>= kMortonIndexBits;
    }
  });
  result.codes = std::move(keys);
  return result;
}

namespace {

// Where the range [first, first + count) of sorted codes splits: at the first code with the
// highest differing bit set, or at the middle when all codes are equal.
uint32_t splitOf(const std::vector<uint64_t>& codes, uint32_t first, uint32_t count) {
  const uint64_t a = codes[first];
  const uint64_t b = codes[first + count - 1];
  if (a == b) return first + count / 2;
  const uint64_t bit = uint64_t{1} << (63 - std::countl_zero(a ^ b));
  const auto begin = codes.begin() + first;
  const auto found =
      std::partition_point(begin, begin + count, [&](uint64_t c) { return (c & bit) == 0; });
  return static_cast<uint32_t>(found - codes.begin());
}

// The subtree of one range in preorder (a node, its left subtree, its right subtree), children
// named by their preorder position within the subtree.
void appendPreorder(const std::vector<uint64_t>& codes,
                    uint32_t first,
                    uint32_t count,
                    uint32_t leafSize,
                    std::vector<MortonNode>& nodes) {
  struct Task {
    uint32_t first, count, parent;
    bool isLeft;
  };
  const std::size_t start = nodes.size();
  std::vector<Task> stack{{first, count, kNoChild, false}};
  while (!stack.empty()) {
    const Task task = stack.back();
    stack.pop_back();
    const uint32_t self = static_cast<uint32_t>(nodes.size() - start);
    nodes.push_back({task.first, task.count, kNoChild, kNoChild});
    if (task.parent != kNoChild) {
      (task.isLeft ? nodes[start + task.parent].left : nodes[start + task.parent].right) = self;
    }
    if (task.count <= leafSize) continue;
    const uint32_t split = splitOf(codes, task.first, task.count);
    stack.push_back({split, task.first + task.count - split, self, false});
    stack.push_back({task.first, split - task.first, self, true});
  }
}

}  // namespace

std::vector<MortonNode> mortonTree(const std::vector<uint64_t>& codes, uint32_t leafSize) {
  std::vector<MortonNode> nodes;
  if (codes.empty()) return nodes;
  const uint32_t n = static_cast<uint32_t>(codes.size());

  // The top of the tree, split on this thread down to ranges of at most `grain` codes; those
  // ranges' subtrees are then built on all cores. Both parts are numbered in one preorder.
  const uint32_t grain = std::max<uint32_t>({leafSize, 8192, n / 256});
  struct Part {
    uint32_t first, count;
    bool subtree;          // built apart (a range of at most `grain` codes, or a leaf)
    uint32_t left, right;  // a top node's children: indices into parts
  };
  std::vector<Part> parts;
  const auto expand = [&](const auto& self, uint32_t first, uint32_t count) -> uint32_t {
    const uint32_t at = static_cast<uint32_t>(parts.size());
    const bool subtree = count <= grain;
    parts.push_back({first, count, subtree, 0, 0});
    if (subtree) return at;
    const uint32_t split = splitOf(codes, first, count);
    const uint32_t left = self(self, first, split - first);
    const uint32_t right = self(self, split, first + count - split);
    parts[at].left = left;
    parts[at].right = right;
    return at;
  };
  expand(expand, 0, n);

  std::vector<uint32_t> subtreeOf(parts.size(), kNoChild);
  std::vector<uint32_t> subtreeParts;
  for (uint32_t p = 0; p < parts.size(); ++p) {
    if (parts[p].subtree) {
      subtreeOf[p] = static_cast<uint32_t>(subtreeParts.size());
      subtreeParts.push_back(p);
    }
  }
  // Subtrees in preorder with local names, then every part's preorder position.
  std::vector<std::vector<MortonNode>> subtrees(subtreeParts.size());
  parallelBlocks(subtreeParts.size(), 1, [&](std::size_t begin, std::size_t end) {
    for (std::size_t s = begin; s < end; ++s) {
      const Part& part = parts[subtreeParts[s]];
      subtrees[s].reserve(2 * (part.count / leafSize + 1));
      appendPreorder(codes, part.first, part.count, leafSize, subtrees[s]);
    }
  });
  std::vector<uint32_t> position(parts.size());
  uint32_t total = 0;
  for (uint32_t p = 0; p < parts.size(); ++p) {
    position[p] = total;
    total += parts[p].subtree ? static_cast<uint32_t>(subtrees[subtreeOf[p]].size()) : 1;
  }

  // Preorder reversed, so that every node follows its children and the root is last.
  nodes.resize(total);
  const uint32_t last = total - 1;
  for (uint32_t p = 0; p < parts.size(); ++p) {
    const Part& part = parts[p];
    if (part.subtree) continue;
    nodes[last - position[p]] = {part.first, part.count, last - position[part.left],
                                 last - position[part.right]};
  }
  parallelBlocks(subtreeParts.size(), 1, [&](std::size_t begin, std::size_t end) {
    for (std::size_t s = begin; s < end; ++s) {
      const uint32_t base = position[subtreeParts[s]];
      for (std::size_t k = 0; k < subtrees[s].size(); ++k) {
        MortonNode node = subtrees[s][k];
        if (node.left != kNoChild) {
          node.left = last - (base + node.left);
          node.right = last - (base + node.right);
        }
        nodes[last - (base + k)] = node;
      }
    }
  });
  return nodes;
}

}  // namespace veskel
