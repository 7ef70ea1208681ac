// Work run on the calling thread and on threads started for it. The module's parallel blocks,
// the headless host and the command all start their threads through these two.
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

// Runs work() on the calling thread and on up to `extra` threads started for it, and returns
// once all have ended. A thread that cannot be started (or whose place cannot be made) is left
// out, so work() shares out its job itself, from a counter, say. The first exception a work()
// throws is thrown again here, on the calling thread, once every thread has ended: an exception
// never leaves a thread.
template <typename Work>
void onThreads(std::size_t extra, const Work& work) {
  std::mutex failureLock;
  std::exception_ptr failure;
  const auto guarded = [&] {
    try {
      work();
    } catch (...) {
      const std::lock_guard<std::mutex> guard(failureLock);
      if (!failure) failure = std::current_exception();
    }
  };
  std::vector<std::thread> pool;
  if (extra > 0) {
    try {
      pool.reserve(extra);
      for (std::size_t t = 0; t < extra; ++t) pool.emplace_back(guarded);
    } catch (const std::exception&) {
      // Fewer threads: the ones started and this one share the work.
    }
  }
  guarded();
  for (std::thread& t : pool) t.join();
  if (failure) std::rethrow_exception(failure);
}

// Calls body(begin, end) for consecutive blocks of `block` indices covering [0, n), on up to
// std::thread::hardware_concurrency threads (the calling one among them), each taking the next
// block from one counter, and returns when every block is done. Blocks run in no particular
// order; body must only write what its own indices own. An exception from body stops the
// handing out of blocks and is thrown again here once every thread has ended.
template <typename Body>
void blocksOnThreads(std::size_t n, std::size_t block, const Body& body) {
  const std::size_t blocks = (n + block - 1) / block;
  if (blocks == 0) return;
  const std::size_t threads =
      std::min<std::size_t>(std::max(1u, std::thread::hardware_concurrency()), blocks);
  std::atomic<std::size_t> next{0};
  onThreads(threads - 1, [&] {
    try {
      for (std::size_t b = next.fetch_add(1); b < blocks; b = next.fetch_add(1)) {
        body(b * block, std::min(n, (b + 1) * block));
      }
    } catch (...) {
      next = blocks;
      throw;
    }
  });
}

}  // namespace veskel
