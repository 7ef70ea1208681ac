// From a host handle to a small number. Handles that lie dense in their range (consecutive
// records or numbers, the common case) index a plain array, so look-ups in scan order touch
// memory in order; any others go to one open-addressed table. No allocation per entry.
#pragma once

#include <cstdint>
#include <vector>

namespace veskel {

class HandleIndex {
 public:
  static constexpr uint32_t kAbsent = UINT32_MAX;

  // What the layout depends on: the range of the handles and the differences between them.
  struct KeyBounds {
    bool any = false;
    uintptr_t lo = UINTPTR_MAX, hi = 0, first = 0;
    // Differences from `first` share the trailing zero bits of the differences from the lowest.
    uintptr_t offsets = 0;

    void add(const void* handle) {
      const auto key = reinterpret_cast<uintptr_t>(handle);
      if (!any) first = key;
      any = true;
      lo = key < lo ? key : lo;
      hi = key > hi ? key : hi;
      offsets |= key - first;
    }
    // Both sets of handles together.
    void merge(const KeyBounds& other) {
      if (!other.any) return;
      if (!any) {
        *this = other;
        return;
      }
      lo = other.lo < lo ? other.lo : lo;
      hi = other.hi > hi ? other.hi : hi;
      offsets |= other.offsets | (other.first - first);
    }
  };

  // Chooses the layout for the n handles that are about to be inserted, which
  // forEachKey(visit) passes to visit one by one (other handles may still be inserted; they only
  // cost the array its speed). Empties the index.
  template <typename ForEachKey>
  void planFor(std::size_t n, const ForEachKey& forEachKey) {
    KeyBounds bounds;
    forEachKey([&](const void* handle) { bounds.add(handle); });
    planFor(n, bounds);
  }
  // The same, for handles already summed up.
  void planFor(std::size_t n, const KeyBounds& bounds);

  // The value of `handle`, or kAbsent.
  uint32_t find(const void* handle) const;

  // Stores `value` for `handle` unless it has one already; gives the value it now has.
  uint32_t insertFirst(const void* handle, uint32_t value);

  std::size_t size() const { return size_; }
  void release();

  // The array layout, as planFor chose it: its number of cells, and the cell of a handle that
  // was planned for. Every handle planned for has a cell.
  bool arrayLayout() const { return array_; }
  std::size_t cellCount() const { return cells_.size(); }
  std::size_t cellOf(const void* handle) const {
    return (reinterpret_cast<uintptr_t>(handle) - base_) >> step_;
  }
  // In the array layout: stores `value` for the handle of `cell`, which has none yet.
  void numberCell(std::size_t cell, uint32_t value) {
    cells_[cell] = value;
    ++size_;
  }

 private:
  struct Slot {
    uintptr_t key;
    uint32_t value;  // kAbsent: an empty slot
  };
  std::size_t slotOf(uintptr_t key) const;
  void grow(std::size_t slots);
  void leaveArray();

  // The array: cells_[(key - base_) >> step_] for keys in range on the step.
  bool array_ = false;
  std::vector<uint32_t> cells_;
  uintptr_t base_ = 0;
  unsigned step_ = 0;

  // The table.
  std::vector<Slot> slots_;
  unsigned shift_ = 64;

  std::size_t size_ = 0;
};

}  // namespace veskel
