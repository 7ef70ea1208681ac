// Binary mesh files for tests, built value by value in either byte order.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace veskel::cli::testing {

class BinaryBytes {
 public:
  explicit BinaryBytes(bool bigEndian = false) : big_(bigEndian) {}

  BinaryBytes& text(std::string_view text) {
    bytes_ += text;
    return *this;
  }
  // `value` in the chosen byte order, in the bytes of its own type.
  template <typename T>
  BinaryBytes& put(T value) {
    char raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));
    if (big_ == (std::endian::native == std::endian::little)) std::reverse(raw, raw + sizeof(T));
    bytes_.append(raw, sizeof(T));
    return *this;
  }
  const std::string& str() const { return bytes_; }

 private:
  bool big_;
  std::string bytes_;
};

// The value of type T stored at `offset` of `bytes` in the given byte order.
template <typename T>
T valueAt(std::string_view bytes, std::size_t offset, bool bigEndian = false) {
  char raw[sizeof(T)];
  std::memcpy(raw, bytes.data() + offset, sizeof(T));
  if (bigEndian == (std::endian::native == std::endian::little)) std::reverse(raw, raw + sizeof(T));
  T value;
  std::memcpy(&value, raw, sizeof(T));
  return value;
}

}  // namespace veskel::cli::testing
