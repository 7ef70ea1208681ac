// The capture callbacks on the static library with a hand-made mesh edit: fan triangulation
// and corner order in each capture frame, guide polygons, point records and their links.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/parallel_blocks.h"
#include "capture/guide_capture.h"
#include "capture/target_capture.h"
#include "capture/work_lists.h"
#include "capture/zoom_polygon.h"
#include "settings/fit_settings.h"
#include "support/fake_mesh_edit.h"
#include "support/plain_links.h"
#include "support/random.h"

namespace veskel::testing {
namespace {

// The tests work on the one set of work lists and settings that workLists() and fitSettings() hand
// out, so each test starts and ends with a reset. Polygons come from a fake mesh edit that belongs
// to the single test. Results are read through triangles(), which finishes pending work first.
class Capture : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    clearWorkLists(workLists());
    fitSettings() = FitSettings{};
  }
  // Makes a recognisable handle out of a small number. The tests only pass it on or compare it and
  // read no memory through it.
  static PolygonHandle polygonHandle(std::uintptr_t k) {
    return reinterpret_cast<PolygonHandle>(k);
  }
  // The list once the scan's pending polygons are cut, as the run does after the scan.
  static std::vector<const TargetTriangle*> triangles() {
    // Without this call, captured polygons may still be waiting uncut and be missing from the
    // store. Calling it again with nothing pending adds no triangle, so a test may call
    // triangles() twice.
    finishTargetPolygons(workLists());
    std::vector<const TargetTriangle*> out;
    // The pointers lead into the store itself, so they must not be used after reset() has cleared
    // it.
    for (const TargetTriangle& t : workLists().triangleStore) out.push_back(&t);
    return out;
  }
  FakeMeshEdit mesh;
};

// The defaulted comparison is exact, with no tolerance, though 0 and -0 count as equal.
struct Corner {
  double u, v, w;
  friend bool operator==(const Corner&, const Corner&) = default;
};
// A record keeps its coordinates by axis, three u, three v and three w. This regroups them by
// corner, so that a wrong order shows up as whole corners out of place.
std::vector<Corner> corners(const TargetTriangle& t) {
  return {{t.u[0], t.v[0], t.w[0]}, {t.u[1], t.v[1], t.w[1]}, {t.u[2], t.v[2], t.w[2]}};
}

TEST_F(Capture, FanFromTheFirstCornerInOrder) {
  std::vector<PointHandle> p;
  // The points (0,0), (1,1), (2,4), (3,9), (4,16) rise in x, so the sort by u leaves the fan order
  // alone. No three of them lie on one line, so every triangle of the fan has an area.
  for (int i = 0; i < 5; ++i) p.push_back(mesh.addPoint(i, i * i, 0));
  const PolygonInfo line = mesh.polygon(polygonHandle(1), {p[0], p[1]});
  const PolygonInfo quad = mesh.polygon(polygonHandle(2), {p[0], p[1], p[2], p[3]});
  const PolygonInfo pentagon = mesh.polygon(polygonHandle(3), p);
  EXPECT_EQ(captureTargetPolygon(&mesh.scan, &line), 0);
  // Two corners make no triangle. The check also finishes the pending list in the middle of the
  // scan, and the captures after it must still work.
  EXPECT_TRUE(triangles().empty());
  EXPECT_EQ(captureTargetPolygon(&mesh.scan, &quad), 0);
  EXPECT_EQ(captureTargetPolygon(&mesh.scan, &pentagon), 0);
  EXPECT_EQ(mesh.steps, 3);  // one step per polygon, the skipped one too
  const auto t = triangles();
  // A polygon of n corners gives n - 2 triangles {0, k + 1, k + 2}: two rows for the quad, then
  // three for the pentagon.
  const int expected[][3] = {{0, 1, 2}, {0, 2, 3}, {0, 1, 2}, {0, 2, 3}, {0, 3, 4}};
  ASSERT_EQ(t.size(), std::size(expected));
  for (std::size_t k = 0; k < t.size(); ++k) {
    SCOPED_TRACE(k);
    std::vector<Corner> want;
    for (int i : expected[k]) want.push_back({double(i), double(i * i), 0});
    EXPECT_EQ(corners(*t[k]), want);  // already ascending in u = x
  }
}

