// Work shared among the cores in blocks taken from one counter, so that blocks of uneven cost
// even out. Used after the host's scans, never for anything the host sees.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "base/on_threads.h"

namespace veskel {

// Worker threads kept for one stretch of parallel work (a run's index build and projection):
// every parallelBlocks call that the creating thread makes while the team lives hands its
// blocks to these threads instead of starting threads of its own, which costs far more than a
// small block of work. Not shared between threads; calls from the workers themselves start
// threads as usual.
class WorkerTeam {
 public:
  WorkerTeam();
  ~WorkerTeam();
  WorkerTeam(const WorkerTeam&) = delete;
  WorkerTeam& operator=(const WorkerTeam&) = delete;

  // The team the calling thread created and that still lives, or null.
  static WorkerTeam* ofThisThread();
  // That team, or else the one of the calling thread's TeamOnDemand, started now; or null.
  static WorkerTeam* forWork();

  // Runs work(b) for every b in [0, blocks) on the workers and the calling thread; returns when
  // all have ended, with the first exception thrown again. A single block, no workers, or a call
  // from inside a job runs on the calling thread alone.
  template <typename Work>
  void run(std::size_t blocks, const Work& work) {
    runErased(blocks, &work,
              [](const void* w, std::size_t b) { (*static_cast<const Work*>(w))(b); });
  }

 private:
  using Call = void (*)(const void*, std::size_t);
  void runErased(std::size_t blocks, const void* work, Call call);
  void takeBlocks();
  void serve();

  std::vector<std::thread> workers_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable done_;
  bool stopping_ = false;
  unsigned long long job_ = 0;  // counts the jobs handed out
  std::size_t busy_ = 0;        // workers still on the current job
  // The current job.
  const void* work_ = nullptr;
  Call call_ = nullptr;
  std::size_t blocks_ = 0;
  std::atomic<std::size_t> next_{0};
  std::exception_ptr failure_;
  bool running_ = false;
  WorkerTeam* previous_ = nullptr;
};

// Lets the calling thread's parallel work start one worker team the first time it has more
// than one block to share, and keeps that team until this object goes away: for a stretch of
// work whose parallel parts are not known in advance (the stores filled during the host's
// scans, the index build and the projection after them). Not shared between threads.
class TeamOnDemand {
 public:
  TeamOnDemand();
  ~TeamOnDemand();
  TeamOnDemand(const TeamOnDemand&) = delete;
  TeamOnDemand& operator=(const TeamOnDemand&) = delete;

  // The innermost one the calling thread made that still lives, or null.
  static TeamOnDemand* ofThisThread();
  // The team, started now if it was not.
  WorkerTeam& team();

 private:
  std::optional<WorkerTeam> team_;
  TeamOnDemand* previous_ = nullptr;
};

// blocksOnThreads (base/on_threads.h), on the calling thread's worker team when it has one:
// body(begin, end) for consecutive blocks of `block` indices covering [0, n), on all cores,
// returning when every block is done. Blocks run in no particular order; body must only write
// what its own indices own. When a thread cannot be started the others take its blocks; an
// exception from body stops the handing out of blocks and is thrown again here, on the calling
// thread, once every thread has ended (an exception must not leave a worker thread).
template <typename Body>
void parallelBlocks(std::size_t n, std::size_t block, const Body& body) {
  const std::size_t blocks = (n + block - 1) / block;
  if (blocks == 0) return;
  const auto doBlock = [&](std::size_t b) { body(b * block, std::min(n, (b + 1) * block)); };
  if (WorkerTeam* team = blocks > 1 ? WorkerTeam::forWork() : nullptr; team != nullptr) {
    team->run(blocks, doBlock);
    return;
  }
  blocksOnThreads(n, block, body);
}

// One part per block of [0, n), made on all cores: a block's part starts as `empty` and takes
// each(part, i) for the block's indices in ascending order. The parts are in block order.
template <typename Part, typename Each>
std::vector<Part> blockParts(std::size_t n,
                             std::size_t block,
                             const Part& empty,
                             const Each& each) {
  std::vector<Part> parts((n + block - 1) / block, empty);
  parallelBlocks(n, block, [&](std::size_t begin, std::size_t end) {
    Part& part = parts[begin / block];
    for (std::size_t i = begin; i < end; ++i) each(part, i);
  });
  return parts;
}

// The parts of blockParts merged in block order on the calling thread, merge(whole, part) from
// `empty`: the result is the same however the blocks were shared among the threads.
template <typename Part, typename Each, typename Merge>
Part reduceBlocks(
    std::size_t n, std::size_t block, const Part& empty, const Each& each, const Merge& merge) {
  Part whole = empty;
  for (const Part& part : blockParts(n, block, empty, each)) merge(whole, part);
  return whole;
}

}  // namespace veskel
