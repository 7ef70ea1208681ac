// Records in fixed-size chunks: a record never moves once made, and one allocation serves
// kChunk records, so a million records cost a thousand allocations to make and to free.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace veskel {

template <typename T>
class ChunkStore {
 public:
  static constexpr std::size_t kShift = 10;
  static constexpr std::size_t kChunk = std::size_t{1} << kShift;

  // A value-initialised record at the end.
  T& emplace_back() {
    if (size_ == chunks_.size() * kChunk) {
      // Default-initialised: each record is cleared as it is handed out, not the chunk ahead.
      chunks_.push_back(std::unique_ptr<T[]>(new T[kChunk]));
    }
    T& record = chunks_.back()[size_ & (kChunk - 1)];
    record = T{};
    ++size_;
    return record;
  }

  // Value-initialised records up to n in all.
  void extendTo(std::size_t n) {
    while (size_ < n) emplace_back();
  }

  T& operator[](std::size_t i) { return chunks_[i >> kShift][i & (kChunk - 1)]; }
  const T& operator[](std::size_t i) const { return chunks_[i >> kShift][i & (kChunk - 1)]; }
  const T& front() const { return (*this)[0]; }
  const T& back() const { return (*this)[size_ - 1]; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // Gives the memory back.
  void release() {
    std::vector<std::unique_ptr<T[]>>().swap(chunks_);
    size_ = 0;
  }

 private:
  std::vector<std::unique_ptr<T[]>> chunks_;
  std::size_t size_ = 0;
};

}  // namespace veskel
