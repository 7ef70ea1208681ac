#include "base/parallel_blocks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace veskel {
namespace {

enum class Workers { PerCall, Team, OnDemand };

// Every index is visited exactly once, with threads per call, with a team and with a team on
// demand, over many calls in a row (a worker that missed a job or took one twice would show
// here), and a call made from inside a block (nested) still covers its range.
TEST(ParallelBlocks, VisitsEveryIndexOnceWithAndWithoutATeam) {
  for (const Workers workers : {Workers::PerCall, Workers::Team, Workers::OnDemand}) {
    SCOPED_TRACE(int(workers));
    std::optional<WorkerTeam> team;
    std::optional<TeamOnDemand> onDemand;
    if (workers == Workers::Team) team.emplace();
    if (workers == Workers::OnDemand) onDemand.emplace();
    EXPECT_EQ(WorkerTeam::ofThisThread(), team ? &*team : nullptr);
    for (std::size_t n :
         {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{1000}, std::size_t{100000}}) {
      for (int repeat = 0; repeat < 20; ++repeat) {
        std::vector<std::atomic<int>> visits(n);
        parallelBlocks(n, 64, [&](std::size_t begin, std::size_t end) {
          for (std::size_t i = begin; i < end; ++i) ++visits[i];
        });
        for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(visits[i], 1) << n << " " << i;
      }
    }
    std::atomic<long> nested{0};
    parallelBlocks(8, 1, [&](std::size_t, std::size_t) {
      parallelBlocks(100, 10, [&](std::size_t begin, std::size_t end) {
        nested += static_cast<long>(end - begin);
      });
    });
    EXPECT_EQ(nested, 800);
  }
  EXPECT_EQ(WorkerTeam::ofThisThread(), nullptr);
}

// A team on demand starts with the first work of more than one block, serves every later call,
// and ends with its scope; a single block runs on the calling thread without one.
TEST(ParallelBlocks, ATeamOnDemandStartsForWorkWorthSharing) {
  {
    TeamOnDemand onDemand;
    EXPECT_EQ(TeamOnDemand::ofThisThread(), &onDemand);
    int calls = 0;
    parallelBlocks(10, 16, [&](std::size_t begin, std::size_t end) {
      calls += begin == 0 && end == 10 ? 1 : 100;
    });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(WorkerTeam::ofThisThread(), nullptr);
    std::atomic<std::size_t> sum{0};
    parallelBlocks(1000, 16, [&](std::size_t begin, std::size_t end) { sum += end - begin; });
    EXPECT_EQ(sum, 1000u);
    WorkerTeam* started = WorkerTeam::ofThisThread();
    ASSERT_NE(started, nullptr);
    EXPECT_EQ(&onDemand.team(), started);
    {
      // An inner scope uses the team already running rather than starting another.
      TeamOnDemand inner;
      parallelBlocks(1000, 16, [&](std::size_t begin, std::size_t end) { sum += end - begin; });
      EXPECT_EQ(WorkerTeam::ofThisThread(), started);
    }
    EXPECT_EQ(sum, 2000u);
    EXPECT_EQ(TeamOnDemand::ofThisThread(), &onDemand);
  }
  EXPECT_EQ(TeamOnDemand::ofThisThread(), nullptr);
  EXPECT_EQ(WorkerTeam::ofThisThread(), nullptr);
}

// Jobs of a few blocks each, one after another, on a team: a job ends when its blocks have,
// without waiting for workers still asleep, so workers come late to jobs that are over. Each
// block must still run once, and only while its own job lasts (blocks that sleep now and then
// keep some workers busy while the others move on).
TEST(ParallelBlocks, ShortJobsInARowRunOnlyTheirOwnBlocks) {
  WorkerTeam team;
  std::atomic<int> current{-1};
  std::atomic<int> strays{0};
  for (int job = 0; job < 3000; ++job) {
    const std::size_t n = 2 + job % 37;
    std::vector<std::atomic<int>> visits(n);
    current = job;
    parallelBlocks(n, 1, [&, job](std::size_t begin, std::size_t) {
      if (current != job) ++strays;
      if (begin % 11 == 3 && job % 7 == 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
      ++visits[begin];
    });
    current = -1;
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(visits[i], 1) << job << " " << i;
  }
  EXPECT_EQ(strays, 0);
}

// Work begun from inside a team's blocks, on the thread that made the team and on its workers,
// is shared among threads again within a TeamApart: each inner job waits until a second thread
// has joined it (in vain on the calling thread alone, which is what the thread that made the
// team gets without one), and the outer team is the thread's team again after.
TEST(ParallelBlocks, WorkBegunInsideAJobIsSharedAgainApart) {
  if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one core";
  WorkerTeam team;
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<int> outerOnCaller{0};
  std::atomic<int> shared{0};
  // The workers' blocks wait until the caller has one: more blocks than workers leave it some.
  const int outerBlocks = int(std::thread::hardware_concurrency()) + 1;
  parallelBlocks(outerBlocks, 1, [&](std::size_t, std::size_t) {
    if (std::this_thread::get_id() == caller) {
      ++outerOnCaller;
    } else {
      while (outerOnCaller == 0) std::this_thread::yield();
    }
    const TeamApart apart;
    const std::thread::id outer = std::this_thread::get_id();
    std::atomic<bool> joined{false};
    // A bound on the wait, so that a job left to its calling thread fails instead of hanging.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    parallelBlocks(64, 1, [&](std::size_t, std::size_t) {
      if (std::this_thread::get_id() != outer) joined = true;
      while (!joined && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    });
    if (joined) ++shared;
  });
  EXPECT_EQ(shared, outerBlocks);
  EXPECT_GT(outerOnCaller, 0);
  EXPECT_EQ(WorkerTeam::ofThisThread(), &team);
}

TEST(ParallelBlocks, AnExceptionFromABlockReachesTheCaller) {
  for (const bool withTeam : {false, true}) {
    std::optional<WorkerTeam> team;
    if (withTeam) team.emplace();
    EXPECT_THROW(parallelBlocks(10000, 16,
                                [&](std::size_t begin, std::size_t) {
                                  if (begin == 4096) throw std::runtime_error("block");
                                }),
                 std::runtime_error);
    // Thrown from the first block, and from every block: the blocks handed out end, the
    // others are given up.
    EXPECT_THROW(
        parallelBlocks(64, 1, [&](std::size_t, std::size_t) { throw std::runtime_error("all"); }),
        std::runtime_error);
    // The team still serves the next call.
    std::atomic<std::size_t> sum{0};
    parallelBlocks(1000, 10, [&](std::size_t begin, std::size_t end) { sum += end - begin; });
    EXPECT_EQ(sum, 1000u);
  }
}

}  // namespace
}  // namespace veskel
