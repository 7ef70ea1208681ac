#include "geometry/triangle_hit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "geometry/corner_sort.h"

namespace veskel {
namespace {

// Corners (0, 0, 1), (0, 2, 3), (2, 0, 5): plane w = 1 + 2u + v; edge 0-1 vertical, edge 0-2
// (v = 0) lower, edge 1-2 (v = 2 - u) upper.
constexpr double kU[3] = {0, 0, 2};
constexpr double kV[3] = {0, 2, 0};
constexpr double kW[3] = {1, 3, 5};

TEST(AboveLine, StrictlyAboveOnly) {
  const struct {
    const char* name;
    double x, y;
    int above;
  } cases[] = {
      {"on the line", 1.0, 2.0, 0},
      {"a little above", 1.0, std::nextafter(2.0, 3.0), 1},
      {"a little below", 1.0, std::nextafter(2.0, 1.0), 0},
      {"on the line beyond its points", -3.0, -6.0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(aboveLine(c.x, c.y, 0.0, 0.0, 2.0, 4.0), c.above);
  }
}

TEST(InsideTriangle, EdgesFollowTheOwnershipRule) {
  const struct {
    const char* name;
    double pu, pv;
    bool inside;
  } cases[] = {
      {"interior", 0.5, 0.5, true},
      {"on the vertical edge", 0.0, 1.0, true},
      {"on the upper edge", 1.0, 1.0, true},
      {"on the lower edge", 1.0, 0.0, false},
      {"corner on no lower edge", 0.0, 2.0, true},
      {"corner 0 on the lower edge", 0.0, 0.0, false},
      {"corner 2 on the lower edge", 2.0, 0.0, false},
      {"left of the vertical edge", -0.1, 0.5, false},
      {"above every corner", 0.5, 3.0, false},
      {"below every corner", 1.5, -0.5, false},
      {"beyond the upper edge", 1.5, 1.0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(insideTriangle(c.pu, c.pv, kU, kV), c.inside);
  }
}

TEST(InsideTriangle, NoExtentInOneCoordinateIsNeverInside) {
  const double oneV[2][3] = {{0, 1, 2}, {1, 1, 1}};
  const double oneU[2][3] = {{1, 1, 1}, {0, 1, 2}};
  const double positions[][2] = {{1, 1}, {0, 1}, {2, 1}, {1, 0}, {1, 2}, {0.5, 1}};
  for (const auto& p : positions) {
    SCOPED_TRACE(testing::Message() << "(" << p[0] << ", " << p[1] << ")");
    EXPECT_FALSE(insideTriangle(p[0], p[1], oneV[0], oneV[1]));
    EXPECT_FALSE(insideTriangle(p[0], p[1], oneU[0], oneU[1]));
  }
}

TEST(HeightAt, KnownHeights) {
  const struct {
    const char* name;
    double pu, pv;
    double u[3], v[3], w[3];
    double height;
  } cases[] = {
      {"interior, through the general meeting point",
       0.5,
       0.5,
       {0, 0, 2},
       {0, 2, 0},
       {1, 3, 5},
       2.5},
      {"vertical line from corner 0", 0.0, 1.0, {0, 0, 2}, {0, 2, 0}, {1, 3, 5}, 2.0},
      {"on the upper edge", 1.0, 1.0, {0, 0, 2}, {0, 2, 0}, {1, 3, 5}, 4.0},
      {"corner 0 itself", 0.0, 2.0, {0, 0, 2}, {2, 0, 0}, {7, 8, 9}, 7.0},
      {"corner 0 itself where u[0] equals v[0]", 2.0, 2.0, {2, 2, 4}, {2, 0, 0}, {7, 8, 9}, 7.0},
      {"vertical edge 1-2", 1.0, 0.5, {0, 2, 2}, {0, 0, 2}, {0, 4, 6}, 2.5},
      {"horizontal line from corner 0", 1.0, 1.0, {0, 2, 2}, {1, 0, 2}, {1, 3, 5}, 2.5},
      {"horizontal edge 1-2", 1.5, 1.5, {0, 1, 3}, {0, 2, 2}, {1, 4, 6}, 4.0},
      {"corner 2, on the vertical edge 1-2", 2.0, 2.0, {0, 2, 2}, {0, 0, 2}, {0, 4, 6}, 6.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(insideTriangle(c.pu, c.pv, c.u, c.v));
    EXPECT_EQ(heightAt(c.pu, c.pv, c.u, c.v, c.w), c.height);
  }
}

TEST(HeightAt, EqualSpansInterpolateAlongV) {
  // Rounding tells the two interpolations apart on these numbers: the heights are the written
  // steps worked in double arithmetic, and interpolating along u instead gives the second value.
  const struct {
    const char* name;
    double pu, pv;
    double u[3], v[3], w[3];
    double height;
    double alongU;
  } cases[] = {
      {"edge 1-2 spans equally",
       0.0,
       -0.875,
       {-0.25, 0.25, 1.75},
       {-1.75, 1.5, 0.0},
       {2.3, -1.5, 4.3},
       1.5466666666666669,
       1.5466666666666664},
      {"position as far from corner 0 in u as in v",
       0.9,
       0.9,
       {0.0, 1.5, 2.0},
       {0.0, 1.75, -0.25},
       {-0.9, 0.1, 3.5},
       -0.12193548387096742,
       -0.12193548387096753},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(insideTriangle(c.pu, c.pv, c.u, c.v));
    ASSERT_NE(c.height, c.alongU);
    EXPECT_EQ(heightAt(c.pu, c.pv, c.u, c.v, c.w), c.height);
  }
}

TEST(HeightAt, ParallelLinesGiveCornerZeroHeight) {
  // Corners on one slanted line: L1 from corner 0 through a position on that line is parallel
  // to (indeed is) L2, so no meeting point exists.
  const double u[3] = {0, 1, 2};
  const double v[3] = {0, 1, 2};
  const double w[3] = {4, 5, 6};
  EXPECT_EQ(heightAt(0.5, 0.5, u, v, w), 4.0);
}

TEST(HeightAt, MatchesThePlaneOnAnUnevenTriangle) {
  // w = 3 - u + 2v over corners that are not aligned with any axis.
  const double u[3] = {-1.0, 0.25, 3.0};
  const double v[3] = {0.5, 2.0, -1.5};
  double w[3];
  for (int i = 0; i < 3; ++i) {
    w[i] = 3.0 - u[i] + 2.0 * v[i];
  }
  for (double a = 0.05; a < 1.0; a += 0.1) {
    for (double b = 0.05; a + b < 1.0; b += 0.1) {
      const double pu = u[0] + a * (u[1] - u[0]) + b * (u[2] - u[0]);
      const double pv = v[0] + a * (v[1] - v[0]) + b * (v[2] - v[0]);
      SCOPED_TRACE(testing::Message() << "(" << pu << ", " << pv << ")");
      ASSERT_TRUE(insideTriangle(pu, pv, u, v));
      EXPECT_NEAR(heightAt(pu, pv, u, v, w), 3.0 - pu + 2.0 * pv, 1e-13);
    }
  }
}

// A grid of squares cut into triangles, diagonals alternating between the two slopes, spacing
// 0.5 by 0.25 so that every edge and midpoint is exact in binary.
struct Corner {
  double u, v;
};
using Triangle = std::array<Corner, 3>;

constexpr int kColumns = 4;
constexpr int kRows = 3;
constexpr double kDu = 0.5;
constexpr double kDv = 0.25;

std::vector<Triangle> gridTriangles() {
  std::vector<Triangle> triangles;
  for (int i = 0; i < kColumns; ++i) {
    for (int j = 0; j < kRows; ++j) {
      const Corner a{i * kDu, j * kDv};
      const Corner b{(i + 1) * kDu, j * kDv};
      const Corner c{(i + 1) * kDu, (j + 1) * kDv};
      const Corner d{i * kDu, (j + 1) * kDv};
      if ((i + j) % 2 == 0) {
        triangles.push_back({a, b, c});
        triangles.push_back({a, c, d});
      } else {
        triangles.push_back({a, b, d});
        triangles.push_back({b, c, d});
      }
    }
  }
  return triangles;
}

double cross(Corner a, Corner b, Corner p) {
  return (b.u - a.u) * (p.v - a.v) - (b.v - a.v) * (p.u - a.u);
}

// The ownership rule stated directly: inside the closed triangle and on none of its lower
// edges (a non-vertical edge with the third corner strictly above it). Exact on this grid.
bool ownsByRule(const Triangle& t, Corner p) {
  const double s = cross(t[0], t[1], t[2]);
  for (int k = 0; k < 3; ++k) {
    const Corner a = t[k];
    const Corner b = t[(k + 1) % 3];
    const Corner third = t[(k + 2) % 3];
    const double side = cross(a, b, p);
    if (side * s < 0.0) {
      return false;
    }
    if (side == 0.0 && a.u != b.u) {
      const Corner left = a.u < b.u ? a : b;
      const Corner right = a.u < b.u ? b : a;
      if (cross(left, right, third) > 0.0) {
        return false;
      }
    }
  }
  return true;
}

TEST(InsideTriangle, SharedEdgeHasOneOwner) {
  const std::vector<Triangle> triangles = gridTriangles();
  // Grid points and edge midpoints on the half-step lattice strictly inside the outline, with
  // the number of owners each kind must have: a non-vertical edge has one (the lower
  // triangle), a vertical edge two, and a grid point the two below it on its vertical line.
  struct Probe {
    Corner p;
    int owners;
  };
  std::vector<Probe> probes;
  for (int hi = 1; hi < 2 * kColumns; ++hi) {
    for (int hj = 1; hj < 2 * kRows; ++hj) {
      // Odd hj with odd hi is a square centre, on a diagonal.
      const int owners = hi % 2 == 0 ? 2 : 1;
      probes.push_back({{hi * kDu / 2, hj * kDv / 2}, owners});
    }
  }

  const int orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  for (const auto& order : orders) {
    for (const Probe& probe : probes) {
      SCOPED_TRACE(testing::Message() << "position (" << probe.p.u << ", " << probe.p.v
                                      << "), corner order " << order[0] << order[1] << order[2]);
      int owners = 0;
      for (const Triangle& t : triangles) {
        double u[3], v[3], w[3] = {0, 0, 0};
        for (int k = 0; k < 3; ++k) {
          u[k] = t[order[k]].u;
          v[k] = t[order[k]].v;
        }
        sortCornersByU(u, v, w);
        const bool inside = insideTriangle(probe.p.u, probe.p.v, u, v);
        EXPECT_EQ(inside, ownsByRule(t, probe.p))
            << "triangle (" << t[0].u << ", " << t[0].v << ") (" << t[1].u << ", " << t[1].v
            << ") (" << t[2].u << ", " << t[2].v << ")";
        owners += inside ? 1 : 0;
      }
      EXPECT_EQ(owners, probe.owners);
    }
  }
}

}  // namespace
}  // namespace veskel
