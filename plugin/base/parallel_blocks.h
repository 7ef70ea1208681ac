// Work shared among the cores in blocks taken from one counter, so that blocks of uneven cost
// even out. Used after the host's scans, never for anything the host sees.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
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
  // from inside a job runs on the calling thread alone. The job ends when its blocks do: a
  // worker still asleep when the others are through is not waited for.
  template <typename Work>
  void run(std::size_t blocks, const Work& work) {
    runErased(blocks, &work,
              [](const void* w, std::size_t b) { (*static_cast<const Work*>(w))(b); });
  }

 private:
  using Call = void (*)(const void*, std::size_t);
  void runErased(std::size_t blocks, const void* work, Call call);
  void runJob(uint32_t blocks, std::size_t first);
  void takeBlocks();
  void serve();

  std::thread starter_;               // the first worker, which starts the others
  std::vector<std::thread> workers_;  // written by the starter alone
  // The threads wait on atomics (a futex each): a worker wakes when job_ moves, the caller
  // when done_ reaches the job's blocks.
  std::atomic<bool> stopping_{false};
  std::atomic<uint32_t> job_{0};  // counts the jobs handed out (and the stop), wrapping
  // The current job: its number and block count, and its number and next block to hand out.
  // A block is taken by moving claim_ on while it still names the job: a worker that comes
  // late to a job that has ended finds another number there and takes nothing, so it never
  // reads the fields of a job that is over. They are written before claim_ names the job.
  std::atomic<uint64_t> jobBlocks_{0};
  std::atomic<uint64_t> claim_{0};
  std::atomic<uint32_t> done_{0};  // blocks of the current job ended (or given up)
  const void* work_ = nullptr;
  Call call_ = nullptr;
  std::size_t first_ = 0;  // the job's block 0 is work block first_
  std::mutex failureLock_;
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

// Work begun from inside a job of a team (a block of the projection that finds it needs an
// index first, say) would run on the calling thread alone there, or start new threads for each
// call from a worker: while this object lives, the calling thread's parallel work runs on a
// team of its own instead, started on demand, and the team it was inside is left alone. Not
// shared between threads.
class TeamApart {
 public:
  TeamApart();
  ~TeamApart();
  TeamApart(const TeamApart&) = delete;
  TeamApart& operator=(const TeamApart&) = delete;

 private:
  WorkerTeam* outerTeam_;
  std::optional<TeamOnDemand> own_;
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
