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

  // The records in the order they were made.
  template <typename Store, typename Record>
  class Walk {
   public:
    Walk(Store* store, std::size_t i) : store_(store), i_(i) {}
    Record& operator*() const { return (*store_)[i_]; }
    Walk& operator++() {
      ++i_;
      return *this;
    }
    bool operator==(const Walk& other) const { return i_ == other.i_; }

   private:
    Store* store_;
    std::size_t i_;
  };
  Walk<ChunkStore, T> begin() { return {this, 0}; }
  Walk<ChunkStore, T> end() { return {this, size_}; }
  Walk<const ChunkStore, const T> begin() const { return {this, 0}; }
  Walk<const ChunkStore, const T> end() const { return {this, size_}; }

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
