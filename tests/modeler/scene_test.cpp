// The host's scene: handles and Newell's polygon normal.
#include "modeler/scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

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
  EXPECT_EQ(scene.layers()[fg].points, std::vector<std::size_t>{1});
  EXPECT_EQ(scene.layers()[bg].points, std::vector<std::size_t>{0});

  ASSERT_NE(scene.point(b), nullptr);
  EXPECT_EQ(scene.point(b)->handle, b);
  EXPECT_EQ(scene.point(b)->flags, kPointSelected);
  EXPECT_EQ(scene.point(b)->position[2], 6.0);
  EXPECT_EQ(scene.point(Scene::pointHandle(2)), nullptr);
  EXPECT_EQ(scene.point(nullptr), nullptr);
  EXPECT_EQ(scene.polygon(Scene::polygonHandle(1)), nullptr);

  scene.setSelected(b, false);
  scene.setPosition(a, {7, 8, 9});
  EXPECT_FALSE(scene.selected(b));
  EXPECT_EQ(scene.position(a), (Position{7, 8, 9}));
  EXPECT_THROW(scene.addPolygon(fg, {Scene::pointHandle(5)}), std::invalid_argument);
  EXPECT_THROW(scene.addPoint(7, {0, 0, 0}), std::out_of_range);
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
