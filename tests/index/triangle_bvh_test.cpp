// The line search index against a scan of every triangle: on scenes large enough to be built
// on several cores, each query must propose every triangle whose box, grown by the pad, meets
// the line, each at most once. The same for the grid of lines through a centre. The scan's
// tests leave out a thin margin, so that they only name triangles the index must reach
// whatever its rounding.
#include "index/triangle_bvh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "index/centre_grid.h"
#include "support/random.h"
#include "support/triangle_list.h"

namespace veskel {
namespace {

using test::Random;

using Scene = test::TriangleList;

// A bumpy sphere of quads cut in two, slivers and needles, triangles with coincident corners,
// and triangles in the planes of the axes; `sameCentre` piles triangles on one centre, so that
// their codes are equal and the tree splits them in halves.
Scene makeScene(uint64_t seed, bool sameCentre) {
  Random r(seed);
  Scene s;
  const int nLat = 60 + r.below(20);
  const int nLon = 90 + r.below(30);
  const double pi = std::acos(-1.0);
  const auto at = [&](int i, int j) {
    const double theta = pi * i / nLat, phi = 2 * pi * j / nLon;
    const double radius = 1.0 + 0.05 * std::sin(5 * theta) * std::cos(3 * phi);
    return Vec3{radius * std::sin(theta) * std::cos(phi), radius * std::sin(theta) * std::sin(phi),
                radius * std::cos(theta)};
  };
  for (int i = 0; i < nLat; ++i) {
    for (int j = 0; j < nLon; ++j) {
      s.add(at(i, j), at(i + 1, j), at(i + 1, j + 1));
      s.add(at(i, j), at(i + 1, j + 1), at(i, j + 1));
    }
  }
  for (int k = 0; k < 2000; ++k) {
    const Vec3 a{r.range(-2, 2), r.range(-2, 2), r.range(-2, 2)};
    const Vec3 b{a.x + r.range(-0.1, 0.1), a.y + r.range(-0.1, 0.1), a.z + r.range(-0.1, 0.1)};
    switch (k % 5) {
      case 0:  // a sliver
        s.add(a, b, {2 * b.x - a.x + 1e-9, 2 * b.y - a.y, 2 * b.z - a.z});
        break;
      case 1:
        s.add(a, b, b);
        break;
      case 2:
        s.add(a, b, {a.x, b.y, a.z + 0.05});
        break;
      default:
        s.add(a, b, {a.x + r.range(-0.1, 0.1), a.y + r.range(-0.1, 0.1), a.z});
    }
  }
  if (sameCentre) {
    for (int k = 0; k < 3000; ++k) {
      const double x = r.range(0.01, 0.2);
      s.add({-x, 0.3, 0.1}, {x, 0.3, 0.1 + x}, {0.0, 0.3, 0.1 - x});
    }
  }
  return s;
}

struct Reference {
  double lo[3], hi[3];
};

Reference referenceOf(const TargetTriangle& t) {
  Reference f;
  const double* c[3] = {t.u, t.v, t.w};
  for (int k = 0; k < 3; ++k) {
    f.lo[k] = std::min({c[k][0], c[k][1], c[k][2]});
    f.hi[k] = std::max({c[k][0], c[k][1], c[k][2]});
  }
  return f;
}

constexpr double kMargin = 1e-9;

// The line meets the box shrunk by kMargin on every side.
bool clearlyMeetsLine(const Reference& f, const LineQuery& q) {
  const double o[3] = {q.origin.x, q.origin.y, q.origin.z};
  const double d[3] = {q.direction.x, q.direction.y, q.direction.z};
  double tLo = -INFINITY, tHi = INFINITY;
  for (int k = 0; k < 3; ++k) {
    const double lo = f.lo[k] - q.pad + kMargin, hi = f.hi[k] + q.pad - kMargin;
    if (d[k] == 0.0) {
      if (!(o[k] > lo && o[k] < hi)) return false;
      continue;
    }
    const double t1 = (lo - o[k]) / d[k], t2 = (hi - o[k]) / d[k];
    tLo = std::max(tLo, std::min(t1, t2));
    tHi = std::min(tHi, std::max(t1, t2));
  }
  return tLo < tHi;
}

// Lines through the scene: along the axes (still components), turned, nearly along an axis
// (a component of 1e-30), with and without pad. Some lines pass by an edge of a triangle's
// box, close enough to meet it only when grown by the pad.
LineQuery makeQuery(Random& r, const Scene& s) {
  LineQuery q;
  const TargetTriangle& t = *s.pointers[std::size_t(r.below(int(s.pointers.size())))];
  Vec3 target{t.u[0], t.v[0], t.w[0]};
  Vec3 d{r.range(-1, 1), r.range(-1, 1), r.range(-1, 1)};
  double back = r.range(-3, 3);
  q.pad = r.below(2) == 0 ? 0.0 : 0x1p-30;
  switch (r.below(7)) {
    case 0:
      d = {0, 0, 1};
      break;
    case 1:
      d.y = 0;
      break;
    case 2:
      d = {1e-30, r.range(-1, 1), 1};
      break;
    case 3:
    case 4: {
      const Reference f = referenceOf(t);
      q.pad = 1e-5;
      target = {f.lo[0] - 0.3 * q.pad, f.lo[1] - 0.3 * q.pad, 0.5 * (f.lo[2] + f.hi[2])};
      d = r.below(2) == 0 ? Vec3{0, 0, 1} : Vec3{1, -1, r.range(-0.5, 0.5)};
      back = 0.0;
      break;
    }
    default:
      break;
  }
  q.origin = {target.x + back * d.x, target.y + back * d.y, target.z + back * d.z};
  q.direction = d;
  return q;
}

TEST(TriangleBvh, ProposesEveryTriangleTheLineReaches) {
  for (uint64_t seed = 1; seed <= 3; ++seed) {
    const Scene s = makeScene(seed, seed == 2);
    std::vector<Reference> references;
    for (const TargetTriangle* t : s.pointers) references.push_back(referenceOf(*t));
    const TriangleBvh bvh(s.pointers);
    Random r(seed + 100);
    std::size_t reached = 0, proposed = 0;
    for (int k = 0; k < 60; ++k) {
      const LineQuery q = makeQuery(r, s);
      std::vector<uint32_t> out;
      bvh.query(q, out);
      std::vector<uint32_t> sorted = out;
      std::sort(sorted.begin(), sorted.end());
      ASSERT_TRUE(std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end())
          << "seed " << seed << " query " << k << ": a triangle proposed twice";
      ASSERT_TRUE(sorted.empty() || sorted.back() < s.pointers.size());
      for (uint32_t i = 0; i < references.size(); ++i) {
        if (!clearlyMeetsLine(references[i], q)) continue;
        ++reached;
        ASSERT_TRUE(std::binary_search(sorted.begin(), sorted.end(), i))
            << "seed " << seed << " query " << k << " triangle " << i;
      }
      proposed += out.size();
    }
    // The scan names some triangles, and the index proposes a small part of the scene.
    EXPECT_GT(reached, 60u);
    EXPECT_LT(proposed, 60 * s.pointers.size() / 20);
  }
}

TEST(TriangleBvh, SmallScenesAcrossPacketBoundaries) {
  for (int n : {0, 1, 7, 8, 9, 17}) {
    SCOPED_TRACE(n);
    Scene s;
    for (int k = 0; k < n; ++k) s.add({double(k), 0, 0}, {k + 0.5, 1, 0}, {double(k), 1, 1});
    const TriangleBvh bvh(s.pointers);
    LineQuery q;
    q.origin = {0.25, 0.5, -5};
    q.direction = {0, 0, 1};
    std::vector<uint32_t> out;
    for (int k = 0; k < n; ++k) {
      q.origin.x = k + 0.25;
      out.clear();
      bvh.query(q, out);
      EXPECT_NE(std::find(out.begin(), out.end(), uint32_t(k)), out.end()) << "triangle " << k;
    }
  }
}

// The line test is compiled for each set of axes along which the line does not move: every
// set, from a turned line to a zero direction (a point), each also with a moving axis so slow
// (1e-35) that it is not tried, must propose what the scan names.
TEST(TriangleBvh, EveryPatternOfStillAxes) {
  const Scene s = makeScene(5, false);
  std::vector<Reference> references;
  for (const TargetTriangle* t : s.pointers) references.push_back(referenceOf(*t));
  const TriangleBvh bvh(s.pointers);
  Random r(500);
  for (int still = 0; still < 8; ++still) {
    for (bool slow : {false, true}) {
      SCOPED_TRACE(testing::Message() << "still axes " << still << (slow ? ", one slow" : ""));
      std::size_t reached = 0;
      for (int k = 0; k < 16; ++k) {
        const TargetTriangle& t = *s.pointers[std::size_t(r.below(int(s.pointers.size())))];
        double d[3], o[3];
        const double back = r.range(-2, 2);
        // The centre of the triangle: inside its box wherever the box has an extent.
        const double target[3] = {(t.u[0] + t.u[1] + t.u[2]) / 3, (t.v[0] + t.v[1] + t.v[2]) / 3,
                                  (t.w[0] + t.w[1] + t.w[2]) / 3};
        bool slowSet = !slow;
        for (int a = 0; a < 3; ++a) {
          d[a] = ((still >> a) & 1) != 0 ? 0.0 : (r.below(2) == 0 ? -1 : 1) * r.range(0.2, 1);
          if (d[a] != 0.0 && !slowSet) {
            d[a] = 1e-35;
            slowSet = true;
          }
          o[a] = target[a] + back * d[a];
        }
        LineQuery q;
        q.origin = {o[0], o[1], o[2]};
        q.direction = {d[0], d[1], d[2]};
        q.pad = r.below(2) == 0 ? 0.0 : 0x1p-30;
        std::vector<uint32_t> out;
        bvh.query(q, out);
        std::sort(out.begin(), out.end());
        for (uint32_t i = 0; i < references.size(); ++i) {
          if (!clearlyMeetsLine(references[i], q)) continue;
          ++reached;
          ASSERT_TRUE(std::binary_search(out.begin(), out.end(), i))
              << "query " << k << " triangle " << i;
        }
      }
      EXPECT_GT(reached, 16u);
    }
  }
}

// Lines through (up to a small offset) a centre: off the sphere's centre, on it, and inside a
// triangle's box; along the axes, along the edges and corners of the grid's cube faces, nearly
// along an axis, and in random directions.
TEST(CentreGrid, ProposesEveryTriangleALineThroughTheCentreMeets) {
  const double reach = 0x1p-20;
  for (uint64_t seed = 1; seed <= 3; ++seed) {
    Scene s = makeScene(seed, seed == 2);
    const Vec3 c = seed == 1 ? Vec3{0.1, -0.2, 0.05} : Vec3{0, 0, 0};
    if (seed == 3)
      s.add({c.x - 0.01, c.y - 0.01, c.z}, {c.x + 0.01, c.y - 0.01, c.z},
            {c.x, c.y + 0.01, c.z + 1e-3});
    std::vector<Reference> references;
    for (const TargetTriangle* t : s.pointers) references.push_back(referenceOf(*t));
    const TriangleBvh bvh(s.pointers);
    const CentreGrid grid(bvh, c, reach);
    Random r(seed + 200);
    std::size_t served = 0, reached = 0, proposed = 0;
    for (int k = 0; k < 300; ++k) {
      Vec3 d{r.range(-1, 1), r.range(-1, 1), r.range(-1, 1)};
      switch (k % 6) {
        case 0:
          d = {0, 0, r.chance(0.5) ? 1.0 : -1.0};
          break;
        case 1:
          d.z = d.x;  // on the edge between two faces
          break;
        case 2:
          d = {1, -1, 1};
          break;
        case 3:
          d = {1e-30, r.range(-1, 1), 1};
          break;
        default:
          break;
      }
      LineQuery q;
      q.pad = r.chance(0.5) ? 0.0 : reach / 4;
      const double t = r.range(-3, 3);
      // Off the centre across the line by at most reach / 4.
      const Vec3 across{d.y, -d.x, 0.0};
      const double offset =
          r.range(0, reach / 4) / std::max(1e-300, std::hypot(across.x, across.y));
      q.origin = {c.x + t * d.x + offset * across.x, c.y + t * d.y + offset * across.y,
                  c.z + t * d.z};
      q.direction = d;
      UvGrid::Span span{};
      if (!grid.lineCandidates(q, span)) continue;
      ++served;
      ASSERT_TRUE(std::adjacent_find(span.begin, span.end, std::greater_equal<uint32_t>()) ==
                  span.end)
          << "seed " << seed << " query " << k << ": not ascending, or a triangle twice";
      for (uint32_t i = 0; i < references.size(); ++i) {
        if (!clearlyMeetsLine(references[i], q)) continue;
        ++reached;
        ASSERT_TRUE(std::binary_search(span.begin, span.end, i))
            << "seed " << seed << " query " << k << " triangle " << i;
      }
      proposed += std::size_t(span.end - span.begin);
    }
    // Most queries are served (not those toward seed 2's pile, whose cell lists more than a
    // walk of the tree would try), the scan names some triangles, and a cell is a small part
    // of the scene.
    EXPECT_GT(served, 150u) << "seed " << seed;
    EXPECT_GT(reached, served);
    EXPECT_LT(proposed, served * s.pointers.size() / 50);
  }
}

TEST(CentreGrid, RefusesLinesFarFromTheCentre) {
  Scene s = makeScene(4, false);
  const TriangleBvh bvh(s.pointers);
  const double reach = 0x1p-20;
  const CentreGrid grid(bvh, {0, 0, 0}, reach);
  LineQuery q;
  q.direction = {0.3, 0.2, 1};
  UvGrid::Span span{};
  q.origin = {0, 0.5 * reach, 0};
  EXPECT_TRUE(grid.lineCandidates(q, span));
  q.origin = {0, 2 * reach, 0};
  EXPECT_FALSE(grid.lineCandidates(q, span));
  q.origin = {0, 0, 0};
  q.pad = 2 * reach;
  EXPECT_FALSE(grid.lineCandidates(q, span));
}

// So few triangles that the grid has one cell, which a triangle's boxes on two or three faces
// share: it is listed once.
TEST(CentreGrid, ListsATriangleOnSeveralFacesOnce) {
  Scene s;
  s.add({1, 1, 1}, {1, -1, 1}, {1, 1, -1});
  s.add({2, 2, 2}, {2.1, 2, 2}, {2, 2.1, 2.05});
  s.add({-1, 3, 0}, {-1.2, 3, 0.1}, {-1, 3.1, 0});
  const TriangleBvh bvh(s.pointers);
  const CentreGrid grid(bvh, {0, 0, 0}, 0x1p-20);
  for (const Vec3 d : {Vec3{1, 0.9, 0.95}, Vec3{1, 1, 1}, Vec3{-0.3, 1, 0}, Vec3{1, 0, 0}}) {
    LineQuery q;
    q.direction = d;
    UvGrid::Span span{};
    ASSERT_TRUE(grid.lineCandidates(q, span));
    EXPECT_TRUE(std::adjacent_find(span.begin, span.end, std::greater_equal<uint32_t>()) ==
                span.end);
  }
  LineQuery q;
  q.direction = {1, 1, 1};
  UvGrid::Span span{};
  ASSERT_TRUE(grid.lineCandidates(q, span));
  EXPECT_TRUE(std::binary_search(span.begin, span.end, 0u));
  EXPECT_TRUE(std::binary_search(span.begin, span.end, 1u));
}

}  // namespace
}  // namespace veskel
