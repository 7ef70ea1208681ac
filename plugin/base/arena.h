// Arrays handed out from large blocks that never move and live until the arena goes: for the
// many small arrays (a polygon's corner handles) that are all freed together. Header-only,
// shared by the module and the headless host.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

namespace veskel {

template <typename T>
class Arena {
 public:
  // n places in a row. When the last block has no room for them, a new one takes over: of
  // max(n, blockSize(total)) places, total those of every block so far, made by
  // newBlock(places), which also decides whether and how its memory is cleared.
  template <typename BlockSize, typename NewBlock>
  T* allocate(std::size_t n, const BlockSize& blockSize, const NewBlock& newBlock) {
    if (n > capacity_ - used_) {
      const std::size_t places = std::max(n, blockSize(total_));
      blocks_.push_back(newBlock(places));
      capacity_ = places;
      total_ += places;
      used_ = 0;
    }
    T* array = blocks_.back().get() + used_;
    used_ += n;
    return array;
  }

  // Takes over a block of `places` that the caller has handed out itself, whole: the next
  // array starts a block of its own.
  void adopt(std::unique_ptr<T[]> block, std::size_t places) {
    blocks_.push_back(std::move(block));
    capacity_ = used_ = places;
    total_ += places;
  }

 private:
  std::vector<std::unique_ptr<T[]>> blocks_;
  std::size_t used_ = 0;      // of the last block
  std::size_t capacity_ = 0;  // of the last block
  std::size_t total_ = 0;     // of all blocks
};

}  // namespace veskel
