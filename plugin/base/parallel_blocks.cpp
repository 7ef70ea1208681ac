#include "base/parallel_blocks.h"

namespace veskel {

namespace {

thread_local WorkerTeam* currentTeam = nullptr;
thread_local TeamOnDemand* currentDemand = nullptr;

}  // namespace

WorkerTeam::WorkerTeam() : previous_(currentTeam) {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  // The first worker starts the others and then serves too: making 14 threads takes some
  // 0.7 ms, which the calling thread now spends on its work, joined by each worker as it
  // comes (a job does not wait for workers that have not).
  if (cores > 1) {
    try {
      starter_ = std::thread([this, cores] {
        try {
          workers_.reserve(cores - 2);
          for (unsigned t = 2; t < cores && !stopping_; ++t) {
            workers_.emplace_back([this] { serve(); });
          }
        } catch (const std::exception&) {
          // Fewer workers: the ones started and the calling thread share every job.
        }
        serve();
      });
    } catch (const std::exception&) {
      // No workers: every job runs on the calling thread.
    }
  }
  currentTeam = this;
}

WorkerTeam::~WorkerTeam() {
  stopping_ = true;
  job_.fetch_add(1);
  job_.notify_all();
  // The starter has made every worker it will once it has ended.
  if (starter_.joinable()) starter_.join();
  for (std::thread& t : workers_) t.join();
  currentTeam = previous_;
}

WorkerTeam* WorkerTeam::ofThisThread() { return currentTeam; }

WorkerTeam* WorkerTeam::forWork() {
  if (currentTeam != nullptr) return currentTeam;
  return currentDemand != nullptr ? &currentDemand->team() : nullptr;
}

TeamOnDemand::TeamOnDemand() : previous_(currentDemand) { currentDemand = this; }

TeamOnDemand::~TeamOnDemand() {
  team_.reset();
  currentDemand = previous_;
}

TeamOnDemand* TeamOnDemand::ofThisThread() { return currentDemand; }

WorkerTeam& TeamOnDemand::team() {
  if (!team_) team_.emplace();
  return *team_;
}

TeamApart::TeamApart() : outerTeam_(currentTeam) {
  currentTeam = nullptr;
  own_.emplace();
}

TeamApart::~TeamApart() {
  // Its team, if started, ends first: a team puts back the one it found when it ends.
  own_.reset();
  currentTeam = outerTeam_;
}

// Blocks of the current job until none is left; the first exception stops the handing out.
void WorkerTeam::takeBlocks() {
  const uint64_t jobBlocks = jobBlocks_.load();
  const uint64_t job = jobBlocks >> 32;
  const uint32_t blocks = static_cast<uint32_t>(jobBlocks);
  uint64_t claim = claim_.load();
  for (;;) {
    if (claim >> 32 != job || static_cast<uint32_t>(claim) >= blocks) return;
    if (!claim_.compare_exchange_weak(claim, claim + 1)) continue;
    // Block b is this thread's, so the job lasts until it ends: its fields stay.
    const uint32_t b = static_cast<uint32_t>(claim);
    uint32_t ended = 1;
    try {
      call_(work_, first_ + b);
    } catch (...) {
      {
        const std::lock_guard<std::mutex> guard(failureLock_);
        if (!failure_) failure_ = std::current_exception();
      }
      // Hand out nothing more; the blocks not handed out count as ended.
      uint64_t rest = claim_.load();
      while (rest >> 32 == job && static_cast<uint32_t>(rest) < blocks &&
             !claim_.compare_exchange_weak(rest, (job << 32) | blocks)) {
      }
      if (rest >> 32 == job && static_cast<uint32_t>(rest) < blocks) {
        ended += blocks - static_cast<uint32_t>(rest);
      }
    }
    if (done_.fetch_add(ended) + ended == blocks) done_.notify_all();
    claim = claim_.load();
  }
}

void WorkerTeam::serve() {
  uint32_t seen = 0;
  for (;;) {
    job_.wait(seen);
    seen = job_;
    if (stopping_) return;
    // Each thread woken for a job with blocks still to hand out wakes two more: the wake-ups
    // spread as a tree, where one call to wake every worker held the caller for some 0.1 ms.
    const uint64_t jobBlocks = jobBlocks_.load();
    const uint64_t claim = claim_.load();
    if (claim >> 32 == jobBlocks >> 32 &&
        static_cast<uint32_t>(claim) < static_cast<uint32_t>(jobBlocks)) {
      job_.notify_one();
      job_.notify_one();
    }
    takeBlocks();
  }
}

void WorkerTeam::runErased(std::size_t blocks, const void* work, Call call) {
  if (blocks == 1 || !starter_.joinable() || running_) {
    for (std::size_t b = 0; b < blocks; ++b) call(work, b);
    return;
  }
  running_ = true;
  work_ = work;
  call_ = call;
  failure_ = nullptr;
  // Jobs of at most 2^32 - 1 blocks, one after another.
  constexpr std::size_t kMostBlocks = UINT32_MAX;
  for (std::size_t first = 0; first < blocks && !failure_; first += kMostBlocks) {
    runJob(static_cast<uint32_t>(std::min(blocks - first, kMostBlocks)), first);
  }
  running_ = false;
  const std::exception_ptr failure = failure_;
  failure_ = nullptr;
  if (failure) std::rethrow_exception(failure);
}

void WorkerTeam::runJob(uint32_t blocks, std::size_t first) {
  // Every block of the last job has ended, so no thread reads these fields now.
  first_ = first;
  done_ = 0;
  const uint64_t job = ((jobBlocks_.load() >> 32) + 1) & UINT32_MAX;
  jobBlocks_ = (job << 32) | blocks;
  claim_ = job << 32;
  job_.fetch_add(1);
  job_.notify_one();
  takeBlocks();
  for (uint32_t ended = done_; ended != blocks; ended = done_) done_.wait(ended);
}

}  // namespace veskel
