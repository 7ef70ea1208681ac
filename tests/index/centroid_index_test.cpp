// The magnet's index against the plain scan of every triangle: the same triangle (list position)
// and the same vector, bit for bit, on seeded scenes built where the choice is delicate: exact
// grids with many equal scores (ties go to the earlier triangle), triangles wound both ways (only
// the line of a normal counts), duplicates, triangles without a plane, and surfaces large enough
// that the tree is built in subtrees on several threads.
#include "index/centroid_index.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <vector>

#include "capture/target_capture.h"
#include "index/surface_index.h"
#include "index/triangle_score.h"
#include "projection/fit_direction.h"
#include "support/centroid_index_probe.h"
#include "support/projection_scenes.h"
#include "support/random.h"
#include "support/triangle_list.h"

namespace veskel {
namespace {

using test::Random;

using test::TriangleList;

// The plain scan's choice as a list position: the first triangle of the smallest score.
std::optional<uint32_t> plainChoice(Vec3 p, const TriangleList& list) {
  std::optional<uint32_t> best;
  double bestScore = 0.0;
  for (uint32_t i = 0; i < list.store.size(); ++i) {
    const TargetTriangle& t = list.store[i];
    if (!triangleHasPlane(t)) continue;
    const double s = triangleScore(p, t);
    if (!std::isfinite(s)) continue;
    if (!best || bestScore > s) {
      best = i;
      bestScore = s;
    }
  }
  return best;
}

bool sameBits(const Vec3& a, const Vec3& b) { return std::memcmp(&a, &b, sizeof(Vec3)) == 0; }

// A bumpy sphere of n x 2n quads cut into triangles, each wound either way.
void addSphere(Random& r, TriangleList& list, int n, double bump) {
  constexpr double kPi = 3.14159265358979323846;
  const auto at = [&](int i, int j) {
    const double a = kPi * i / n, b = kPi * j / n;
    const double radius = 1.0 + bump * std::sin(5 * a) * std::cos(3 * b);
    return Vec3{radius * std::sin(a) * std::cos(b), radius * std::sin(a) * std::sin(b),
                radius * std::cos(a)};
  };
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < 2 * n; ++j) {
      const Vec3 p00 = at(i, j), p10 = at(i + 1, j), p11 = at(i + 1, j + 1), p01 = at(i, j + 1);
      for (const auto& t :
           {std::array<Vec3, 3>{p00, p10, p11}, std::array<Vec3, 3>{p00, p11, p01}}) {
        if (r.chance(0.5)) {
          list.add(t[0], t[1], t[2]);
        } else {
          list.add(t[0], t[2], t[1]);
        }
      }
    }
  }
}

// A flat grid of spacing 1/4 at height z, two triangles per square: many centroids at equal
// distances from points on the lattice.
void addGrid(Random& r, TriangleList& list, int n, double z) {
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const double x = i / 4.0 - 1.0, y = j / 4.0 - 1.0, h = 0.25;
      const Vec3 a{x, y, z}, b{x + h, y, z}, c{x + h, y + h, z}, d{x, y + h, z};
      if (r.chance(0.5)) {
        list.add(a, b, c);
        list.add(a, c, d);
      } else {
        list.add(a, d, b);
        list.add(b, d, c);
      }
    }
  }
}

// Later copies of some triangles (equal scores, the earlier must win), some with their corners
// rotated, and triangles whose corners lie on one line (never chosen).
void addCopiesAndLines(Random& r, TriangleList& list, int copies) {
  const std::size_t n = list.store.size();
  for (int k = 0; k < copies; ++k) {
    const TargetTriangle t = list.store[std::size_t(r.below(int(n)))];
    list.store.push_back(t);
    const Vec3 a{t.u[0], t.v[0], t.w[0]};
    const Vec3 b{t.u[1], t.v[1], t.w[1]};
    list.add(a, b, Vec3{2 * b.x - a.x, 2 * b.y - a.y, 2 * b.z - a.z});
  }
}

