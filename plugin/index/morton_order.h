// The order of positions along a Morton (Z-order) curve over their bounding box, and the tree of
// that order's code prefixes, which the bounding volume hierarchies use to put spatially close
// records into the same leaves and nodes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "geometry/vec3.h"

namespace veskel {

struct MortonOrder {
  std::vector<uint32_t> order;  // indices 0..n-1 by ascending code, ties by ascending index
  std::vector<uint64_t> codes;  // the code of order[i]
};

// The Morton codes of the positions (10 bits per axis over the box of all positions), sorted.
// At most 2^32 positions.
// Only the grouping depends on this: every caller visits its results in list order afterwards.
MortonOrder mortonOrder(const std::vector<Vec3>& positions);

// The parts of mortonOrder, for callers that make their positions on the fly. A key is a code
// above a position's index (code << kMortonIndexBits | index), so that keys sorted by code keep
// equal codes in index order.
constexpr int kMortonIndexBits = 34;

// The grid of 1024 cells per axis over the box [lo, hi].
struct MortonGrid {
  Vec3 lo;
  Vec3 scale;  // cells per unit of each axis; 0 for an axis of no extent
};
MortonGrid mortonGrid(Vec3 lo, Vec3 hi);

// The 30-bit code of p's cell; a coordinate outside the box goes to the nearest cell, NaN to
// cell 0.
uint64_t mortonCode(const MortonGrid& grid, Vec3 p);

// Sorts keys[0, n) by their code bits, stably, on all cores; spare[0, n) is scratch.
void sortMortonKeys(uint64_t* keys, uint64_t* spare, std::size_t n);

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
