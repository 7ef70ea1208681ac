#include "base/parallel_blocks.h"

namespace veskel {

namespace {

thread_local WorkerTeam* currentTeam = nullptr;
thread_local TeamOnDemand* currentDemand = nullptr;

}  // namespace

WorkerTeam::WorkerTeam() : previous_(currentTeam) {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  try {
    workers_.reserve(cores - 1);
    for (unsigned t = 1; t < cores; ++t) workers_.emplace_back([this] { serve(); });
  } catch (const std::exception&) {
    // Fewer workers: the ones started and the calling thread share every job.
  }
  currentTeam = this;
}

WorkerTeam::~WorkerTeam() {
  {
    const std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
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

// Blocks of the current job until none is left; the first exception stops the handing out.
void WorkerTeam::takeBlocks() {
  try {
    for (std::size_t b = next_.fetch_add(1); b < blocks_; b = next_.fetch_add(1)) call_(work_, b);
  } catch (...) {
    next_ = blocks_;
    const std::lock_guard<std::mutex> guard(lock_);
    if (!failure_) failure_ = std::current_exception();
  }
}

void WorkerTeam::serve() {
  unsigned long long seen = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> guard(lock_);
      wake_.wait(guard, [&] { return stopping_ || job_ != seen; });
      if (stopping_) return;
      seen = job_;
    }
    takeBlocks();
    bool last = false;
    {
      const std::lock_guard<std::mutex> guard(lock_);
      last = --busy_ == 0;
    }
    if (last) done_.notify_one();
  }
}

void WorkerTeam::runErased(std::size_t blocks, const void* work, Call call) {
  if (blocks == 1 || workers_.empty() || running_) {
    for (std::size_t b = 0; b < blocks; ++b) call(work, b);
    return;
  }
  running_ = true;
  {
    const std::lock_guard<std::mutex> guard(lock_);
    work_ = work;
    call_ = call;
    blocks_ = blocks;
    next_ = 0;
    failure_ = nullptr;
    busy_ = workers_.size();
    ++job_;
  }
  wake_.notify_all();
  takeBlocks();
  std::exception_ptr failure;
  {
    // Every worker leaves the job before the next can be handed out or `work` goes away.
    std::unique_lock<std::mutex> guard(lock_);
    done_.wait(guard, [&] { return busy_ == 0; });
    failure = failure_;
    failure_ = nullptr;
  }
  running_ = false;
  if (failure) std::rethrow_exception(failure);
}

}  // namespace veskel