// The points searched together in packets (the last one partly filled when their number is
// not a multiple of the packet's): each one's vector is the plain scan's, bit for bit.
void expectPlainChoiceInPackets(const TriangleList& list,
                                const CentroidIndex& index,
                                const std::vector<Vec3>& points,
                                uint64_t seed) {
  std::vector<std::optional<Vec3>> fast(points.size());
  index.nearestMany(points.data(), points.size(), fast.data());
  for (std::size_t k = 0; k < points.size(); ++k) {
    const std::optional<Vec3> plain = nearestCentroid(points[k], list.pointers);
    ASSERT_EQ(plain.has_value(), fast[k].has_value()) << "seed " << seed << " point " << k;
    if (plain) {
      ASSERT_TRUE(sameBits(*plain, *fast[k])) << "seed " << seed << " point " << k;
    }
  }
}

void expectPlainChoice(const TriangleList& list,
                       const CentroidIndex& index,
                       const std::vector<Vec3>& points,
                       uint64_t seed) {
  for (std::size_t k = 0; k < points.size(); ++k) {
    const Vec3 p = points[k];
    const std::optional<uint32_t> plain = plainChoice(p, list);
    const std::optional<uint32_t> fast = CentroidIndexProbe::nearestTriangle(index, p);
    ASSERT_EQ(plain, fast) << "seed " << seed << " point " << k;
    const std::optional<Vec3> plainVector = nearestCentroid(p, list.pointers);
    const std::optional<Vec3> fastVector = index.nearest(p);
    ASSERT_EQ(plainVector.has_value(), fastVector.has_value()) << "seed " << seed;
    if (plainVector) {
      ASSERT_TRUE(sameBits(*plainVector, *fastVector)) << "seed " << seed << " point " << k;
    }
  }
  expectPlainChoiceInPackets(list, index, points, seed);
}

TEST(CentroidIndex, ChoosesThePlainScansTriangleOnSeededScenes) {
  for (uint64_t seed = 0; seed < 12; ++seed) {
    Random r(seed + 4000);
    TriangleList list;
    if (seed % 3 != 1) addSphere(r, list, 8 + r.below(20), seed % 2 == 0 ? 0.0 : 0.1);
    if (seed % 3 != 0) addGrid(r, list, 4 + r.below(8), r.eighth(-1, 1));
    addCopiesAndLines(r, list, 1 + r.below(40));
    list.chain();
    const CentroidIndex index(list.pointers);
    ASSERT_TRUE(index.usable());
    std::vector<Vec3> points;
    for (int k = 0; k < 150; ++k) {
      // Lattice points (equal distances to grid centroids), centroids themselves, anywhere.
      if (r.chance(0.4)) {
        points.push_back({r.eighth(-2, 2), r.eighth(-2, 2), r.eighth(-2, 2)});
      } else if (r.chance(0.2)) {
        points.push_back(
            triangleCentroid(list.store[std::size_t(r.below(int(list.store.size())))]));
      } else {
        points.push_back({r.range(-3, 3), r.range(-3, 3), r.range(-3, 3)});
      }
    }
    expectPlainChoice(list, index, points, seed);
  }
}

// More triangles than one task of the build takes, so that the top of the tree is built on the
// calling thread and the subtrees below it on the others.
TEST(CentroidIndex, ChoosesThePlainScansTriangleOnALargeSurface) {
  Random r(77);
  TriangleList list;
  addSphere(r, list, 60, 0.05);
  addGrid(r, list, 40, 1.25);
  addCopiesAndLines(r, list, 200);
  list.chain();
  ASSERT_GT(list.store.size(), 16000u);
  const CentroidIndex index(list.pointers);
  ASSERT_TRUE(index.usable());
  std::vector<Vec3> points;
  for (int k = 0; k < 120; ++k) {
    points.push_back({r.range(-2, 2), r.range(-2, 2), r.range(-2, 2)});
  }
  expectPlainChoice(list, index, points, 77);
}

