// The host's scene: handles and Newell's polygon normal.
#include "modeler/scene.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace modeler {
namespace {

TEST(Scene, HandlesAreSceneNumbersPlusOne) {
  Scene scene;
  const std::size_t fg = scene.addLayer(Side::Foreground);
  const std::size_t bg = scene.addLayer(Side::Background);
  const PointHandle a = scene.addPoint(bg, {1, 2, 3});
  const PointHandle b = scene.addPoint(fg, {4, 5, 6}, true);
  const PolygonHandle poly = scene.addPolygon(fg, {a, b, a});
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a), 1u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b), 2u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(poly), 1u);
  EXPECT_EQ(Scene::pointIndex(b), 1u);
  EXPECT_EQ(Scene::pointIndex(nullptr), SIZE_MAX);
  EXPECT_EQ(scene.layers()[fg].points, modeler::IndexList{1});
  EXPECT_EQ(scene.layers()[bg].points, modeler::IndexList{0});

  ASSERT_TRUE(scene.point(b).has_value());
  EXPECT_EQ(scene.point(b)->handle, b);
  EXPECT_EQ(scene.point(b)->flags, kPointSelected);
  EXPECT_EQ(scene.point(b)->position[2], 6.0);
  EXPECT_FALSE(scene.point(Scene::pointHandle(2)).has_value());
  EXPECT_FALSE(scene.point(nullptr).has_value());
  EXPECT_FALSE(scene.polygon(Scene::polygonHandle(1)).has_value());

  scene.setSelected(b, false);
  scene.setPosition(a, {7, 8, 9});
  EXPECT_FALSE(scene.selected(b));
  EXPECT_EQ(scene.position(a), (Position{7, 8, 9}));
  EXPECT_THROW(scene.addPolygon(fg, {Scene::pointHandle(5)}), std::invalid_argument);
  EXPECT_THROW(scene.addPoint(7, {0, 0, 0}), std::out_of_range);
}

// A mesh added at once equals the same mesh added point by point and polygon by polygon (on a
// scene that already holds points, so its numbers start past them), empty faces included, in
// blocks enough for several threads; a bad face leaves the scene as it was.
TEST(Scene, AMeshAtOnceEqualsOneElementAtATime) {
  std::vector<Position> positions;
  std::vector<bool> selected;
  std::vector<std::size_t> starts{0};
  std::vector<uint32_t> vertices;
  const uint32_t n = 200000;
  for (uint32_t k = 0; k < n; ++k) {
    positions.push_back({double(k), -double(k), 0.5 * k});
    selected.push_back(k % 3 == 0);
  }
  for (uint32_t f = 0; f < 150000; ++f) {
    const uint32_t corners = f % 7 == 0 ? 0 : 3 + f % 3;
    for (uint32_t c = 0; c < corners; ++c) vertices.push_back((f * 13 + c * 7919) % n);
    starts.push_back(vertices.size());
  }
  Scene atOnce, oneByOne, referring;
  for (Scene* s : {&atOnce, &oneByOne, &referring}) {
    const std::size_t other = s->addLayer(Side::Background);
    s->addPoint(other, {9, 9, 9});
    s->addPolygon(other, {Scene::pointHandle(0)});
    s->addLayer(Side::Foreground);
  }
  EXPECT_EQ(atOnce.addMesh(1, positions, &selected, starts, vertices), 1u);
  EXPECT_EQ(referring.addMesh(1, positions, &selected, starts, vertices, Scene::Keep::Refer,
                              Scene::Keep::Refer),
            1u);
  for (uint32_t k = 0; k < n; ++k) oneByOne.addPoint(1, positions[k], selected[k]);
  for (std::size_t f = 0; f + 1 < starts.size(); ++f) {
    std::vector<PointHandle> corners;
    for (std::size_t c = starts[f]; c < starts[f + 1]; ++c) {
      corners.push_back(Scene::pointHandle(1 + vertices[c]));
    }
    oneByOne.addPolygon(1, corners);
  }
  ASSERT_EQ(atOnce.pointCount(), oneByOne.pointCount());
  ASSERT_EQ(atOnce.polygonCount(), oneByOne.polygonCount());
  for (std::size_t i = 0; i < atOnce.pointCount(); ++i) {
    const PointInfo& a = atOnce.pointAt(i);
    const PointInfo& b = oneByOne.pointAt(i);
    ASSERT_EQ(a.handle, b.handle) << i;
    ASSERT_EQ(a.flags, b.flags) << i;
    ASSERT_EQ((Position{a.position[0], a.position[1], a.position[2]}),
              (Position{b.position[0], b.position[1], b.position[2]}))
        << i;
  }
  // A copy of the scene that refers to the mesh's faces refers to them too.
  const Scene referringCopy = referring;
  for (std::size_t i = 0; i < atOnce.polygonCount(); ++i) {
    const Polygon& a = atOnce.polygonAt(i);
    const Polygon& b = oneByOne.polygonAt(i);
    ASSERT_EQ(a.handle, b.handle) << i;
    ASSERT_EQ(std::vector<PointHandle>(a.points.begin(), a.points.end()),
              std::vector<PointHandle>(b.points.begin(), b.points.end()))
        << i;
    for (const Scene* r : std::initializer_list<const Scene*>{&referring, &referringCopy}) {
      const Polygon& c = r->polygonAt(i);
      ASSERT_EQ(std::vector<PointHandle>(a.points.begin(), a.points.end()),
                std::vector<PointHandle>(c.points.begin(), c.points.end()))
          << i;
    }
  }
  EXPECT_EQ(referring.layers()[1].polygons, atOnce.layers()[1].polygons);
  for (std::size_t i = 0; i < atOnce.pointCount(); ++i) {
    ASSERT_EQ(referring.positionAt(i), atOnce.positionAt(i)) << i;
    ASSERT_EQ(referring.selectedAt(i), atOnce.selectedAt(i)) << i;
  }
  // A point set in a scene that refers to the positions: the scene has its own copy from then
  // on, and the mesh and the scene's copies keep theirs.
  referring.setPosition(Scene::pointHandle(5), {-1, -2, -3});
  EXPECT_EQ(referring.position(Scene::pointHandle(5)), (Position{-1, -2, -3}));
  EXPECT_EQ(referring.position(Scene::pointHandle(6)), positions[5]);
  EXPECT_EQ(referringCopy.position(Scene::pointHandle(5)), positions[4]);
  EXPECT_EQ(positions[4], (Position{4, -4, 2}));
  for (std::size_t l = 0; l < 2; ++l) {
    EXPECT_EQ(atOnce.layers()[l].points, oneByOne.layers()[l].points);
    EXPECT_EQ(atOnce.layers()[l].polygons, oneByOne.layers()[l].polygons);
  }
  // Polygons added later get corner lists of their own.
  atOnce.addPolygon(1, {Scene::pointHandle(3), Scene::pointHandle(4)});
  EXPECT_EQ(atOnce.polygonAt(atOnce.polygonCount() - 1).points[1], Scene::pointHandle(4));
  EXPECT_EQ(atOnce.polygonAt(2).points[0], oneByOne.polygonAt(2).points[0]);

  const std::size_t points = atOnce.pointCount();
  vertices[vertices.size() / 2] = n;
  EXPECT_THROW(atOnce.addMesh(1, positions, nullptr, starts, vertices), std::invalid_argument);
  const std::vector<std::size_t> backwards{0, 3, 2};
  EXPECT_THROW(atOnce.addMesh(1, positions, nullptr, backwards, vertices), std::invalid_argument);
  EXPECT_EQ(atOnce.pointCount(), points);
  EXPECT_EQ(atOnce.layers()[1].points.size(), n);
}

