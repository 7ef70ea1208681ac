// Every function the plug-in calls runs through one guard: nothing thrown in the host (a failed
// allocation while logging, say) may cross into the module, which is C code as far as the host
// knows. The call then gives the table's failure value, and the host notes that one of its
// services failed, so that the activation is not taken for one that went through.
#pragma once

#include <new>
#include <utility>

namespace modeler {

// Marks the current host's activation as one in which a service failed; out of memory when
// `outOfMemory`. Nothing when no host is current.
void noteServiceFailure(bool outOfMemory) noexcept;

template <typename Result, typename Body>
Result shieldedCall(Result onFailure, Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (const std::bad_alloc&) {
    noteServiceFailure(true);
  } catch (...) {
    noteServiceFailure(false);
  }
  return onFailure;
}

template <typename Body>
void shieldedCall(Body&& body) noexcept {
  try {
    std::forward<Body>(body)();
  } catch (const std::bad_alloc&) {
    noteServiceFailure(true);
  } catch (...) {
    noteServiceFailure(false);
  }
}

}  // namespace modeler
