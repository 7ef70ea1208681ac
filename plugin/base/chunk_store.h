// Records in fixed-size chunks: a record never moves once made, and one allocation serves
// many records, so a million records cost a few dozen allocations to make and to free.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "base/fresh_vector.h"

namespace veskel {

template <typename T>
class ChunkStore {
  static_assert(std::is_trivially_destructible_v<T>, "records are plain data");
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

 public:
  static constexpr std::size_t kShift = 10;
  static constexpr std::size_t kChunk = std::size_t{1} << kShift;

  // A value-initialised record at the end.
  T& emplace_back() {
    if (size_ == chunks_.size() * kChunk) addSlab();
    T& record = (*this)[size_];
    ++size_;
    return record;
  }

  // Value-initialised records up to n in all.
  void extendTo(std::size_t n) {
    while (size_ < n) {
      if (size_ == chunks_.size() * kChunk) addSlab();
      size_ = std::min(n, chunks_.size() * kChunk);
    }
  }

  T& operator[](std::size_t i) { return chunks_[i >> kShift][i & (kChunk - 1)]; }
  const T& operator[](std::size_t i) const { return chunks_[i >> kShift][i & (kChunk - 1)]; }
  const T& front() const { return (*this)[0]; }
  const T& back() const { return (*this)[size_ - 1]; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // The records in the order they were made, a chunk at a time.
  template <typename Record>
  class Walk {
   public:
    Walk(T* const* chunks, std::size_t i, std::size_t size)
        : chunks_(chunks), i_(i), size_(size), at_(placeOf(i)) {}
    Record& operator*() const { return *at_; }
    Walk& operator++() {
      ++i_;
      at_ = i_ % kChunk == 0 ? placeOf(i_) : at_ + 1;
      return *this;
    }
    bool operator==(const Walk& other) const { return i_ == other.i_; }

   private:
    T* placeOf(std::size_t i) const {
      return i < size_ ? chunks_[i >> kShift] + i % kChunk : nullptr;
    }
    T* const* chunks_;
    std::size_t i_;
    std::size_t size_;
    T* at_;  // record i_, null at the end
  };
  Walk<T> begin() { return {chunks_.data(), 0, size_}; }
  Walk<T> end() { return {chunks_.data(), size_, size_}; }
  Walk<const T> begin() const { return {chunks_.data(), 0, size_}; }
  Walk<const T> end() const { return {chunks_.data(), size_, size_}; }

  // Gives the memory back.
  void release() {
    std::vector<T*>().swap(chunks_);
    std::vector<Slab>().swap(slabs_);
    size_ = 0;
  }

 private:
  struct FreeSlab {
    void operator()(T* p) const { ::operator delete(static_cast<void*>(p)); }
  };
  using Slab = std::unique_ptr<T, FreeSlab>;

  // Each slab adds a quarter of the chunks so far, up to about kMaxSlabBytes: a large list
  // takes few allocations, and the end of the last slab, cleared but unused, stays within a
  // fifth of the list and within kMaxSlabBytes (it is resident memory at the run's peak).
  static constexpr std::size_t kMaxSlabBytes = std::size_t{4} << 20;
  static constexpr std::size_t kMaxSlabChunks =
      std::max<std::size_t>(1, kMaxSlabBytes / (kChunk * sizeof(T)));
  // A slab is cleared as it is made.
  void addSlab() {
    const std::size_t chunks = std::clamp<std::size_t>(chunks_.size() / 4, 1, kMaxSlabChunks);
    const std::size_t records = chunks * kChunk;
    chunks_.reserve(chunks_.size() + chunks);
    slabs_.reserve(slabs_.size() + 1);
    T* first = static_cast<T*>(::operator new(records * sizeof(T)));
    slabs_.emplace_back(first);
    clearOnAllCores(first, records);
    for (std::size_t c = 0; c < chunks; ++c) chunks_.push_back(first + c * kChunk);
  }

  std::vector<T*> chunks_;  // every chunk of every slab, in order
  std::vector<Slab> slabs_;
  std::size_t size_ = 0;
};

}  // namespace veskel
