// The surface index on a large surface: it proposes a small part of it, in list order.
#include "index/surface_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "base/parallel_blocks.h"
#include "geometry/frames.h"
#include "support/projection_scenes.h"
#include "support/random.h"

namespace veskel {
namespace {

using test::addSphere;
using test::buildLists;
using test::Case;
using test::Random;
using test::SceneRecipe;

// The equality above would also hold if the index never served a point; this shows that it
// does, and that it proposes a small part of a large surface.
TEST(SurfaceIndex, ProposesFewCandidatesOnALargeSurface) {
  for (int32_t fitType : {0, 3, 6}) {
    SCOPED_TRACE(fitType);
    FitSettings settings;
    settings.fitType = fitType;
    WorkLists lists;
    Random r(5);
    SceneRecipe s;
    addSphere(r, s, {0, 0, 0}, 2);
    for (int i = 0; i < 60; ++i) {
      for (int j = 0; j < 60; ++j) {
        const Vec3 a{i / 20.0 - 1.5, j / 20.0 - 1.5, 0.5}, b{a.x + 0.05, a.y, 0.5},
            c{a.x + 0.05, a.y + 0.05, 0.5}, d{a.x, a.y + 0.05, 0.5};
        s.background.push_back({a, b, c, d});
      }
    }
    Case k{s, settings};
    buildLists(k, lists);
    const SurfaceIndex index(settings, lists);
    const Vec3 position{0.3, -0.2, 1.7};
    const std::optional<FramedPoint> framed = makePointFrame(fitType, 0, {0, 0, 0}, position);
    ASSERT_TRUE(framed);
    std::vector<uint32_t> scratch;
    SurfaceIndex::Span span{};
    ASSERT_TRUE(index.candidates(*framed, position, scratch, span));
    const std::size_t n = std::size_t(span.end - span.begin);
    EXPECT_GT(n, 0u);
    EXPECT_LT(n, lists.triangleStore.size() / 50);
    EXPECT_TRUE(std::is_sorted(span.begin, span.end));
  }
}

// The index numbers the triangles in list order, which is their store's, in every mode.
TEST(SurfaceIndex, NumbersTheTrianglesInListOrder) {
  for (int32_t fitType : {0, 3, 6}) {
    SCOPED_TRACE(testing::Message() << "fitType " << fitType);
    FitSettings settings;
    settings.fitType = fitType;
    SceneRecipe s;
    for (int i = 0; i < 6; ++i) {
      const double x = i * 0.25;
      s.background.push_back({{x, 0, 0.5}, {x + 0.25, 0, 0.5}, {x, 0.25, 0.75}});
    }
    s.points.push_back({0.1, 0.1, -1});
    WorkLists lists;
    buildLists(Case{s, settings}, lists);
    const SurfaceIndex index(settings, lists);
    ASSERT_EQ(index.triangles.size(), lists.triangleStore.size());
    for (std::size_t k = 0; k < lists.triangleStore.size(); ++k) {
      ASSERT_EQ(index.triangles[k], &lists.triangleStore[k]) << "position " << k;
    }
  }
}

// Ball's centre grid serves its lines, the Flat fall-backs on the axis lines through the centre
// among them, with no tree; a line toward a pile of triangles its cell cannot serve gets the
// tree, built once by whichever of the projection's threads asks first, and every thread the
// same candidates, among them every triangle of the pile.
TEST(SurfaceIndex, BallBuildsTheTreeOnlyForALineTheCentreGridDeclines) {
  FitSettings settings;
  settings.fitType = 6;  // Ball Z, centre at the origin
  Random r(8);
  SceneRecipe s;
  addSphere(r, s, {0, 0, 0}, 2);
  constexpr int kPile = 200;
  for (int k = 0; k < kPile; ++k) {
    const double x = 0.01 + 0.001 * k;
    s.background.push_back({{1 - x, 0.3, 0.3}, {1 + x, 0.3, 0.3 + x}, {1.0, 0.3 - x, 0.3}});
  }
  // Points enough for the grid to pay.
  for (std::size_t k = 0; k < s.background.size(); ++k) s.points.push_back({0, 0, 1});
  WorkLists lists;
  buildLists(Case{s, settings}, lists);
  const SurfaceIndex index(settings, lists);
  EXPECT_FALSE(index.treeBuilt());
  std::vector<uint32_t> scratch;
  SurfaceIndex::Span span{};
  for (const Vec3 position : {Vec3{0.3, -0.2, 1.7}, Vec3{0, 0, 1.5}, Vec3{0, -1, 0}}) {
    const std::optional<FramedPoint> framed = makePointFrame(6, 0, {0, 0, 0}, position);
    ASSERT_TRUE(framed);
    ASSERT_TRUE(index.candidates(*framed, position, scratch, span));
    EXPECT_GT(span.end - span.begin, 0);
  }
  EXPECT_FALSE(index.treeBuilt());

  const Vec3 towardPile{1.0, 0.3, 0.3};
  const std::optional<FramedPoint> framed = makePointFrame(6, 0, {0, 0, 0}, towardPile);
  ASSERT_TRUE(framed);
  const std::size_t pileFirst = lists.triangleStore.size() - kPile;
  constexpr std::size_t kAsks = 64;
  std::vector<std::vector<uint32_t>> asked(kAsks);
  {
    const WorkerTeam team;
    parallelBlocks(kAsks, 1, [&](std::size_t begin, std::size_t) {
      std::vector<uint32_t> own;
      SurfaceIndex::Span got{};
      if (index.candidates(*framed, towardPile, own, got)) asked[begin].assign(got.begin, got.end);
    });
  }
  EXPECT_TRUE(index.treeBuilt());
  for (std::size_t k = 0; k < kAsks; ++k) {
    ASSERT_EQ(asked[k], asked[0]) << k;
  }
  const std::vector<uint32_t>& first = asked[0];
  EXPECT_TRUE(std::is_sorted(first.begin(), first.end()));
  for (std::size_t t = pileFirst; t < lists.triangleStore.size(); ++t) {
    ASSERT_TRUE(std::binary_search(first.begin(), first.end(), uint32_t(t))) << t;
  }
}

}  // namespace
}  // namespace veskel