// The search may start from any triangle (the last one chosen on the thread): from every start,
// later copies of the answer and triangles without a plane included, the choice is the plain
// scan's, on a grid of equal scores where a start with the same score as the answer but a later
// list position must give way.
TEST(CentroidIndex, ChoosesThePlainScansTriangleFromEveryStart) {
  for (uint64_t seed = 0; seed < 3; ++seed) {
    Random r(seed + 5000);
    TriangleList list;
    addGrid(r, list, 4, r.eighth(-1, 1));
    addCopiesAndLines(r, list, 12);
    list.chain();
    const CentroidIndex index(list.pointers);
    ASSERT_TRUE(index.usable());
    for (int k = 0; k < 30; ++k) {
      const Vec3 p = r.chance(0.5) ? Vec3{r.eighth(-2, 2), r.eighth(-2, 2), r.eighth(-2, 2)}
                                   : Vec3{r.range(-2, 2), r.range(-2, 2), r.range(-2, 2)};
      const std::optional<uint32_t> plain = plainChoice(p, list);
      for (uint32_t start = 0; start <= list.store.size(); ++start) {
        ASSERT_EQ(CentroidIndexProbe::nearestTriangleFrom(index, p, start), plain)
            << "seed " << seed << " point " << k << " start " << start;
      }
    }
  }
}

// Consecutive queries a small step apart, each started from the last choice on the thread:
// along paths of steps from 1/1024 to 1/8, on a lattice where scores tie, the choice is the
// plain scan's, one point at a time and in packets of neighbours. Two indexes over different
// surfaces are queried in turn on one thread, so each starts from the other's last choice.
TEST(CentroidIndex, ChoosesThePlainScansTriangleAlongPaths) {
  for (uint64_t seed = 0; seed < 4; ++seed) {
    Random r(seed + 6000);
    TriangleList sphere, grid;
    addSphere(r, sphere, 10 + r.below(10), seed % 2 == 0 ? 0.0 : 0.1);
    addGrid(r, grid, 6 + r.below(6), r.eighth(-1, 1));
    addCopiesAndLines(r, sphere, 10);
    addCopiesAndLines(r, grid, 10);
    sphere.chain();
    grid.chain();
    const CentroidIndex sphereIndex(sphere.pointers), gridIndex(grid.pointers);
    ASSERT_TRUE(sphereIndex.usable() && gridIndex.usable());
    Vec3 p{r.eighth(-2, 2), r.eighth(-2, 2), r.eighth(-2, 2)};
    std::vector<Vec3> path;
    for (int k = 0; k < 300; ++k) {
      const double step = std::ldexp(1.0, -3 - r.below(8));
      p = {p.x + step * (r.below(3) - 1), p.y + step * (r.below(3) - 1),
           p.z + step * (r.below(3) - 1)};
      ASSERT_EQ(CentroidIndexProbe::nearestTriangle(sphereIndex, p), plainChoice(p, sphere))
          << "seed " << seed << " step " << k;
      ASSERT_EQ(CentroidIndexProbe::nearestTriangle(gridIndex, p), plainChoice(p, grid))
          << "seed " << seed << " step " << k;
      path.push_back(p);
    }
    // Neighbours along the path, searched together, in both indexes in turn.
    expectPlainChoiceInPackets(sphere, sphereIndex, path, seed);
    expectPlainChoiceInPackets(grid, gridIndex, path, seed);
  }
}

// Walking at height 2 from above one cluster of small triangles to above another, the choice
// moves from the one to the other: one point at a time, each started from the last choice, and
// in packets whose lanes straddle the move.
TEST(CentroidIndex, TheChoiceMovesFromOneClusterToTheOther) {
  TriangleList list;
  for (const double x : {-1.0, 1.0}) {
    for (int k = 0; k < 8; ++k) {
      const double y = k * 1e-3;
      list.add({x, y, 0}, {x + 1e-3, y, 0}, {x, y + 1e-3, 0});
    }
  }
  list.chain();
  const CentroidIndex index(list.pointers);
  ASSERT_TRUE(index.usable());
  for (const double step : {1.0 / 16, 1.0 / 20, 1.0 / 32}) {
    std::vector<Vec3> walk;
    for (double x = -0.75; x <= 0.75; x += step) {
      const Vec3 p{x, 0.0, 2.0};
      ASSERT_EQ(CentroidIndexProbe::nearestTriangle(index, p), plainChoice(p, list))
          << "step " << step << " x " << x;
      walk.push_back(p);
    }
    expectPlainChoiceInPackets(list, index, walk, 0);
  }
}

