// The line search index against a scan of every triangle: on scenes large enough to be built
// on several cores, each query must propose every triangle whose box, grown by the pad, meets
// the line, each at most once. The scan's tests leave out a thin margin, so that they only name
// triangles the index must reach whatever its rounding.
#include "index/triangle_bvh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "support/line_scenes.h"
#include "support/random.h"
#include "support/triangle_list.h"

namespace veskel {
namespace {

using test::clearlyMeetsLine;
using test::makeScene;
using test::Random;
using test::Reference;
using test::referenceOf;
using test::Scene;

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
}  // namespace
}  // namespace veskel
