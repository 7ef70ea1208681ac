// Codes along a Morton (Z-order) curve over a box, their sort, and the split of a sorted range
// where the codes' highest differing bit changes: the indexes use them to put spatially close
// triangles into the same leaves and nodes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "geometry/vec3.h"

namespace veskel {

// A key is a code above a position's index (code << kMortonIndexBits | index), so that keys
// sorted by code keep equal codes in index order.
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

// Where the sorted keys [first, end) split: at the first key whose code has the highest bit in
// which the codes of the first and the last key differ set, or at the middle when their codes
// are equal. A key holds its code above its lowest `indexBits` bits.
uint32_t mortonSplit(const uint64_t* keys,
                     uint32_t first,
                     uint32_t end,
                     int indexBits = kMortonIndexBits);

}  // namespace veskel
