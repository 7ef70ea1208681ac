#include "relax/over_move.h"

#include <gtest/gtest.h>

#include <vector>

#include "relax/relax_scene.h"

namespace veskel {
namespace {

using relax_testing::FakeMonitor;
using relax_testing::monitorLife;
using relax_testing::RelaxScene;

void expectUndone(const FitPoint& p) {
  EXPECT_EQ(p.moved, 0);
  EXPECT_EQ(p.moveDistance, 0.0);
  EXPECT_EQ(p.target, p.initial);
}

void expectKept(const FitPoint& p, double distance) {
  EXPECT_EQ(p.moved, 1);
  EXPECT_EQ(p.moveDistance, distance);
  EXPECT_EQ(p.target, (Vec3{p.initial.x, p.initial.y, p.initial.z + distance}));
}

TEST(LimitOverMove, SpikeAboveThresholdIsPutBack) {
  // P (id 1) in the middle of a fan of two triangles whose other corners all moved 1.
  const struct {
    const char* name;
    double overMove;
    double distance;
    bool undone;
  } cases[] = {
      {"2 * 1 < 3", 1.0, 3.0, true},
      {"3 * 1 = 3 is not less", 2.0, 3.0, false},
      {"below the threshold", 1.0, 1.5, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RelaxScene scene;
    scene.polygon({1, 2, 3});
    scene.polygon({1, 3, 4});
    FitPoint& p = scene.movedPoint(1, {0, 0, 0}, c.distance);
    for (int id : {2, 3, 4}) scene.movedPoint(id, {double(id), 0, 0}, 1.0);
    EXPECT_FALSE(limitOverMove(scene.lists, ScanData{nullptr, nullptr}, 4, c.overMove));
    if (c.undone) {
      expectUndone(p);
    } else {
      expectKept(p, c.distance);
    }
    for (std::size_t k = 1; k < scene.lists.pointStore.size(); ++k) {
      expectKept(scene.lists.pointStore[k], 1.0);
    }
  }
}

TEST(LimitOverMove, WithoutMovedNeighboursOnlyPositiveMovesAreUndone) {
  const struct {
    const char* name;
    double distance;
    bool undone;
  } cases[] = {
      {"positive", 0.5, true},
      {"zero", 0.0, false},
      {"negative", -2.0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RelaxScene scene;
    scene.polygon({1, 2, 3});
    FitPoint& p = scene.movedPoint(1, {0, 0, 0}, c.distance);
    scene.point(2);
    scene.movedPoint(3, {}, 0.0);  // moved 1 with distance 0 does not count
    EXPECT_FALSE(limitOverMove(scene.lists, ScanData{nullptr, nullptr}, 3, 1.0));
    if (c.undone) {
      expectUndone(p);
    } else {
      expectKept(p, c.distance);
    }
  }
}

// A strip Q0 - Q1 - Q2 - Q3 (ids 1..4) of triangles with an unselected apex (id 100), distances
// 2, 3, 7, 15, overMove 1: Q3 is a spike; without it Q2 is one; Q1 then stays. Plus one
// unmoved, unlinked record (id 50) that every sweep still steps over.
struct UndoChain {
  RelaxScene scene;
  std::vector<FitPoint*> q;

  explicit UndoChain(bool reversed) {
    for (int i = 1; i <= 3; ++i) scene.polygon({i, i + 1, 100});
    const double distances[] = {2, 3, 7, 15};
    q.resize(4);
    for (int k = 0; k < 4; ++k) {
      const int i = reversed ? 3 - k : k;
      q[i] = &scene.movedPoint(i + 1, {double(i), 0, 0}, distances[i]);
    }
    scene.point(50);
  }

  void expectSettled() {
    expectKept(*q[0], 2.0);
    expectKept(*q[1], 3.0);
    expectUndone(*q[2]);
    expectUndone(*q[3]);
  }
};

TEST(LimitOverMove, ChainOfUndosSettlesSweepBySweep) {
  // In list order Q2's undo needs a sweep after Q3's; in reverse order Q3's undo lowers Q2's
  // mean within the same sweep. Either way a last sweep finds nothing to undo.
  const struct {
    const char* name;
    bool reversed;
    int sweeps;
  } cases[] = {
      {"list order", false, 3},
      {"reverse order", true, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UndoChain chain(c.reversed);
    FakeMonitor monitor;
    EXPECT_FALSE(limitOverMove(chain.scene.lists, ScanData{nullptr, &monitor.table}, 7, 1.0));
    chain.expectSettled();
    std::string expected;
    for (int s = 0; s < c.sweeps; ++s) expected += monitorLife(7, 5);
    EXPECT_EQ(monitor.log, expected);
  }
}

TEST(LimitOverMove, WorksWithoutMonitor) {
  UndoChain chain(false);
  EXPECT_FALSE(limitOverMove(chain.scene.lists, ScanData{nullptr, nullptr}, 7, 1.0));
  chain.expectSettled();
}

TEST(LimitOverMove, StopClosesTheMonitorAndReturnsAtOnce) {
  const struct {
    const char* name;
    int stopAt;
    const char* log;
    bool q3Undone;
  } cases[] = {
      {"second sweep, second record", 7,
       "init(7) step step step step step done init(7) step step done ", true},
      {"last record of the first sweep", 5, "init(7) step step step step step done ", true},
      {"first step", 1, "init(7) step done ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UndoChain chain(false);
    FakeMonitor monitor;
    monitor.stopAt = c.stopAt;
    EXPECT_TRUE(limitOverMove(chain.scene.lists, ScanData{nullptr, &monitor.table}, 7, 1.0));
    EXPECT_EQ(monitor.log, c.log);
    EXPECT_EQ(chain.q[3]->moved, c.q3Undone ? 0 : 1);
    EXPECT_EQ(chain.q[2]->moved, 1);  // its undo would come later in the second sweep
  }
}

}  // namespace
}  // namespace veskel
