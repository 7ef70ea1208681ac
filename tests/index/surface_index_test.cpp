// The surface index on a large surface: it proposes a small part of it, in list order.
#include "index/surface_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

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
    EXPECT_LT(n, lists.triangles.count / 50);
    EXPECT_TRUE(std::is_sorted(span.begin, span.end));
  }
}

}  // namespace
}  // namespace veskel
