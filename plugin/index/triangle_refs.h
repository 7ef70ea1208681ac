// The target triangles of a run in list order, by position: read from their store when the list
// runs through it in order (as capture makes it), so that no array of 8 bytes per triangle is
// needed, or else from an array of their addresses that the caller keeps.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "base/chunk_store.h"
#include "capture/work_lists.h"

namespace veskel {

// The most triangles an index numbers: the indexes keep list positions and counts in 32 bits,
// some with a flag bit. A longer list is searched the plain way, never with wrapped numbers.
constexpr std::size_t kMaxIndexedTriangles = std::size_t{1} << 31;

class TriangleRefs {
 public:
  TriangleRefs() = default;
  TriangleRefs(std::span<const TargetTriangle* const> addresses)
      : addresses_(addresses.data()), size_(addresses.size()) {}
  TriangleRefs(const std::vector<const TargetTriangle*>& addresses)
      : TriangleRefs(std::span<const TargetTriangle* const>(addresses)) {}
  explicit TriangleRefs(const ChunkStore<TargetTriangle>& store)
      : store_(&store), size_(store.size()) {}

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const TargetTriangle* operator[](std::size_t i) const {
    return store_ != nullptr ? &(*store_)[i] : addresses_[i];
  }

 private:
  const ChunkStore<TargetTriangle>* store_ = nullptr;
  const TargetTriangle* const* addresses_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace veskel
