// Work shared among the cores in blocks taken from one counter, so that blocks of uneven cost
// even out. Used after the host's scans, never for anything the host sees.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace veskel {

// Calls body(begin, end) for consecutive blocks of `block` indices covering [0, n), on up to
// std::thread::hardware_concurrency threads (the calling one among them), and returns when
// every block is done. Blocks run in no particular order; body must only write what its own
// indices own. When a thread cannot be started the others take its blocks; an exception from
// body stops the handing out of blocks and is thrown again here, on the calling thread, once
// every thread has ended (an exception must not leave a worker thread).
template <typename Body>
void parallelBlocks(std::size_t n, std::size_t block, const Body& body) {
  const std::size_t blocks = (n + block - 1) / block;
  const std::size_t threads =
      std::min<std::size_t>(std::max(1u, std::thread::hardware_concurrency()), blocks);
  std::atomic<std::size_t> next{0};
  std::mutex failureLock;
  std::exception_ptr failure;
  const auto work = [&] {
    try {
      for (std::size_t b = next.fetch_add(1); b < blocks; b = next.fetch_add(1)) {
        body(b * block, std::min(n, (b + 1) * block));
      }
    } catch (...) {
      next = blocks;
      const std::lock_guard<std::mutex> guard(failureLock);
      if (!failure) failure = std::current_exception();
    }
  };
  std::vector<std::thread> pool;
  if (threads > 1) {
    try {
      pool.reserve(threads - 1);
      for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(work);
    } catch (const std::exception&) {
      // Fewer threads: the ones started and this one share every block.
    }
  }
  work();
  for (std::thread& t : pool) t.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace veskel
