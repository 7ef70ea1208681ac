// Work split in a few parts by the command's reader and writer, each part on a thread of its
// own.
#pragma once

#include <cstddef>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace veskel::cli {

// Runs body(k) for k in [0, n), one thread each beyond the first when `threaded`; a thread that
// cannot be started (or whose place cannot be made) leaves its k to the calling thread. Every
// thread started is joined before this returns, also when a body throws: the first exception
// (by k) is thrown again here once all have ended, and never leaves a thread.
template <typename Body>
void eachOnItsThread(std::size_t n, bool threaded, const Body& body) {
  std::vector<std::exception_ptr> failures(n);
  const auto run = [&](std::size_t k) {
    try {
      body(k);
    } catch (...) {
      failures[k] = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  std::size_t started = 1;  // threads for k in [1, started)
  if (threaded && n > 1) {
    try {
      threads.reserve(n - 1);
      for (; started < n; ++started) threads.emplace_back(run, started);
    } catch (const std::exception&) {
      // The rest run here.
    }
  }
  if (n > 0) run(0);
  for (std::size_t k = started; k < n; ++k) run(k);
  for (std::thread& t : threads) t.join();
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

}  // namespace veskel::cli