TEST_F(Capture, CornersInTheCaptureFrameSortedByU) {
  // Each case gives the corners as the mesh has them and as the record must hold them: first
  // permuted into the frame of the fit type, then sorted by the new u. For the flat y case, (1, 2,
  // 3) becomes (z, x, y) = (3, 1, 2) and stays first, because the other two have u = 4 and 5.
  const struct {
    const char* name;
    int32_t fitType;
    double q[3][3];
    std::vector<Corner> stored;
  } cases[] = {
      {"flat z sorts by x",
       0,
       {{3, 0, 1}, {1, 5, 2}, {2, 7, 3}},
       {{1, 5, 2}, {2, 7, 3}, {3, 0, 1}}},
      {"flat y takes (z, x, y)",
       1,
       {{1, 2, 3}, {2, 2, 4}, {0, 0, 5}},
       {{3, 1, 2}, {4, 2, 2}, {5, 0, 0}}},
      {"flat x takes (y, z, x)",
       2,
       {{1, 2, 3}, {1, 1, 1}, {0, 3, 0}},
       {{1, 1, 1}, {2, 3, 1}, {3, 0, 0}}},
      {"pipe z takes (y, z, x)",
       3,
       {{1, 2, 3}, {1, 1, 1}, {0, 3, 0}},
       {{1, 1, 1}, {2, 3, 1}, {3, 0, 0}}},
      {"pipe x takes (z, x, y)",
       5,
       {{1, 2, 3}, {2, 2, 4}, {0, 0, 5}},
       {{3, 1, 2}, {4, 2, 2}, {5, 0, 0}}},
      {"ball keeps the model order",
       7,
       {{2, 0, 0}, {1, 1, 1}, {0, 2, 2}},
       {{0, 2, 2}, {1, 1, 1}, {2, 0, 0}}},
      {"equal u keep their order",
       0,
       {{0, 1, 0}, {0, 2, 0}, {1, 0, 0}},
       {{0, 1, 0}, {0, 2, 0}, {1, 0, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share the global lists and settings, so triangles of one case would otherwise be
    // counted in the next. The mesh is not reset, but each case builds its polygon from the three
    // handles it has just added.
    reset();
    fitSettings().fitType = c.fitType;
    std::vector<PointHandle> p;
    for (const auto& q : c.q) p.push_back(mesh.addPoint(q[0], q[1], q[2]));
    const PolygonInfo polygon = mesh.polygon(polygonHandle(1), p);
    ASSERT_EQ(captureTargetPolygon(&mesh.scan, &polygon), 0);
    ASSERT_EQ(triangles().size(), 1u);
    EXPECT_EQ(corners(*triangles()[0]), c.stored);
  }
}

// Many polygons of 3 to 9 corners and some of 40, over several groups, in the capture frames,
// with and without ZoomPolygon, which changes partway in one case: cut after the scan, the
// list holds the records, bit for bit and in order, that cutting each polygon as it comes
// gives, between a triangle appended before the scan and one appended after it.
TEST_F(Capture, PolygonsCutAfterTheScanAsEachOneAtOnce) {
  const struct {
    const char* name;
    int32_t fitType;
    double zoom, laterZoom;
  } cases[] = {
      {"flat z", 0, 0.0, 0.0},
      {"pipe z with zoom", 3, 0.125, 0.125},
      {"ball with zoom", 7, -1e-3, -1e-3},
      {"zoom set partway", 7, 0.0, 0.25},
  };
  const TeamOnDemand teams;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    FakeMeshEdit edit;
    // Both ball cases get the seed 7 + 21 = 28 and so the same points and polygons. They differ
    // only in the zoom.
    test::Random random(static_cast<uint64_t>(c.fitType) + 21);
    std::vector<PointHandle> points;
    for (int i = 0; i < 3000; ++i) {
      points.push_back(edit.addPoint(random.range(-2, 2), random.range(-2, 2),
                                     random.below(9) == 0 ? 0.5 : random.range(-1, 1)));
    }
    fitSettings().fitType = c.fitType;
    fitSettings().zoomPolygon = c.zoom;
    // The reference list. It is filled by direct addTargetTriangle calls in polygon order, while
    // the global list goes through the capture callback.
    WorkLists oneAtOnce;
    const Vec3 before[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    addTargetTriangle(workLists(), c.fitType, before[0], before[1], before[2]);
    addTargetTriangle(oneAtOnce, c.fitType, before[0], before[1], before[2]);
    constexpr int kPolygons = 9000;
    for (int q = 0; q < kPolygons; ++q) {
      // From polygon 4500 on the later zoom holds. Polygons captured before must still be cut with
      // the earlier one, even if they are cut after the change.
      if (q == kPolygons / 2) fitSettings().zoomPolygon = c.laterZoom;
      // Polygons 0, 997, 1994 and so on have 40 corners, and 501, 1002 and so on have 2, which
      // must leave no trace in the list. The rest have 3 to 9. Polygon 0 divides by both numbers,
      // and the first test gives it 40.
      const int n = q % 997 == 0 ? 40 : q % 501 == 0 ? 2 : 3 + random.below(7);
      std::vector<PointHandle> ids;
      std::vector<Vec3> corners;
      for (int i = 0; i < n; ++i) {
        // Now and then a corner repeated.
        ids.push_back(i > 0 && random.below(20) == 0 ? ids.back() : points[random.below(3000)]);
        // The fake's point handles count from 1, so handle 1 stands for points[0].
        const double* at = edit.points[reinterpret_cast<std::uintptr_t>(ids.back()) - 1].position;
        corners.push_back({at[0], at[1], at[2]});
      }
      const PolygonInfo polygon = edit.polygon(polygonHandle(q + 1), ids);
      ASSERT_EQ(captureTargetPolygon(&edit.scan, &polygon), 0);
      if (n < 3) continue;
      // The zoom comes before the cut, because it pushes corners away from the centroid of the
      // whole polygon. Zooming each triangle by itself would move a shared corner to different
      // places.
      if (fitSettings().zoomPolygon != 0.0) {
        zoomPolygonCorners(corners.data(), n, fitSettings().zoomPolygon);
      }
      for (int k = 0; k + 2 < n; ++k) {
        addTargetTriangle(oneAtOnce, c.fitType, corners[0], corners[k + 1], corners[k + 2]);
      }
    }
    const Vec3 after[3] = {{0, 0, 1}, {0, 1, 1}, {1, 0, 1}};
    // No call of finishTargetPolygons comes before this or before the comparison below. Appending
    // directly must therefore first cut whatever is pending, or this triangle would land ahead of
    // polygons captured earlier.
    addTargetTriangle(workLists(), c.fitType, after[0], after[1], after[2]);
    addTargetTriangle(oneAtOnce, c.fitType, after[0], after[1], after[2]);
    // Comparing bit patterns tells 0 from -0, which == on doubles would not.
    const auto bits = [](const TargetTriangle& t) {
      std::vector<uint64_t> out;
      for (int i = 0; i < 3; ++i) {
        for (double d : {t.u[i], t.v[i], t.w[i]}) out.push_back(std::bit_cast<uint64_t>(d));
      }
      return out;
    };
    const std::size_t count = workLists().triangleStore.size();
    ASSERT_EQ(count, oneAtOnce.triangleStore.size());
    for (std::size_t k = 0; k < count; ++k) {
      ASSERT_EQ(bits(workLists().triangleStore[k]), bits(oneAtOnce.triangleStore[k]))
          << "triangle " << k;
    }
    // Guards the test itself: with few triangles the polygons might all fit in one pending group,
    // and the case of several groups would pass without being tried.
    EXPECT_GT(count, 2u * WorkLists::kPendingGroup * 3);
  }
}

// The fake counts steps over the whole test. The first capture takes step 1 and returns 0. The
// second is stopped at step 2, returns 4 and adds nothing, yet the first polygon is still cut. The
// counter then stands at 2, so step 3 is the one to stop for the guide capture.
TEST_F(Capture, AStopKeepsEarlierTrianglesAndReadsNothingMore) {
  std::vector<PointHandle> p;
  for (int i = 0; i < 3; ++i) p.push_back(mesh.addPoint(i, 1 - i, 0));
  const PolygonInfo polygon = mesh.polygon(polygonHandle(1), p);
  mesh.stopAtStep = 2;
  EXPECT_EQ(captureTargetPolygon(&mesh.scan, &polygon), 0);
  EXPECT_EQ(captureTargetPolygon(&mesh.scan, &polygon), 4);
  EXPECT_EQ(triangles().size(), 1u);
  mesh.stopAtStep = 3;
  EXPECT_EQ(captureGuidePolygon(&mesh.scan, &polygon), 4);
  EXPECT_TRUE(workLists().guideStore.empty());
}

TEST_F(Capture, GuidePolygonsKeepHandlesAndTheNegatedNormal) {
  std::vector<PointHandle> p;
  for (int i = 0; i < 4; ++i) p.push_back(mesh.addPoint(i, 0, 0));
  // The empty entry leaves noNormal without a normal, and the third entry is the one expected,
  // negated, on the quad.
  mesh.normals = {{0, 0, 1}, {}, {0.5, -0.25, 2}};
  const PolygonInfo kept = mesh.polygon(polygonHandle(1), {p[0], p[1], p[2]});
  const PolygonInfo noNormal = mesh.polygon(polygonHandle(2), {p[0], p[1], p[2]});
  const PolygonInfo twoPoints = mesh.polygon(polygonHandle(3), {p[0], p[1]});
  const PolygonInfo quad = mesh.polygon(polygonHandle(3), {p[3], p[2], p[1], p[0]});
  // Polygons that are passed over, for want of a normal or of a third point, also return 0, so the
  // scan goes on to the next one.
  for (const PolygonInfo* polygon : {&kept, &noNormal, &twoPoints, &quad}) {
    EXPECT_EQ(captureGuidePolygon(&mesh.scan, polygon), 0);
  }
  ASSERT_EQ(workLists().guideStore.size(), 2u);
  const GuidePolygon* first = &workLists().guideStore[0];
  EXPECT_EQ(first->polygonId, polygonHandle(1));
  // Since == treats 0 and -0 alike, this checks the negated values but not the sign of the zeros.
  EXPECT_EQ((std::vector<double>(first->normal, first->normal + 3)),
            (std::vector<double>{-0.0, -0.0, -1}));
  const GuidePolygon* second = &workLists().guideStore[1];
  EXPECT_EQ(second->pointCount, 4);
  EXPECT_EQ((std::vector<PointHandle>(second->pointIds, second->pointIds + 4)),
            (std::vector<PointHandle>{p[3], p[2], p[1], p[0]}));
  EXPECT_EQ((std::vector<double>(second->normal, second->normal + 3)),
            (std::vector<double>{-0.5, 0.25, -2}));
}

// Guide polygons that list one point in various ways; both forms of addFitPoint link alike.
// Anchors, kept here for the literal form only, start at the record's position.
TEST(FitPointLinks, OneLinkPerPolygonAtTheFirstCorner) {
  auto h = [](std::uintptr_t k) { return reinterpret_cast<PointHandle>(k); };
  for (bool literal : {false, true}) {
    SCOPED_TRACE(literal ? "literal" : "indexed");
    WorkLists lists;
    lists.anchorsKept = literal;
    const PointHandle a[] = {h(1), h(7), h(2), h(3), h(7)};  // 7 at indices 1 and 4
    const PointHandle b[] = {h(4), h(5), h(6)};              // no 7
    const PointHandle c[] = {h(7), h(8), h(9)};
    // The pointers pa and pc are compared with the links further down, so a guide polygon must
    // keep its address while others are appended.
    GuidePolygon* pa = appendGuidePolygon(lists, nullptr, a, 5);
    appendGuidePolygon(lists, nullptr, b, 3);
    GuidePolygon* pc = appendGuidePolygon(lists, nullptr, c, 3);
    FitPoint* point =
        literal ? addFitPointLiteral(lists, h(7), 1, 2, 3) : addFitPoint(lists, h(7), 1, 2, 3);
    ASSERT_NE(point->links, nullptr);
    EXPECT_EQ(point->links->polygon, pa);
    EXPECT_EQ(point->links->corner, 1);
    // Links follow the order of the guide list: first a, where handle 7 counts at index 1 and not
    // again at 4, then c. Polygon b does not list it and gets no link.
    const GuideLink* second = nextLink(point->links);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->polygon, pc);
    EXPECT_EQ(second->corner, 0);
    EXPECT_EQ(nextLink(second), nullptr);
    EXPECT_EQ(point->moved, 0);
    EXPECT_EQ(point->level, 0);
    EXPECT_EQ(point->moveDistance, 0.0);
    EXPECT_EQ(point->initial, (Vec3{1, 2, 3}));
    EXPECT_EQ(point->target, point->initial);
    // Points may be added one after another to the same lists. Handle 5 is corner 1 of b, while
    // handle 42 is in no polygon and still gets a record, with null links.
    EXPECT_EQ(addFitPoint(lists, h(5), 4, 5, 6)->links->corner, 1);
    EXPECT_EQ(addFitPoint(lists, h(42), 0, 0, 0)->links, nullptr);
    if (literal) {
      // Anchors run parallel to the point records: three points were added, so there are three
      // anchors, and index 1 belongs to handle 5.
      ASSERT_EQ(lists.anchorStore.size(), 3u);
      EXPECT_EQ(lists.anchorStore[0], point->initial);
      EXPECT_EQ(*anchorAt(lists, 1), (Vec3{4, 5, 6}));
    } else {
      EXPECT_TRUE(lists.anchorStore.empty());
      EXPECT_EQ(anchorAt(lists, 0), nullptr);
    }
  }
}

// Many random guide polygons, over handles that lie dense and handles that do not, some listed
// twice in one polygon, built on all cores, and dense handles with one polygon of 100 corners:
// every handle's links equal the plain search's.
TEST(FitPointLinks, ManyPolygonsLinkAsThePlainSearchDoes) {
  struct Case {
    bool dense, large;
  };
  for (const Case c : {Case{true, false}, Case{false, false}, Case{true, true}}) {
    const bool dense = c.dense;
    SCOPED_TRACE(c.large ? "a large polygon" : dense ? "dense handles" : "scattered handles");
    const TeamOnDemand teams;
    test::Random random(dense ? 11 : 12);
    auto h = [&](int k) {
      // Dense keys run from 1, so no handle is null. Scattered keys lie 7919 apart: 12345, 20264
      // and so on.
      const std::uintptr_t key = dense ? std::uintptr_t(k) + 1 : std::uintptr_t(k) * 7919 + 12345;
      return reinterpret_cast<PointHandle>(key);
    };
    constexpr int kHandles = 2000;
    WorkLists indexed, plain;
    for (int polygon = 0; polygon < 9000; ++polygon) {
      PointHandle ids[100];
      const int n = c.large && polygon == 4500 ? 100 : 3 + random.below(4);
      for (int i = 0; i < n; ++i) ids[i] = h(random.below(kHandles));
      appendGuidePolygon(indexed, nullptr, ids, n);
      appendGuidePolygon(plain, nullptr, ids, n);
    }
    // Links as (place of the polygon in its list, corner).
    using Places = std::unordered_map<const GuidePolygon*, std::size_t>;
    // The two lists hold equal polygons at different addresses, so links can only be compared by
    // place. The map is filled after all polygons are appended, with places 0, 1, 2 in list order.
    const auto placesOf = [](const WorkLists& lists) {
      Places place;
      for (const GuidePolygon& g : lists.guideStore) place.emplace(&g, place.size());
      return place;
    };
    const Places indexedPlaces = placesOf(indexed), plainPlaces = placesOf(plain);
    const auto linksOf = [](const Places& place, const FitPoint* point) {
      std::vector<std::pair<std::size_t, int>> links;
      for (const GuideLink* l = point->links; l != nullptr; l = nextLink(l)) {
        links.emplace_back(place.at(l->polygon), l->corner);
      }
      return links;
    };
    std::size_t linked = 0;
    // The last five handles occur in no polygon, so both searches must give them an empty list of
    // links.
    for (int k = 0; k < kHandles + 5; ++k) {
      const auto a = linksOf(indexedPlaces, addFitPoint(indexed, h(k), 0, 0, 0));
      ASSERT_EQ(a, linksOf(plainPlaces, addFitPointLiteral(plain, h(k), 0, 0, 0)))
          << "handle " << k;
      linked += a.size();
    }
    // Two empty results would also be equal, so this makes sure that many links were compared.
    // With 3 to 6 corners in nearly every polygon, the sum stays above 27000 despite the repeated
    // handles.
    EXPECT_GT(linked, 9000u * 3);
  }
}

TEST(WorkListsTest, FindGivesTheFirstRecordAndClearEmptiesEverything) {
  auto h = [](std::uintptr_t k) { return reinterpret_cast<PointHandle>(k); };
  WorkLists lists;
  EXPECT_EQ(findFitPoint(lists, h(1)), nullptr);
  FitPoint* first = addFitPoint(lists, h(1), 0, 0, 0);
  // A second record for the same handle is stored, not merged, and the search goes on giving the
  // first.
  FitPoint* second = addFitPoint(lists, h(1), 1, 1, 1);
  EXPECT_EQ(findFitPoint(lists, h(1)), first);
  EXPECT_EQ(&lists.pointStore[1], second);
  EXPECT_EQ(findFitPoint(lists, h(2)), nullptr);
  recordMove(*second, -0.5);
  EXPECT_EQ(second->moveDistance, -0.5);
  EXPECT_EQ(second->moved, 1);
  appendTargetTriangle(lists);
  const PointHandle ids[] = {h(1), h(2), h(3)};
  appendGuidePolygon(lists, nullptr, ids, 3);
  clearWorkLists(lists);
  EXPECT_TRUE(lists.triangleStore.empty());
  EXPECT_TRUE(lists.pointStore.empty());
  EXPECT_TRUE(lists.guideStore.empty());
  // Clearing must also empty whatever the search relies on, or it would return a pointer to a
  // record that is gone.
  EXPECT_EQ(findFitPoint(lists, h(1)), nullptr);
  clearWorkLists(lists);  // emptying empty lists is harmless
  EXPECT_TRUE(lists.pointStore.empty());
}

}  // namespace
}  // namespace veskel::testing
