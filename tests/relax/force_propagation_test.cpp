/*
 * Tests how points that projection did not reach are dragged along by their projected neighbours.
 * A table for displacePoint pins the direction in which a single point moves; the propagateForce
 * tests then run whole sweeps over small hand-built meshes and check distances, ring levels,
 * targets and the moved flag. A projected point has moved 1 and level 0, a dragged one has a level
 * of 1 or more, and moved -1 marks a point that was given up. Record order decides how far the
 * rings spread in one sweep, so the scenes choose that order deliberately.
 */
#include "relax/force_propagation.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "relax/relax_scene.h"

namespace veskel {
namespace {

using relax_testing::FakeMonitor;
using relax_testing::monitorLife;
using relax_testing::RelaxScene;

// The tolerance absorbs rounding where a direction is normalised; tests whose numbers are exact in
// binary use EXPECT_EQ instead.
void expectNear(Vec3 actual, Vec3 expected) {
  EXPECT_NEAR(actual.x, expected.x, 1e-12);
  EXPECT_NEAR(actual.y, expected.y, 1e-12);
  EXPECT_NEAR(actual.z, expected.z, 1e-12);
}

// For Pipe, Ball and Fit the target follows from the offset to the axis, centre or anchor. The
// off-centre pipe axis runs through x 1, z 1, so (4, 7, 5) has the offset (3, 4) of length 5;
// moving 1 toward the axis takes off (0.6, 0.8) and gives (3.4, 7, 4.2). A point with no offset
// has no direction and stays where it is.
TEST(DisplacePoint, MovesAlongTheOwnProjectionLine) {
  const struct {
    const char* name;
    int32_t fitType, direction;
    Vec3 centre, initial, anchor;
    double distance;
    Vec3 target;
  } cases[] = {
      {"Flat Z +", 0, 0, {7, 7, 7}, {1, 2, 3}, {}, 2, {1, 2, 5}},
      {"Flat Z -", 0, 1, {}, {1, 2, 3}, {}, 2, {1, 2, 1}},
      {"Flat Y +", 1, 0, {}, {1, 2, 3}, {}, 2, {1, 4, 3}},
      {"Flat X -", 2, 1, {}, {1, 2, 3}, {}, 2, {-1, 2, 3}},
      {"Pipe Z + toward the axis", 3, 0, {}, {3, 0, 5}, {}, 1, {2, 0, 5}},
      {"Pipe Z - away from the axis", 3, 1, {}, {3, 0, 5}, {}, 1, {4, 0, 5}},
      {"Pipe Y + off-centre axis", 4, 0, {1, 0, 1}, {4, 7, 5}, {}, 1, {3.4, 7, 4.2}},
      {"Ball + toward the centre", 6, 0, {}, {0, 3, 4}, {}, 1, {0, 2.4, 3.2}},
      {"Ball - away from the centre", 7, 1, {}, {0, 3, 4}, {}, 1, {0, 3.6, 4.8}},
      {"Ball + negative distance", 8, 0, {}, {0, 3, 4}, {}, -1, {0, 3.6, 4.8}},
      {"Ball + on the z line", 6, 0, {}, {0, 0, 4}, {}, 1, {0, 0, 3}},
      {"Ball - on the z line keeps its sense", 6, 1, {}, {0, 0, 4}, {}, 1, {0, 0, 5}},
      {"Ball - on the y line keeps its sense", 6, 1, {}, {0, -2, 0}, {}, 1, {0, -3, 0}},
      {"Ball at its centre stays", 6, 0, {1, 1, 1}, {1, 1, 1}, {}, 5, {1, 1, 1}},
      {"Fit toward the anchor", 9, 0, {100, 100, 100}, {0, 0, 0}, {3, 4, 0}, 1, {0.6, 0.8, 0}},
      {"Fit - still toward the anchor", 10, 1, {}, {0, 0, 0}, {3, 4, 0}, 1, {0.6, 0.8, 0}},
      {"Fit on the z line, setting -", 11, 1, {}, {0, 0, 0}, {0, 0, 10}, 2, {0, 0, 2}},
      {"Fit at its anchor stays", 9, 0, {}, {2, 2, 2}, {2, 2, 2}, 1, {2, 2, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FitSettings settings;
    settings.fitType = c.fitType;
    settings.direction = c.direction;
    // Flat Z + and the first Fit case carry a centre away from the origin to show that it has no
    // effect there.
    settings.center[0] = c.centre.x;
    settings.center[1] = c.centre.y;
    settings.center[2] = c.centre.z;
    FitPoint point{};
    point.initial = c.initial;
    point.target = {9, 9, 9};  // always recomputed from the initial position
    displacePoint(settings, point, c.anchor, c.distance);
    expectNear(point.target, c.target);
    EXPECT_EQ(point.initial, c.initial);
  }
}

// P0 - P1 - P2 - P3 (ids 1..4) along x, joined by triangles with an unselected apex (id 100);
// only P0 was projected, by 2 along z with its frame centre 10 above it.
struct Chain {
  RelaxScene scene;
  // Indexed by place along the chain, not by record order, so p[0] is the projected point in both
  // orders.
  std::vector<FitPoint*> p;

  explicit Chain(bool reversed) {
    for (int i = 1; i <= 3; ++i) scene.polygon({i, i + 1, 100});
    p.resize(4);
    for (int k = 0; k < 4; ++k) {
      // Reversed, the records run P3, P2, P1, P0, so a sweep visits a point before the neighbour
      // it depends on.
      const int i = reversed ? 3 - k : k;
      const Vec3 at{double(i), 0, 0};
      // The pointers are kept while further records are added, so they rely on the record store
      // leaving its elements in place.
      p[i] = i == 0 ? &scene.movedPoint(1, at, 2.0, {0, 0, 10}) : &scene.point(i + 1, at);
    }
  }

  // The projected point is the source of the drag; if a sweep changed it too, the distances
  // further out would change with it.
  void expectProjectedUntouched() {
    EXPECT_EQ(p[0]->moved, 1);
    EXPECT_EQ(p[0]->level, 0);
    EXPECT_EQ(p[0]->moveDistance, 2.0);
    EXPECT_EQ(p[0]->target, (Vec3{0, 0, 2}));
  }
};

// fitType and direction keep their defaults, which move along z in the plus sense; a test that
// wants another mode overrides them afterwards.
FitSettings flatZ(double forceMove, double forcePlus, double fallOff) {
  FitSettings settings;
  settings.forceMove = forceMove;
  settings.forcePlus = forcePlus;
  settings.fallOff = fallOff;
  return settings;
}

// The distances follow mean * (forceMove + forcePlus * fallOff^(level - 1)). With both terms and
// fallOff 0.5, P1 gets 2 * (1 + 1) = 4, P2 gets 4 * (1 + 0.5) = 6 and P3 gets 6 * (1 + 0.25) =
// 7.5. With fallOff 0, ring 2 would get distance 0, which leaves P2 and P3 without a level.
TEST(PropagateForce, ChainOfRingsForEachSetting) {
  const struct {
    const char* name;
    double forceMove, forcePlus, fallOff;
    double distances[3];  // of P1, P2, P3
    int32_t levels[3];
  } cases[] = {
      {"rigid drag", 1, 0, 1, {2, 2, 2}, {1, 2, 3}},
      {"halving", 0.5, 0, 1, {1, 0.5, 0.25}, {1, 2, 3}},
      {"fall-off", 0, 1, 0.5, {2, 1, 0.25}, {1, 2, 3}},
      {"fall-off 0: 0^0 is 1, then nothing", 0, 1, 0, {2, 0, 0}, {1, 0, 0}},
      {"both terms", 1, 1, 0.5, {4, 6, 7.5}, {1, 2, 3}},
  };
  for (const auto& c : cases) {
    for (bool reversed : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (reversed ? ", reverse order" : ", list order"));
      Chain chain(reversed);
      // The 3 is the number of candidates, P1 to P3; a false result means the run was not stopped.
      EXPECT_FALSE(propagateForce(chain.scene.lists, ScanData{nullptr, nullptr}, 3,
                                  flatZ(c.forceMove, c.forcePlus, c.fallOff)));
      chain.expectProjectedUntouched();
      for (int i = 1; i <= 3; ++i) {
        SCOPED_TRACE(i);
        const FitPoint& q = *chain.p[i];
        EXPECT_EQ(q.moveDistance, c.distances[i - 1]);
        EXPECT_EQ(q.level, c.levels[i - 1]);
        EXPECT_EQ(q.target, (Vec3{double(i), 0, c.distances[i - 1]}));
        // A dragged point may end as 0 or -1 depending on record order, but must not pass for a
        // projected one.
        EXPECT_NE(q.moved, 1);
      }
    }
  }
}

TEST(PropagateForce, PointBetweenTwoProjectedNeighboursTakesTheirMean) {
  RelaxScene scene;
  scene.polygon({2, 1, 3});
  scene.movedPoint(2, {-1, 0, 0}, 1.0);
  FitPoint& p = scene.point(1, {0, 0, 0});
  scene.movedPoint(3, {1, 0, 0}, 3.0);
  EXPECT_FALSE(propagateForce(scene.lists, ScanData{nullptr, nullptr}, 1, flatZ(1, 0, 1)));
  EXPECT_EQ(p.target, (Vec3{0, 0, 2}));
  EXPECT_EQ(p.level, 1);
}

// The Pipe and Ball offsets have length 5, so a drag of 1 scales (3, 4) by 4/5 or, outward, by
// 6/5. For Fit, P0's direction to its anchor is (0, 0, -10), which puts P1's anchor at (0, 3, -6)
// and its target at z 3 for either direction setting.
TEST(PropagateForce, DragFollowsTheModeSense) {
  // P0 at (0, 0, 4) was projected by 1; P1 at (0, 3, 4) beside it is dragged by 1 along its
  // own line. Fit reads P1's anchor, which the neighbour average sets from P0's.
  const struct {
    const char* name;
    int32_t fitType, direction;
    Vec3 target;
  } cases[] = {
      {"Flat Z +", 0, 0, {0, 3, 5}},
      {"Flat Z -", 0, 1, {0, 3, 3}},
      {"Pipe X + toward the axis", 5, 0, {0, 2.4, 3.2}},
      {"Ball + toward the centre", 6, 0, {0, 2.4, 3.2}},
      {"Ball - away from the centre", 6, 1, {0, 3.6, 4.8}},
      {"Fit + toward the anchor", 9, 0, {0, 3, 3}},
      {"Fit - toward the anchor", 9, 1, {0, 3, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RelaxScene scene;
    scene.polygon({1, 2, 100});
    scene.movedPoint(1, {0, 0, 4}, 1.0, {0, 0, -6});
    FitPoint& p1 = scene.point(2, {0, 3, 4});
    FitSettings settings = flatZ(1, 0, 1);
    settings.fitType = c.fitType;
    settings.direction = c.direction;
    EXPECT_FALSE(propagateForce(scene.lists, ScanData{nullptr, nullptr}, 1, settings));
    expectNear(p1.target, c.target);
    // The stored distance stays positive in both senses; the direction setting turns only the
    // target.
    EXPECT_EQ(p1.moveDistance, 1.0);
  }
}

TEST(PropagateForce, MonitorStepsOncePerGivenUpPoint) {
  // In list order the rings grow in one sweep and only P1 freezes before nothing changes; in
  // reverse order one ring grows per sweep and each freezes in turn.
  const struct {
    const char* name;
    bool reversed;
    std::vector<int> givenUp;
  } cases[] = {
      {"list order", false, {1}},
      {"reverse order", true, {1, 2, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Chain chain(c.reversed);
    FakeMonitor monitor;
    EXPECT_FALSE(
        propagateForce(chain.scene.lists, ScanData{nullptr, &monitor.table}, 3, flatZ(1, 0, 1)));
    std::vector<int> givenUp;
    for (int i = 1; i <= 3; ++i) {
      if (chain.p[i]->moved == -1) givenUp.push_back(i);
    }
    EXPECT_EQ(givenUp, c.givenUp);
    // The total is the number of candidates, so the steps need not add up to it.
    EXPECT_EQ(monitor.log, monitorLife(3, static_cast<int>(c.givenUp.size())));
  }
}

TEST(PropagateForce, GivingUpComparesWithTheSweepsLowestLevel) {
  // Two branches from the projected S: A1 - A2 - A3 and B1 - B2, listed A3, B2, A1, A2, B1, S.
  // The second sweep gives A3 level 3 and then B2 level 2; with 2 as that sweep's smallest
  // level, A3 (level 3) is not given up in the third sweep, while A2 and B2 (level 2) are.
  RelaxScene scene;
  scene.polygon({1, 2, 100});
  scene.polygon({2, 3, 100});
  scene.polygon({3, 4, 100});
  scene.polygon({1, 5, 100});
  scene.polygon({5, 6, 100});
  FitPoint& a3 = scene.point(4, {3, 0, 0});
  FitPoint& b2 = scene.point(6, {0, 2, 0});
  FitPoint& a1 = scene.point(2, {1, 0, 0});
  FitPoint& a2 = scene.point(3, {2, 0, 0});
  FitPoint& b1 = scene.point(5, {0, 1, 0});
  scene.movedPoint(1, {0, 0, 0}, 2.0);
  FakeMonitor monitor;
  EXPECT_FALSE(propagateForce(scene.lists, ScanData{nullptr, &monitor.table}, 5, flatZ(1, 0, 1)));
  const struct {
    const char* name;
    const FitPoint& point;
    int32_t level, moved;
  } expected[] = {
      {"A1", a1, 1, -1}, {"A2", a2, 2, -1}, {"A3", a3, 3, 0}, {"B1", b1, 1, -1}, {"B2", b2, 2, -1},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(e.name);
    EXPECT_EQ(e.point.level, e.level);
    EXPECT_EQ(e.point.moved, e.moved);
    EXPECT_EQ(e.point.target.z, 2.0);
  }
  // The first sweep reaches A1, A2 and B1, so its lowest level is 1 and the second sweep gives up
  // A1 and B1. With A2 and B2 in the third that makes four steps for five candidates.
  EXPECT_EQ(monitor.log, monitorLife(5, 4));
}

TEST(PropagateForce, StopAtAGivenUpPointClosesTheMonitor) {
  // Reverse order: P1 freezes in the second sweep, P2 in the third, after P3 got its ring.
  Chain chain(true);
  FakeMonitor monitor;
  monitor.stopAt = 2;
  EXPECT_TRUE(
      propagateForce(chain.scene.lists, ScanData{nullptr, &monitor.table}, 3, flatZ(1, 0, 1)));
  // The done call must follow the step that answered stop, so that the host's monitor is not left
  // open.
  EXPECT_EQ(monitor.log, "init(3) step step done ");
  EXPECT_EQ(chain.p[1]->moved, -1);
  EXPECT_EQ(chain.p[2]->moved, -1);
  EXPECT_EQ(chain.p[3]->moved, 0);
  // P3 is listed before P2, so it already had its ring when the sweep was cut short.
  EXPECT_EQ(chain.p[3]->level, 3);
}

TEST(PropagateForce, UnreachedCandidateKeepsItsPositionAndIsNeverGivenUp) {
  RelaxScene scene;
  scene.polygon({1, 2, 3});
  FitPoint& p = scene.point(1, {1, 2, 3});
  scene.point(2);
  // Distance 0 disqualifies this neighbour although it was projected, so neither candidate has
  // anything to average and the run ends without a step.
  scene.movedPoint(3, {}, 0.0);
  FakeMonitor monitor;
  EXPECT_FALSE(propagateForce(scene.lists, ScanData{nullptr, &monitor.table}, 2, flatZ(1, 0, 1)));
  EXPECT_EQ(p.target, p.initial);
  EXPECT_EQ(p.moved, 0);
  EXPECT_EQ(p.level, 0);
  EXPECT_EQ(monitor.log, monitorLife(2, 0));
}

}  // namespace
}  // namespace veskel
