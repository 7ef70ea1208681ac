// From a host handle to a small number, in one open-addressed table: no allocation per entry,
// and a look-up touches one or two adjacent slots.
#pragma once

#include <cstdint>
#include <vector>

#include "host/host_api.h"

namespace veskel {

class HandleIndex {
 public:
  static constexpr uint32_t kAbsent = UINT32_MAX;

  // Room for n handles without growing.
  void reserve(std::size_t n);

  // The value of `handle`, or kAbsent.
  uint32_t find(const void* handle) const;

  // Stores `value` for `handle` unless it has one already; gives the value it now has.
  uint32_t insertFirst(const void* handle, uint32_t value);

  std::size_t size() const { return size_; }
  void release();

 private:
  struct Slot {
    uintptr_t key;
    uint32_t value;  // kAbsent: an empty slot
  };
  std::size_t slotOf(uintptr_t key) const;
  void grow(std::size_t slots);

  std::vector<Slot> slots_;
  std::size_t size_ = 0;
  unsigned shift_ = 64;
};

}  // namespace veskel
