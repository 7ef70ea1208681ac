// Work split in a few parts by the command's reader and writer, each part on a thread of its
// own.
#pragma once

#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace veskel::cli {

// Runs body(k) for k in [0, n), one thread each beyond the first when `threaded`; a thread that
// cannot be started leaves its k to the calling thread.
template <typename Body>
void eachOnItsThread(std::size_t n, bool threaded, const Body& body) {
  std::vector<std::thread> threads;
  std::vector<std::size_t> leftOver;
  for (std::size_t k = 1; k < n; ++k) {
    try {
      if (!threaded) throw std::system_error(std::make_error_code(std::errc::not_supported));
      threads.emplace_back(body, k);
    } catch (const std::system_error&) {
      leftOver.push_back(k);
    }
  }
  if (n > 0) body(0);
  for (std::size_t k : leftOver) body(k);
  for (std::thread& t : threads) t.join();
}

}  // namespace veskel::cli