// A layer's numbers are kept as runs: numbers that follow on extend the last run, and the list
// reads the same by place and in order whatever its runs are.
TEST(IndexList, RunsReadLikeTheNumbersTheyHold) {
  IndexList list;
  const std::vector<std::size_t> numbers{4, 5, 6, 9, 10, 2, 3, 3, 100};
  for (std::size_t k : numbers) list.push_back(k);
  list.append(101, 5);
  list.append(200, 0);
  std::vector<std::size_t> expected = numbers;
  for (std::size_t k = 101; k < 106; ++k) expected.push_back(k);
  ASSERT_EQ(list.size(), expected.size());
  EXPECT_EQ(std::vector<std::size_t>(list.begin(), list.end()), expected);
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(list[i], expected[i]) << i;
  // 4-6, 9-10, 2-3, 3, 100-105.
  EXPECT_EQ(list.runs().size(), 5u);
  EXPECT_EQ(list, (IndexList{4, 5, 6, 9, 10, 2, 3, 3, 100, 101, 102, 103, 104, 105}));
  EXPECT_FALSE(list == (IndexList{4, 5, 6}));
}

// A copy of a scene keeps its own points and corners: changing one leaves the other as it was,
// and a polygon read before more polygons were added still reads its corners.
TEST(Scene, ACopyIsItsOwnAndPolygonsStayReadable) {
  Scene scene;
  const std::size_t layer = scene.addLayer(Side::Foreground);
  const std::vector<Position> positions{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const std::vector<std::size_t> starts{0, 3};
  const std::vector<uint32_t> vertices{0, 1, 2};
  scene.addMesh(layer, positions, nullptr, starts, vertices);
  const Polygon first = scene.polygonAt(0);
  for (int k = 0; k < 100; ++k) {
    scene.addPolygon(layer, {Scene::pointHandle(2), Scene::pointHandle(1), Scene::pointHandle(0)});
  }
  EXPECT_EQ(std::vector<PointHandle>(first.points.begin(), first.points.end()),
            (std::vector{Scene::pointHandle(0), Scene::pointHandle(1), Scene::pointHandle(2)}));
  const Scene copy = scene;
  scene.setPosition(Scene::pointHandle(1), {5, 5, 5});
  scene.addPolygon(layer, {Scene::pointHandle(0)});
  EXPECT_EQ(copy.position(Scene::pointHandle(1)), (Position{1, 0, 0}));
  EXPECT_EQ(copy.polygonCount(), 101u);
  EXPECT_EQ(copy.polygonAt(100).points[0], Scene::pointHandle(2));
  EXPECT_EQ(copy.layers()[layer].polygons.size(), 101u);
}

// A polygon of new points at these positions.
Polygon polygonThrough(Scene& scene, const std::vector<Position>& corners) {
  const std::size_t layer = scene.addLayer(Side::Background);
  std::vector<PointHandle> points;
  for (const Position& c : corners) points.push_back(scene.addPoint(layer, c));
  return scene.polygonAt(Scene::polygonIndex(scene.addPolygon(layer, points)));
}

TEST(NewellNormal, RightHandRuleFacesTheViewer) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* name;
    std::vector<Position> corners;
    Position normal;
  } cases[] = {
      {"counter-clockwise in xy faces +z", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 0, 1}},
      {"clockwise in xy faces -z", {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}, {0, 0, -1}},
      {"x then z faces -y", {{0, 0, 0}, {2, 0, 0}, {0, 0, 2}}, {0, -1, 0}},
      {"square in yz", {{5, 0, 0}, {5, 3, 0}, {5, 3, 3}, {5, 0, 3}}, {1, 0, 0}},
      // The sums of the formula are (0, -2, 2) for this bent quad; divided by their length.
      {"bent quad",
       {{0, 0, 0}, {1, 0, 0}, {1, 1, 1}, {0, 1, 1}},
       {0, -1 / std::sqrt(2.0), 1 / std::sqrt(2.0)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene;
    const Polygon polygon = polygonThrough(scene, c.corners);
    double normal[3] = {inf, inf, inf};
    ASSERT_TRUE(newellNormal(scene, polygon, normal));
    EXPECT_EQ((Position{normal[0], normal[1], normal[2]}), c.normal);
  }
}

