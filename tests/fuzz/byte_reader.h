// Reads a fuzz input front to back, one byte at a time. A read past the end gives 0, so every
// input, however short, decodes to something and a longer input only adds to it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace veskel::fuzz {

class ByteReader {
 public:
  ByteReader(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  uint8_t next() { return offset_ < size_ ? data_[offset_++] : 0; }
  // A byte taken modulo `count` (count > 0).
  std::size_t below(std::size_t count) { return next() % count; }

 private:
  const uint8_t* data_;
  std::size_t size_;
  std::size_t offset_ = 0;
};

}  // namespace veskel::fuzz
