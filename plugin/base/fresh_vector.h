// Vectors of plain values that `resize` leaves unwritten. The large arrays of an index are
// written once, in parallel, right after they are made; zeroing them first would make the
// calling thread alone take the page faults of all their new memory, which costs more than the
// parallel fill itself.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "base/default_init_allocator.h"
#include "base/parallel_blocks.h"

namespace veskel {

template <typename T>
using FreshVector = std::vector<T, DefaultInitAllocator<T>>;

// Value-initialises [first, first + n) of new memory, on all cores when there is much of it:
// clearing touches the memory for the first time, and when one thread takes all the page faults
// (the host's scans, which fill the lists, run on one) they cost more than the clearing itself.
// Each thread clears whole stretches of 512 kB: a page table maps 2 MB, and threads that fault
// in the same one wait for each other on its lock, so few may share one; smaller stretches
// would leave a list of a few MB to one thread.
template <typename T>
void clearOnAllCores(T* first, std::size_t n) {
  constexpr std::size_t kStretch = (std::size_t{1} << 19) / sizeof(T);
  parallelBlocks(n, kStretch, [first](std::size_t begin, std::size_t end) {
    std::uninitialized_value_construct(first + begin, first + end);
  });
}

// n value-initialised elements, cleared on all cores.
template <typename T>
FreshVector<T> clearedVector(std::size_t n) {
  FreshVector<T> v(n);
  clearOnAllCores(v.data(), n);
  return v;
}

}  // namespace veskel
