// An allocator whose construct() with no arguments default-initialises: a vector of plain
// values that resize leaves unwritten, for arrays that are filled in parallel right after they
// are made (zeroing them first would make one thread take every page fault of their new
// memory). Header-only, shared by the module and the headless host.
#pragma once

#include <memory>
#include <new>
#include <type_traits>
#include <utility>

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

}  // namespace veskel
