#include "capture/handle_index.h"

#include <algorithm>
#include <bit>

namespace veskel {

// Fibonacci hashing: the high bits of the product spread handles that differ only in their low
// bits (consecutive addresses or numbers) over the whole table.
std::size_t HandleIndex::slotOf(uintptr_t key) const {
  return static_cast<std::size_t>((uint64_t{key} * 0x9E3779B97F4A7C15ull) >> shift_);
}

void HandleIndex::grow(std::size_t slots) {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(slots, Slot{0, kAbsent});
  shift_ = 64 - static_cast<unsigned>(std::countr_zero(slots));
  const std::size_t mask = slots - 1;
  for (const Slot& s : old) {
    if (s.value == kAbsent) continue;
    std::size_t i = slotOf(s.key);
    while (slots_[i].value != kAbsent) i = (i + 1) & mask;
    slots_[i] = s;
  }
}

void HandleIndex::reserve(std::size_t n) {
  // At most half full.
  const std::size_t wanted = std::bit_ceil(std::max<std::size_t>(16, 2 * n));
  if (wanted > slots_.size()) grow(wanted);
}

uint32_t HandleIndex::find(const void* handle) const {
  if (size_ == 0) return kAbsent;
  const auto key = reinterpret_cast<uintptr_t>(handle);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = slotOf(key);; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    if (s.value == kAbsent) return kAbsent;
    if (s.key == key) return s.value;
  }
}

uint32_t HandleIndex::insertFirst(const void* handle, uint32_t value) {
  if (2 * (size_ + 1) > slots_.size()) grow(std::max<std::size_t>(16, 2 * slots_.size()));
  const auto key = reinterpret_cast<uintptr_t>(handle);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = slotOf(key);; i = (i + 1) & mask) {
    Slot& s = slots_[i];
    if (s.value == kAbsent) {
      s = Slot{key, value};
      ++size_;
      return value;
    }
    if (s.key == key) return s.value;
  }
}

void HandleIndex::release() {
  slots_ = {};
  size_ = 0;
  shift_ = 64;
}

}  // namespace veskel
