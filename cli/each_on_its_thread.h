// Work split in a few parts by the command's reader and writer, each part on a thread of its
// own.
#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <vector>

#include "base/on_threads.h"

namespace veskel::cli {

// Runs body(k) for every k in [0, n), on the calling thread and, when `threaded`, n - 1 threads
// more (onThreads), each taking the next k from one counter; a thread that cannot be started
// (or whose place cannot be made) leaves its share to the others. Every thread started is
// joined before this returns, also when a body throws: every k still runs, and the first
// exception (by k) is thrown again here once all have ended, never leaving a thread.
template <typename Body>
void eachOnItsThread(std::size_t n, bool threaded, const Body& body) {
  std::vector<std::exception_ptr> failures(n);
  std::atomic<std::size_t> next{0};
  onThreads(threaded && n > 1 ? n - 1 : 0, [&] {
    for (std::size_t k = next.fetch_add(1); k < n; k = next.fetch_add(1)) {
      try {
        body(k);
      } catch (...) {
        failures[k] = std::current_exception();
      }
    }
  });
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

}  // namespace veskel::cli
