// The grid of lines through a centre against a scan of every triangle: each line through the
// centre that the grid serves must be proposed every triangle whose box, grown by the pad,
// it meets, each at most once, in ascending order.
#include "index/centre_grid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "index/triangle_bvh.h"
#include "support/line_scenes.h"
#include "support/random.h"

namespace veskel {
namespace {

using test::clearlyMeetsLine;
using test::makeScene;
using test::Random;
using test::Reference;
using test::referenceOf;
using test::Scene;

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
    const CentreGrid grid(s.pointers, c, reach);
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
  const double reach = 0x1p-20;
  const CentreGrid grid(s.pointers, {0, 0, 0}, reach);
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
  const CentreGrid grid(s.pointers, {0, 0, 0}, 0x1p-20);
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