// Corners in several point blocks (a mesh's, points added one by one, a second mesh's, one of
// them moved so that its block holds its own copy), listed back and forth between them, for a
// small polygon and a large one: the same bits as the same corners in one block.
TEST(NewellNormal, CornersFromSeveralBlocksGiveTheSameNormal) {
  for (const std::size_t n : {5u, 23u}) {
    SCOPED_TRACE(n);
    std::vector<Position> corners;
    for (std::size_t i = 0; i < n; ++i) {
      const double a = 6.283185307179586 * static_cast<double>(i) / static_cast<double>(n);
      corners.push_back({std::cos(a) * (1 + 0.1 * (i % 3)), std::sin(a), 0.3 * std::sin(3 * a)});
    }
    Scene oneBlock;
    const Polygon reference = polygonThrough(oneBlock, corners);
    double want[3];
    ASSERT_TRUE(newellNormal(oneBlock, reference, want));

    // Corner i goes to block i % 3: the first mesh, the points added one by one, the second mesh.
    Scene scene;
    const std::size_t layer = scene.addLayer(Side::Background);
    std::vector<Position> blockCorners[3];
    for (std::size_t i = 0; i < n; ++i) blockCorners[i % 3].push_back(corners[i]);
    const std::vector<std::size_t> noFaces = {0};
    const std::size_t first = scene.addMesh(layer, blockCorners[0], nullptr, noFaces, {},
                                            Scene::Keep::Copy, Scene::Keep::Refer);
    std::vector<PointHandle> alone;
    for (const Position& p : blockCorners[1]) alone.push_back(scene.addPoint(layer, p));
    const std::size_t second = scene.addMesh(layer, blockCorners[2], nullptr, noFaces, {},
                                             Scene::Keep::Copy, Scene::Keep::Refer);
    scene.setPosition(Scene::pointHandle(first), corners[0]);
    std::vector<PointHandle> order;
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t k = i / 3;
      order.push_back(i % 3 == 0   ? Scene::pointHandle(first + k)
                      : i % 3 == 1 ? alone[k]
                                   : Scene::pointHandle(second + k));
    }
    const PolygonHandle across = scene.addPolygon(layer, order);
    double normal[3] = {7, 7, 7};
    ASSERT_TRUE(newellNormal(scene, *scene.polygon(across), normal));
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(std::bit_cast<uint64_t>(normal[k]), std::bit_cast<uint64_t>(want[k])) << k;
    }
  }
}

TEST(NewellNormal, NoNormalWithoutAreaOrWithNonFiniteLength) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* name;
    std::vector<Position> corners;
  } cases[] = {
      {"no points", {}},
      {"two points", {{0, 0, 0}, {1, 1, 1}}},
      {"corners on one line", {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}},
      {"one point three times", {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}}},
      {"an infinite corner", {{0, 0, 0}, {inf, 0, 0}, {0, 1, 0}}},
      {"a NaN corner", {{0, 0, 0}, {1, 0, 0}, {0, nan, 0}}},
      {"length overflows", {{0, 0, 0}, {1e300, 0, 0}, {0, 1e300, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene;
    const Polygon polygon = polygonThrough(scene, c.corners);
    double normal[3] = {7, 7, 7};
    EXPECT_FALSE(newellNormal(scene, polygon, normal));
    EXPECT_EQ((Position{normal[0], normal[1], normal[2]}), (Position{7, 7, 7}));
  }
}

}  // namespace
}  // namespace modeler
