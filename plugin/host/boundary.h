// Every function the host calls runs through one guard: the module never lets an exception
// cross into the host, and maps any escape to the table's failure code after `cleanup`.
#pragma once

#include <utility>

namespace veskel {

template <typename Result, typename Body, typename Cleanup>
Result guardedCall(Result onFailure, Body&& body, Cleanup&& cleanup) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    std::forward<Cleanup>(cleanup)();
    return onFailure;
  }
}

template <typename Result, typename Body>
Result guardedCall(Result onFailure, Body&& body) noexcept {
  return guardedCall(onFailure, std::forward<Body>(body), [] {});
}

}  // namespace veskel
