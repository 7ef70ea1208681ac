#include "capture/handle_index.h"

#include <algorithm>
#include <bit>

namespace veskel {

namespace {

uintptr_t keyOf(const void* handle) { return reinterpret_cast<uintptr_t>(handle); }

// Arrays up to this many cells per handle (and a small floor) are worth their memory.
constexpr std::size_t kCellsPerKey = 4;
constexpr std::size_t kMinCells = 1024;

}  // namespace

void HandleIndex::planFor(std::size_t n, const KeyBounds& bounds) {
  release();
  if (!bounds.any) return;
  const uintptr_t lo = bounds.lo;
  const unsigned step =
      bounds.offsets == 0 ? 0 : static_cast<unsigned>(std::countr_zero(bounds.offsets));
  // The cells less one: handles that span the whole address range would make the count itself
  // wrap to 0.
  const uintptr_t lastCell = (bounds.hi - lo) >> step;
  if (lastCell < kCellsPerKey * n + kMinCells) {
    array_ = true;
    base_ = lo;
    step_ = step;
    cells_.assign(static_cast<std::size_t>(lastCell) + 1, kAbsent);
  } else {
    grow(std::bit_ceil(std::max<std::size_t>(16, 2 * n)));
  }
}

// Fibonacci hashing: the high bits of the product spread handles that differ only in their low
// bits over the whole table.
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

// A handle off the array's range or step: everything moves to the table.
void HandleIndex::leaveArray() {
  std::vector<uint32_t> cells = std::move(cells_);
  array_ = false;
  cells_ = {};
  const std::size_t count = size_;
  size_ = 0;
  grow(std::bit_ceil(std::max<std::size_t>(16, 4 * count)));
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (cells[i] == kAbsent) continue;
    insertFirst(reinterpret_cast<const void*>(base_ + (uintptr_t{i} << step_)), cells[i]);
  }
}

uint32_t HandleIndex::find(const void* handle) const {
  if (size_ == 0) return kAbsent;
  const uintptr_t key = keyOf(handle);
  if (array_) {
    const uintptr_t offset = key - base_;
    if (key < base_ || (offset & ((uintptr_t{1} << step_) - 1)) != 0) return kAbsent;
    const uintptr_t cell = offset >> step_;
    return cell < cells_.size() ? cells_[cell] : kAbsent;
  }
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = slotOf(key);; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    if (s.value == kAbsent) return kAbsent;
    if (s.key == key) return s.value;
  }
}

uint32_t HandleIndex::insertFirst(const void* handle, uint32_t value) {
  const uintptr_t key = keyOf(handle);
  if (array_) {
    const uintptr_t offset = key - base_;
    const uintptr_t cell = offset >> step_;
    if (key >= base_ && (offset & ((uintptr_t{1} << step_) - 1)) == 0 && cell < cells_.size()) {
      uint32_t& stored = cells_[cell];
      if (stored == kAbsent) {
        stored = value;
        ++size_;
      }
      return stored;
    }
    leaveArray();
  }
  if (2 * (size_ + 1) > slots_.size()) grow(std::max<std::size_t>(16, 2 * slots_.size()));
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
  array_ = false;
  // Swapped out, not assigned {} (which empties a vector but keeps its memory).
  std::vector<uint32_t>().swap(cells_);
  base_ = 0;
  step_ = 0;
  std::vector<Slot>().swap(slots_);
  shift_ = 64;
  size_ = 0;
}

}  // namespace veskel
