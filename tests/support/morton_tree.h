// The Morton order of a list of positions and the tree of its code prefixes, built on all cores
// from the module's codes, sort and split: the forms the Morton tests check those parts through.
#pragma once

#include <cstdint>
#include <vector>

#include "geometry/vec3.h"
#include "index/morton_order.h"

namespace veskel {

struct MortonOrder {
  std::vector<uint32_t> order;  // indices 0..n-1 by ascending code, ties by ascending index
  std::vector<uint64_t> codes;  // the code of order[i]
};

// The Morton codes of the positions (10 bits per axis over the box of all positions), sorted.
// At most 2^32 positions.
MortonOrder mortonOrder(const std::vector<Vec3>& positions);

// A node of the prefix tree over positions [first, first + count) of a MortonOrder: a leaf
// (left == right == kNoChild) or the parent of two nodes that split the range where the
// highest differing code bit changes (at the middle when all codes are equal).
struct MortonNode {
  uint32_t first;
  uint32_t count;
  uint32_t left;
  uint32_t right;
};
constexpr uint32_t kNoChild = 0xffffffffu;

// The tree with leaves of at most leafSize positions; every node comes after its children, so
// the root is the last node. Empty for no codes.
std::vector<MortonNode> mortonTree(const std::vector<uint64_t>& codes, uint32_t leafSize);

}  // namespace veskel