// A triangle straight above the point and its mirror image below it score the same, the foot
// at each centroid (so the score is the distance to the centroid alone): the earlier must win
// even when the search meets the later one first.
TEST(CentroidIndex, ATieAtTheCentroidsDistanceGoesToTheEarlierTriangle) {
  for (double z : {1.0, -1.0}) {
    TriangleList list;
    list.add({-1, -1, z}, {2, -1, z}, {-1, 2, z});
    list.add({-1, -1, -z}, {2, -1, -z}, {-1, 2, -z});
    list.chain();
    const CentroidIndex index(list.pointers);
    ASSERT_TRUE(index.usable());
    // The earlier is the plain scan's choice in both orders, so the scores tie.
    ASSERT_EQ(plainChoice({0, 0, 0}, list), std::optional<uint32_t>(0)) << "z " << z;
    for (uint32_t start : {0u, 1u}) {
      EXPECT_EQ(CentroidIndexProbe::nearestTriangleFrom(index, {0, 0, 0}, start),
                std::optional<uint32_t>(0))
          << "z " << z << " start " << start;
    }
  }
}

// Points searched together whose searches part early or never do: the same point in every
// lane (ties on a lattice go to the earlier triangle in each), a lane on a centroid beside
// lanes far off, lanes on both sides of the surface, the surface and the points scaled toward
// the ends of the range the index serves (all exact powers of two, so the scene keeps its ties).
TEST(CentroidIndex, PointsSearchedTogetherChooseAsThePlainScan) {
  const struct {
    const char* name;
    double scale;
    int kind;  // 0: one lattice point in every lane, 1: a centroid among far points, 2: anywhere
  } cases[] = {
      {"one point in every lane", 1.0, 0},
      {"a centroid among far points", 1.0, 1},
      {"anywhere", 1.0, 2},
      {"large", 0x1p60, 2},
      {"large, one point in every lane", 0x1p60, 0},
      {"small", 0x1p-60, 2},
      {"small, a centroid among far points", 0x1p-60, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (uint64_t seed = 0; seed < 3; ++seed) {
      Random r(seed + 7000);
      TriangleList unit;
      addSphere(r, unit, 6 + r.below(6), 0.1);
      addGrid(r, unit, 4 + r.below(4), r.eighth(-1, 1));
      addCopiesAndLines(r, unit, 20);
      TriangleList list;
      const auto scaled = [&](Vec3 v) { return Vec3{v.x * c.scale, v.y * c.scale, v.z * c.scale}; };
      for (const TargetTriangle& t : unit.store) {
        list.add(scaled({t.u[0], t.v[0], t.w[0]}), scaled({t.u[1], t.v[1], t.w[1]}),
                 scaled({t.u[2], t.v[2], t.w[2]}));
      }
      list.chain();
      const CentroidIndex index(list.pointers);
      ASSERT_TRUE(index.usable());
      std::vector<Vec3> points;
      for (int k = 0; k < 61; ++k) {
        if (c.kind == 0) {
          points.push_back(scaled({0.25, -0.5, 0.75}));
        } else if (c.kind == 1 && k % 8 == 3) {
          points.push_back(
              triangleCentroid(list.store[std::size_t(r.below(int(list.store.size())))]));
        } else if (c.kind == 1) {
          points.push_back(scaled({r.range(-40, 40), r.range(-40, 40), r.range(-40, 40)}));
        } else {
          points.push_back(r.chance(0.5)
                               ? scaled({r.eighth(-2, 2), r.eighth(-2, 2), r.eighth(-2, 2)})
                               : scaled({r.range(-3, 3), r.range(-3, 3), r.range(-3, 3)}));
        }
      }
      expectPlainChoiceInPackets(list, index, points, seed);
    }
  }
}

TEST(CentroidIndex, NothingWithoutATriangleThatHasAPlane) {
  TriangleList list;
  list.add({0, 0, 0}, {1, 1, 1}, {2, 2, 2});
  list.add({3, 3, 3}, {3, 3, 3}, {3, 3, 3});
  list.chain();
  const CentroidIndex index(list.pointers);
  ASSERT_TRUE(index.usable());
  EXPECT_FALSE(index.nearest({0, 0, 1}));
  EXPECT_FALSE(CentroidIndexProbe::nearestTriangle(index, {0, 0, 1}));
  const Vec3 points[3] = {{0, 0, 1}, {1, 1, 1}, {-5, 2, 0}};
  std::optional<Vec3> many[3] = {Vec3{}, Vec3{}, Vec3{}};
  index.nearestMany(points, 3, many);
  for (const std::optional<Vec3>& m : many) EXPECT_FALSE(m);
  const CentroidIndex empty(std::vector<const TargetTriangle*>{});
  EXPECT_FALSE(empty.nearest({0, 0, 1}));
}

// The index serves only where every score is proven comparable: a triangle with a plane and a
// coordinate beyond kMagnetScale makes it unusable, one without a plane does not matter.
TEST(CentroidIndex, UsableOnlyWithinTheMagnetScale) {
  const double big = 2 * kMagnetScale;
  const struct {
    const char* name;
    Vec3 a, b, c;
    bool usable;
  } cases[] = {
      {"at the bound", {kMagnetScale, 0, 0}, {0, 1, 0}, {0, 0, 1}, true},
      {"beyond it", {big, 0, 0}, {0, 1, 0}, {0, 0, 1}, false},
      {"beyond it without a plane", {big, 0, 0}, {big, 0, 0}, {big, 0, 0}, true},
      {"not finite", {INFINITY, 0, 0}, {0, 1, 0}, {0, 0, 1}, false},
      {"a plane too small to score", {0, 0, 0}, {0x1p-300, 0, 0}, {0, 0x1p-300, 0}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TriangleList list;
    list.add({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    list.add(c.a, c.b, c.c);
    list.chain();
    EXPECT_EQ(CentroidIndex(list.pointers).usable(), c.usable);
  }
}

// Nearest centroids through the index against the plain scan, with duplicated triangles (equal
// scores go to the earlier one) and triangles without a plane (never chosen).
TEST(CentroidIndex, ChoosesThePlainScansTriangle) {
  for (uint64_t seed = 0; seed < 20; ++seed) {
    Random r(seed + 1000);
    test::SceneRecipe s;
    test::addSoup(r, s);
    test::addSphere(r, s, {0, 0, 0}, 1);
    WorkLists lists;
    for (const auto& corners : s.background) {
      for (std::size_t k = 0; k + 2 < corners.size(); ++k) {
        addTargetTriangle(lists, 9, corners[0], corners[k + 1], corners[k + 2]);
      }
    }
    const SurfaceIndex index(FitSettings{.fitType = 9, .magnet = 1.0}, lists);
    ASSERT_NE(index.centroids(), nullptr);
    ASSERT_TRUE(index.centroids()->usable());
    for (int k = 0; k < 200; ++k) {
      const Vec3 p = r.chance(0.3) ? Vec3{r.eighth(-2, 2), r.eighth(-2, 2), r.eighth(-2, 2)}
                                   : Vec3{r.range(-3, 3), r.range(-3, 3), r.range(-3, 3)};
      const std::optional<Vec3> plain = nearestCentroid(p, TriangleRefs(lists.triangleStore));
      const std::optional<Vec3> fast = index.centroids()->nearest(p);
      ASSERT_EQ(plain.has_value(), fast.has_value()) << "seed " << seed;
      if (plain) {
        ASSERT_TRUE(test::sameBits(*plain, *fast)) << "seed " << seed << " point " << k;
      }
    }
  }
}

}  // namespace
}  // namespace veskel
