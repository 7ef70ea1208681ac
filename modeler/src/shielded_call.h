// Every function the plug-in calls runs through one guard: nothing thrown in the host (a failed
// allocation while logging, say) may cross into the module, which is C code as far as the host
// knows. The call then gives the table's failure value.
#pragma once

#include <utility>

namespace modeler {

template <typename Result, typename Body>
Result shieldedCall(Result onFailure, Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    return onFailure;
  }
}

template <typename Body>
void shieldedCall(Body&& body) noexcept {
  try {
    std::forward<Body>(body)();
  } catch (...) {
  }
}

}  // namespace modeler
