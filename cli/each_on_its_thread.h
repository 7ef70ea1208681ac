// Work split in parts by the command's reader and writer, the parts taken in turn by a few
// threads.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <vector>

#include "base/on_threads.h"

namespace veskel::cli {

// Runs body(k) for every k in [0, n) on at most `threads` threads, the calling one included (0
// counts as 1; onThreads starts the others), each taking the next k from one counter, so more
// parts than threads even out parts that take unequal times; a thread that cannot be started
// (or whose place cannot be made) leaves its share to the others. Every thread started is
// joined before this returns, also when a body throws: every k still runs, and the first
// exception (by k) is thrown again here once all have ended, never leaving a thread.
template <typename Body>
void eachOnThreads(std::size_t n, std::size_t threads, const Body& body) {
  std::vector<std::exception_ptr> failures(n);
  std::atomic<std::size_t> next{0};
  onThreads(std::min(n, threads) > 1 ? std::min(n, threads) - 1 : 0, [&] {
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

// eachOnThreads with, when `threaded`, a thread for each k; otherwise all on the calling thread.
template <typename Body>
void eachOnItsThread(std::size_t n, bool threaded, const Body& body) {
  eachOnThreads(n, threaded ? n : 1, body);
}

}  // namespace veskel::cli
