// The indexed, threaded projection against the plain one (every point against every triangle,
// the magnet scanning every triangle) on seeded scenes of every mode, axis, direction and
// setting: every record must come out bit for bit the same. The scenes favour the places where
// rounding decides: grids whose vertices and edges the points hit exactly, Ball and Fit points
// on the fall-back lines, triangles edge-on to axis-aligned lines, duplicated triangles (ties).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "capture/work_lists.h"
#include "geometry/fit_type.h"
#include "geometry/frames.h"
#include "projection/point_projection.h"
#include "settings/fit_settings.h"
#include "support/projection_scenes.h"
#include "support/random.h"

namespace veskel {
namespace {

using test::addGuides;
using test::addSphere;
using test::buildLists;
using test::Case;
using test::makeCase;
using test::Random;
using test::sameBits;

// Projects the case both ways; an empty text when every record agrees, else the first
// difference.
std::string compareRuns(const Case& c) {
  WorkLists plain;
  WorkLists fast;
  buildLists(c, plain);
  buildLists(c, fast);
  projectAllPoints(c.settings, plain, /*useIndex=*/false);
  projectAllPoints(c.settings, fast, /*useIndex=*/true);
  for (std::size_t i = 0; i < plain.pointStore.size(); ++i) {
    const FitPoint* a = &plain.pointStore[i];
    const FitPoint* b = &fast.pointStore[i];
    if (a->moved != b->moved || !sameBits(a->moveDistance, b->moveDistance) ||
        !sameBits(a->target, b->target) || !sameBits(plain.anchorStore[i], fast.anchorStore[i])) {
      std::ostringstream out;
      out.precision(17);
      out << "point " << i << " at (" << a->initial.x << ", " << a->initial.y << ", "
          << a->initial.z << "): plain moved " << a->moved << " to (" << a->target.x << ", "
          << a->target.y << ", " << a->target.z << "), fast moved " << b->moved << " to ("
          << b->target.x << ", " << b->target.y << ", " << b->target.z << ")";
      return out.str();
    }
  }
  return {};
}

TEST(FastProjection, MatchesPlainProjectionBitForBit) {
  constexpr uint64_t kScenes = 1000;
  for (uint64_t seed = 0; seed < kScenes; ++seed) {
    const Case c = makeCase(seed);
    const std::string difference = compareRuns(c);
    ASSERT_EQ(difference, "") << "seed " << seed << ", fitType " << c.settings.fitType
                              << ", direction " << c.settings.direction;
  }
}

// With eight points or more a triangle, the Flat search tests the triangles' prepared forms
// (the parts of the hit test that depend on a triangle alone, worked out once): the Flat scenes
// above with points added at every corner, edge middle and polygon centre, a few ulps off them
// and anywhere over the scene, at heights on both sides, until they are that many; every record
// as the plain search.
TEST(FastProjection, FlatWithManyPointsATriangleMatchesPlainBitForBit) {
  int tried = 0;
  for (uint64_t seed = 0; seed < 360; ++seed) {
    Case c = makeCase(seed);
    if (modeOf(c.settings.fitType) != int32_t(Mode::Flat) || c.settings.foreGround != 0) continue;
    Random r(seed + 7);
    const int32_t fitType = c.settings.fitType;
    std::size_t triangles = 0;
    std::vector<Uvw> spots;  // in the capture frame
    for (const std::vector<Vec3>& polygon : c.scene.background) {
      triangles += polygon.size() - 2;
      Uvw centre{0, 0, 0};
      for (std::size_t k = 0; k < polygon.size(); ++k) {
        const Uvw a = toCaptureFrame(fitType, polygon[k]);
        const Uvw b = toCaptureFrame(fitType, polygon[(k + 1) % polygon.size()]);
        spots.push_back(a);
        spots.push_back({(a.u + b.u) / 2, (a.v + b.v) / 2, (a.w + b.w) / 2});
        centre = {centre.u + a.u, centre.v + a.v, centre.w + a.w};
      }
      const double n = double(polygon.size());
      spots.push_back({centre.u / n, centre.v / n, centre.w / n});
    }
    if (spots.empty()) continue;
    const auto ulps = [&](double x) {
      return std::nextafter(x, r.chance(0.5) ? INFINITY : -INFINITY);
    };
    while (c.scene.points.size() < 8 * triangles + 8) {
      Uvw q = spots[r.below(int(spots.size()))];
      if (r.chance(0.3)) {
        q.u = ulps(q.u);
        q.v = ulps(q.v);
      } else if (r.chance(0.2)) {
        q.u += r.range(-0.5, 0.5);
        q.v += r.range(-0.5, 0.5);
      }
      q.w = r.chance(0.2) ? q.w : q.w + r.range(-3, 3);
      c.scene.points.push_back(toModel(fitType, q));
    }
    ++tried;
    ASSERT_EQ(compareRuns(c), "") << "seed " << seed << ", fitType " << fitType << ", direction "
                                  << c.settings.direction;
  }
  EXPECT_GT(tried, 60);
}

// A Pipe Y point whose turn is by pi (its x is the axis's x), and a triangle 0.86 away from its
// line with an edge along z, parallel to the line: turned, two corners differ by rounding
// alone, and the written side tests alone would accept the far point with a height near
// -1.2e16. The triangle is edge-on: no hit, by the plain search and the index alike.
TEST(FastProjection, AnEdgeOnTriangleFarFromTheLineIsNoHit) {
  Case c;
  c.settings.fitType = 4;
  c.settings.center[0] = -0.25;
  c.settings.center[1] = -0.375;
  c.settings.center[2] = 0.375;
  c.scene.background.push_back({{0.61365154466983629, 1.1208883554034978, -0.625},
                                {0.61365154466983629, 1.1208883554034978, 0.375},
                                {1.2458883554034981, 0.48865154466983596, -0.625}});
  c.scene.points.push_back({-0.25, 0.64344260796699815, 1.3934426079669981});
  WorkLists plain;
  buildLists(c, plain);
  projectAllPoints(c.settings, plain, /*useIndex=*/false);
  EXPECT_EQ(plain.pointStore[0].moved, 0);
  EXPECT_EQ(compareRuns(c), "");
}

// Two triangles give a Ball point that falls back to Flat Z the same height, zero, one from its
// corners stored as +0 and the other as -0: the first in list order decides the sign of the
// target's z, whichever order the line search index holds them in (one of the two list orders
// is not the index's).
TEST(FastProjection, EqualZeroHeightsKeepTheSignOfTheFirstTriangle) {
  const std::vector<Vec3> positive{{0, 0, 0.0}, {0, -1, 0.0}, {1, 0, 0.0}};
  const std::vector<Vec3> negative{{0, 0, -0.0}, {0, -2, -0.0}, {2, 0, -0.0}};
  for (const bool negativeFirst : {false, true}) {
    Case c;
    c.settings.fitType = 6;  // Ball Z, centre at the origin
    c.scene.background =
        negativeFirst ? std::vector{negative, positive} : std::vector{positive, negative};
    c.scene.points.push_back({0, 0, -1});
    WorkLists plain;
    buildLists(c, plain);
    projectAllPoints(c.settings, plain, /*useIndex=*/false);
    ASSERT_EQ(plain.pointStore[0].moved, 1);
    EXPECT_EQ(std::signbit(plain.pointStore[0].target.z), negativeFirst);
    EXPECT_EQ(compareRuns(c), "") << "negative first " << negativeFirst;
  }
}

// A point on a turned line first searches only as far as a little beyond the reach of the
// point before it on its thread, and searches its whole line again when the nearest hit there
// cannot be shown to be the nearest of all. Pipe Z points move along x toward the axis (away
// from it for '-'), one after another on one thread, past walls x = X over bands of z: the
// reaches grow past the stretch, end just inside or just beyond it, meet walls through, just
// beyond and just behind the point, and lose the surface; every point as the plain search.
TEST(FastProjection, AStretchOfTheLineGivesTheWholeLinesNearestHit) {
  struct Wall {
    double x, zLow, zHigh;
  };
  struct Row {
    const char* what;
    int32_t direction;
    std::vector<Wall> walls;
    std::vector<Vec3> points;
    int moved;  // by the plain search
  };
  constexpr double kTiny = 1e-12, kNear = 1e-9;
  const std::vector<Row> rows = {
      {"farther after nearer",
       kPlus,
       {{2, -1, 0}, {0.5, 0, 1}},
       {{3, 0, -0.5}, {3, 0, 0.5}, {3, 0, -0.5}, {3, 0, 0.5}, {3, 0, 0.75}},
       5},
      {"just inside and just beyond the stretch's end",
       kPlus,
       {{2, -1, 0}, {1.75 + kNear, 0, 0.25}, {1.75 - kNear, 0.25, 0.5}, {1.75, 0.5, 1}},
       {{3, 0, -0.5}, {3, 0, 0.125}, {3, 0, -0.5}, {3, 0, 0.375}, {3, 0, -0.5}, {3, 0, 0.75}},
       6},
      {"a nearer and a farther wall in the stretch",
       kPlus,
       {{1.2, -1, 1}, {2, -1, 0}, {1.9, 0, 1}, {2.2, 0.5, 1}},
       {{3, 0, -0.5}, {3, 0, 0.25}, {3, 0, 0.75}, {3, 0, -0.25}},
       4},
      {"walls through, just beyond and just behind the point",
       kPlus,
       {{3, -1, -0.5}, {3 - kTiny, -0.5, 0}, {3 + kTiny, 0, 0.5}, {3 - 1e-6, 0.5, 1}, {1, -1, 1}},
       {{3, 0, -0.25}, {3, 0, 0.25}, {3, 0, -0.75}, {3, 0, 0.75}, {3, 0, 0.25}, {3, 0, -0.25}},
       6},
      {"the surface lost and found again",
       kPlus,
       {{2, -1, 0}},
       {{3, 0, -0.5}, {3, 0, 0.5}, {3, 0, -0.25}, {3, 0, 0.25}},
       2},
      {"away from the axis",
       kMinus,
       {{1, -1, 0}, {2.5, 0, 0.5}, {1.125 + kNear, 0.5, 1}},
       {{0.5, 0, -0.5}, {0.5, 0, 0.25}, {0.5, 0, -0.5}, {0.5, 0, 0.75}, {0.5, 0, 0.25}},
       5},
  };
  for (const Row& row : rows) {
    Case c;
    c.settings.fitType = makeFitType(Mode::Pipe, Axis::Z);
    c.settings.direction = row.direction;
    for (const Wall& w : row.walls) {
      c.scene.background.push_back(
          {{w.x, -1, w.zLow}, {w.x, 1, w.zLow}, {w.x, 1, w.zHigh}, {w.x, -1, w.zHigh}});
    }
    c.scene.points = row.points;
    WorkLists plain;
    buildLists(c, plain);
    projectAllPoints(c.settings, plain, /*useIndex=*/false);
    int moved = 0;
    for (const FitPoint& p : plain.pointStore) moved += p.moved;
    EXPECT_EQ(moved, row.moved) << row.what;
    EXPECT_EQ(compareRuns(c), "") << row.what;
  }
}

// Enough points for every core to take blocks of them, so the shared counter is exercised.
TEST(FastProjection, ManyPointsOnAllThreadsMatchPlainProjection) {
  for (int32_t fitType : {0, 4, 7, 10}) {
    Random r(uint64_t(fitType) + 77);
    Case c;
    c.settings.fitType = fitType;
    c.settings.magnet = fitType >= 9 ? 0.5 : 0.0;
    c.settings.center[2] = 0.25;
    addSphere(r, c.scene, {0, 0, 0.25}, 1.5);
    for (int k = 0; k < 3000; ++k) {
      c.scene.points.push_back({r.range(-2, 2), r.range(-2, 2), r.range(-2, 2)});
    }
    addGuides(r, c.scene);
    EXPECT_EQ(compareRuns(c), "") << "fitType " << fitType;
  }
}

// Fit with the magnet and no pass after it (no anchors kept): the guide polygons and links go
// before the indexes are built, and every record still comes out as the plain projection's.
TEST(FastProjection, WithoutPassesTheGuidesGoFirstAndTheRecordsMatch) {
  std::size_t cases = 0;
  for (uint64_t seed = 0; seed < 400; ++seed) {
    const Case c = makeCase(seed);
    if (!isFitMode(c.settings.fitType) || c.settings.magnet == 0.0) continue;
    ++cases;
    WorkLists plain;
    WorkLists fast;
    buildLists(c, plain);
    buildLists(c, fast);
    fast.anchorsKept = false;
    fast.anchorStore.release();
    projectAllPoints(c.settings, plain, /*useIndex=*/false);
    projectAllPoints(c.settings, fast, /*useIndex=*/true);
    ASSERT_TRUE(fast.guideStore.empty()) << "seed " << seed;
    for (std::size_t i = 0; i < plain.pointStore.size(); ++i) {
      const FitPoint& a = plain.pointStore[i];
      const FitPoint& b = fast.pointStore[i];
      ASSERT_EQ(b.links, nullptr) << "seed " << seed << " point " << i;
      ASSERT_EQ(a.moved, b.moved) << "seed " << seed << " point " << i;
      ASSERT_TRUE(sameBits(a.moveDistance, b.moveDistance)) << "seed " << seed << " point " << i;
      ASSERT_TRUE(sameBits(a.target, b.target)) << "seed " << seed << " point " << i;
    }
  }
  EXPECT_GT(cases, 20u);
}

}  // namespace
}  // namespace veskel
