// Vectors of plain values that `resize` leaves unwritten. The large arrays of an index are
// written once, in parallel, right after they are made; zeroing them first would make the
// calling thread alone take the page faults of all their new memory, which costs more than the
// parallel fill itself.
#pragma once

#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace veskel {

template <typename T>
class DefaultInitAllocator : public std::allocator<T> {
 public:
  template <typename U>
  struct rebind {
    using other = DefaultInitAllocator<U>;
  };

  DefaultInitAllocator() = default;
  template <typename U>
  DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}

  // Default-initialised: for a trivial type, nothing is written.
  template <typename U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

template <typename T>
using FreshVector = std::vector<T, DefaultInitAllocator<T>>;

}  // namespace veskel
