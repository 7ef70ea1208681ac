// Every function the host calls runs through one guard: the module never lets an exception
// cross into the host, and maps any escape to the table's failure code after `cleanup`. A guard
// that catches also marks the activation as failed, so that a failure inside a scan callback or a
// panel handler, which the host only sees as an ordinary result, still ends the run unmoved and
// is reported by `activate`.
#pragma once

#include <cstdint>
#include <utility>

#include "host/scan_data.h"

namespace veskel {

// Set by every guard that caught; cleared when an activation begins.
inline bool& activationFailed() noexcept {
  static bool failed = false;
  return failed;
}

template <typename Result, typename Body, typename Cleanup>
Result guardedCall(Result onFailure, Body&& body, Cleanup&& cleanup) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    activationFailed() = true;
    std::forward<Cleanup>(cleanup)();
    return onFailure;
  }
}

template <typename Result, typename Body>
Result guardedCall(Result onFailure, Body&& body) noexcept {
  return guardedCall(onFailure, std::forward<Body>(body), [] {});
}

// A scan callback as the host calls it: a failure stops the scan, so it is never taken for a
// scan that went through.
template <auto Callback, typename Info>
int32_t guardedScan(void* scanData, const Info* info) noexcept {
  return guardedCall<int32_t>(kScanStop, [&] { return Callback(scanData, info); });
}

}  // namespace veskel
