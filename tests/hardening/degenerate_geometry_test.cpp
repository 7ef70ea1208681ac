// Degenerate geometry through the real module: triangles without area, backgrounds whose
// corners all lie on lines, coincident points, points at the Ball centre and on the Pipe axis,
// Fit points whose normals cancel, the magnet with nothing to pull toward, and polygons of a
// thousand points. Each case gives its exact expected positions: no crash, no NaN or infinity,
// and the documented choice (a triangle flat seen along the search line is never a hit; a point
// without a direction stays; the magnet term is left out where it has no direction).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "support/veskel_module.h"

namespace veskel::testing {
namespace {

using modeler::Host;
using modeler::PanelScript;
using modeler::Position;

// A square of side 2 * r centred on (cx, cy) at height z, counter-clockwise seen from +z.
std::vector<Position> square(double cx, double cy, double z, double r) {
  return {{cx - r, cy - r, z}, {cx + r, cy - r, z}, {cx + r, cy + r, z}, {cx - r, cy + r, z}};
}

// The six faces of the box [-r, r]^3.
void addBox(TwoLayers& s, double r) {
  s.bgPolygon({{-r, -r, -r}, {-r, r, -r}, {r, r, -r}, {r, -r, -r}});
  s.bgPolygon({{-r, -r, r}, {r, -r, r}, {r, r, r}, {-r, r, r}});
  s.bgPolygon({{-r, -r, -r}, {r, -r, -r}, {r, -r, r}, {-r, -r, r}});
  s.bgPolygon({{-r, r, -r}, {-r, r, r}, {r, r, r}, {r, r, -r}});
  s.bgPolygon({{-r, -r, -r}, {-r, -r, r}, {-r, r, r}, {-r, r, -r}});
  s.bgPolygon({{r, -r, -r}, {r, r, -r}, {r, r, r}, {r, -r, r}});
}

// Background triangles whose corners lie on one line: a slanted line, one of a single v (y)
// and one of a single u (x) in the Flat Z frame.
void addCollinearBackground(TwoLayers& s) {
  s.bgPolygon({{0, 0, 1}, {1, 1, 2}, {2, 2, 3}});
  s.bgPolygon({{0, 2, 1}, {1, 2, 1}, {2, 2, 1}});
  s.bgPolygon({{0, 0, 4}, {0, 1, 4}, {0, 2, 4}});
}

// A foreground polygon through new selected points at these positions.
void fgPolygonAt(TwoLayers& s, const std::vector<Position>& corners) {
  std::vector<PointHandle> points;
  for (const Position& c : corners) points.push_back(s.fgPoint(c));
  s.fgPolygon(points);
}

// n points on the circle of radius r about the z axis at height z, counter-clockwise.
std::vector<Position> circle(int n, double r, double z) {
  const double pi = std::acos(-1.0);
  std::vector<Position> points;
  for (int k = 0; k < n; ++k) {
    points.push_back({r * std::cos(2 * pi * k / n), r * std::sin(2 * pi * k / n), z});
  }
  return points;
}

std::vector<Position> withZ(std::vector<Position> points, double z) {
  for (Position& p : points) p[2] = z;
  return points;
}

struct Case {
  const char* name;
  PanelScript script;
  // Builds the scene; gives the expected position of every foreground point, in the order
  // they were added.
  std::function<std::vector<Position>(TwoLayers&)> build;
  double tolerance = 0.0;  // 0: exact
};

PanelScript mode(const char* name, const char* direction = "+") {
  return PanelScript().chooseText("Mode", name).chooseText("Direction", direction);
}

std::vector<Case> cases() {
  return {
      {.name = "zero-area background triangles are never a hit",
       .script = mode("Flat"),
       .build =
           [](TwoLayers& s) {
             s.bgPolygon({{0, 0, 5}, {0, 0, 5}, {1, 1, 5}});  // two corners coincide
             s.bgPolygon({{2, 0, 5}, {2, 0, 5}, {2, 0, 5}});  // all three coincide
             // A repeated corner: the fan's first triangle has no area, its second has.
             s.bgPolygon({{4, 0, 5}, {5, 0, 5}, {5, 0, 5}, {4, 1, 5}});
             // A wall seen edge-on along z: its corners share one x.
             s.bgPolygon({{7, 0, 1}, {7, 1, 1}, {7, 0, 6}});
             s.fgPoint({0.5, 0.5, 0});
             s.fgPoint({2, 0, 0});
             s.fgPoint({4.25, 0.25, 0});
             s.fgPoint({7, 0.25, 0});
             return std::vector<Position>{{0.5, 0.5, 0}, {2, 0, 0}, {4.25, 0.25, 5}, {7, 0.25, 0}};
           }},
      {.name = "ZoomPolygon on a polygon whose corners all coincide",
       .script = mode("Flat").setNumber("ZoomPolygon", 1),
       .build =
           [](TwoLayers& s) {
             s.bgPolygon({{3, 3, 1}, {3, 3, 1}, {3, 3, 1}});
             s.bgPolygon(square(11, 11, 2, 1));
             s.fgPoint({3, 3, 0});
             s.fgPoint({11.75, 10.25, 0});
             return std::vector<Position>{{3, 3, 0}, {11.75, 10.25, 2}};
           }},
      {.name = "all-collinear background, Flat: nothing is hit and no message",
       .script = mode("Flat"),
       .build =
           [](TwoLayers& s) {
             addCollinearBackground(s);
             const std::vector<Position> points = {
                 {1, 1, 0}, {1, 0.5, 0}, {1, 2, 0}, {0, 1, 0}, {1.5, 1, 0}};
             for (const Position& p : points) s.fgPoint(p);
             return points;
           }},
      {.name = "all-collinear background, Ball and Pipe see lines too",
       .script = mode("Ball").setNumber("CenterZ", -5),
       .build =
           [](TwoLayers& s) {
             addCollinearBackground(s);
             const std::vector<Position> points = {{1, 1, 0}, {0.5, 0.5, 0.5}, {0, 2, 1}};
             for (const Position& p : points) s.fgPoint(p);
             return points;
           }},
      {.name = "coincident foreground points move alike; the unselected one stays",
       .script = mode("Flat"),
       .build =
           [](TwoLayers& s) {
             s.bgPolygon(square(0, 0, 5, 10));
             s.fgPoint({0.5, 0.25, 0});
             s.fgPoint({0.5, 0.25, 0});
             s.fgPoint({0.5, 0.25, 0}, /*selected=*/false);
             return std::vector<Position>{{0.5, 0.25, 5}, {0.5, 0.25, 5}, {0.5, 0.25, 0}};
           }},
      {.name = "Fit polygon with a repeated point keeps its normal",
       .script = mode("Fit"),
       .build =
           [](TwoLayers& s) {
             s.bgPolygon(square(0, 0, -2, 10));
             const PointHandle a = s.fgPoint({0, 0, 0});
             const PointHandle b = s.fgPoint({1, 0, 0});
             const PointHandle c = s.fgPoint({1, 0, 0});
             const PointHandle d = s.fgPoint({0, 1, 0});
             s.fgPolygon({a, b, c, d});
             return std::vector<Position>{{0, 0, -2}, {1, 0, -2}, {1, 0, -2}, {0, 1, -2}};
           }},
      {.name = "Ball '+': the centre stays, points on the axis lines cross it",
       .script = mode("Ball"),
       .build =
           [](TwoLayers& s) {
             addBox(s, 2);
             s.fgPoint({0, 0, 0});
             s.fgPoint({0, 0, 1});
             s.fgPoint({0, 1, 0});
             s.fgPoint({1, 0, 0});
             return std::vector<Position>{{0, 0, 0}, {0, 0, -2}, {0, -2, 0}, {-2, 0, 0}};
           },
       .tolerance = 1e-12},
      {.name = "Ball '-': the centre stays, points on the axis lines move away from it",
       .script = mode("Ball", "-"),
       .build =
           [](TwoLayers& s) {
             addBox(s, 2);
             s.fgPoint({0, 0, 0});
             s.fgPoint({0, 0, 1});
             s.fgPoint({0, 1, 0});
             s.fgPoint({1, 0, 0});
             return std::vector<Position>{{0, 0, 0}, {0, 0, 2}, {0, 2, 0}, {2, 0, 0}};
           },
       .tolerance = 1e-12},
      {.name = "Fit points whose normals cancel stay",
       .script = mode("Fit"),
       .build =
           [](TwoLayers& s) {
             s.bgPolygon(square(0, 0, -2, 10));
             const PointHandle a = s.fgPoint({0, 0, 0});
             const PointHandle b = s.fgPoint({1, 0, 0});
             const PointHandle c = s.fgPoint({1, 1, 0});
             const PointHandle d = s.fgPoint({0, 1, 0});
             s.fgPolygon({a, b, c, d});
             s.fgPolygon({d, c, b, a});
             fgPolygonAt(s, {{3, 0, 0}, {4, 0, 0}, {3, 1, 0}});  // this one moves
             return std::vector<Position>{{0, 0, 0},  {1, 0, 0},  {1, 1, 0}, {0, 1, 0},
                                          {3, 0, -2}, {4, 0, -2}, {3, 1, -2}};
           }},
      {.name = "Fit with the magnet: cancelling normals give no pull either",
       .script = mode("Fit").setNumber("Magnet", 1),
       .build =
           [](TwoLayers& s) {
             s.bgPolygon(square(0, 0, -2, 10));
             const PointHandle a = s.fgPoint({0, 0, 0});
             const PointHandle b = s.fgPoint({1, 0, 0});
             const PointHandle c = s.fgPoint({1, 1, 0});
             s.fgPolygon({a, b, c});
             s.fgPolygon({c, b, a});
             return std::vector<Position>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
           }},
      {.name = "Magnet with every triangle collinear: left out, and nothing to hit",
       .script = mode("Fit").setNumber("Magnet", 1),
       .build =
           [](TwoLayers& s) {
             addCollinearBackground(s);
             const std::vector<Position> points = {{0.5, 0, 0}, {1.5, 0, 0}, {0.5, 1, 0}};
             fgPolygonAt(s, points);
             return points;
           }},
      {.name = "Magnet without any triangle (ForeGround): left out, the points follow the normals",
       .script = mode("Fit")
                     .setNumber("Magnet", 1)
                     .setNumber("ZoomPolygon", 0.5)
                     .tick("ForeGround", true),
       .build =
           [](TwoLayers& s) {
             fgPolygonAt(s, {{0.5, 0, 0}, {1.5, 0, 0}, {0.5, 1, 0}});
             return std::vector<Position>{{0.5, 0, -0.5}, {1.5, 0, -0.5}, {0.5, 1, -0.5}};
           }},
      {.name = "Pipe Z '+': a point on the axis searches along +x",
       .script = mode("Pipe"),
       .build =
           [](TwoLayers& s) {
             addBox(s, 2);
             s.fgPoint({0, 0, 1});
             s.fgPoint({0, 0, -1.5});
             return std::vector<Position>{{2, 0, 1}, {2, 0, -1.5}};
           }},
      {.name = "Pipe Z '-': a point on the axis searches along -x",
       .script = mode("Pipe", "-"),
       .build =
           [](TwoLayers& s) {
             addBox(s, 2);
             s.fgPoint({0, 0, 1});
             return std::vector<Position>{{-2, 0, 1}};
           }},
      {.name = "Pipe Y: a point on the axis searches along +z",
       .script = mode("Pipe").chooseText("Axis", "Y").setNumber("CenterX", 0.5),
       .build =
           [](TwoLayers& s) {
             addBox(s, 2);
             s.fgPoint({0.5, 1, 0});
             return std::vector<Position>{{0.5, 1, 2}};
           }},
      {.name = "polygons of 1000 points, Flat with both passes",
       .script = mode("Flat").setNumber("OverMove", 0.5).setNumber("ForceMove", 0.5),
       .build =
           [](TwoLayers& s) {
             s.bgPolygon(circle(1000, 2, 3));
             const std::vector<Position> ring = circle(1000, 1, 0);
             fgPolygonAt(s, ring);
             return withZ(ring, 3);
           }},
      {.name = "polygons of 1000 points, Fit",
       .script = mode("Fit"),
       .build =
           [](TwoLayers& s) {
             s.bgPolygon(circle(1000, 2, -3));
             const std::vector<Position> ring = circle(1000, 1, 0);
             fgPolygonAt(s, ring);
             return withZ(ring, -3);
           }},
  };
}

TEST(DegenerateGeometry, EachCaseEndsFiniteWithItsDocumentedPositions) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    TwoLayers s;
    const std::vector<Position> expected = c.build(s);
    const modeler::Scene before = s.scene;
    auto module = loadModule();
    Host host(s.scene);
    host.panel = c.script;
    host.logCalls = false;
    ASSERT_EQ(host.activate(*module), 0);
    EXPECT_EQ(host.panelError(), "");
    EXPECT_TRUE(host.messages().empty()) << host.messages().front().line1;

    const modeler::IndexList& fg = s.scene.layers()[s.foreground].points;
    ASSERT_EQ(fg.size(), expected.size());
    for (std::size_t i = 0; i < fg.size(); ++i) {
      const Position p = s.scene.position(modeler::Scene::pointHandle(fg[i]));
      for (int k = 0; k < 3; ++k) {
        ASSERT_TRUE(std::isfinite(p[k])) << "foreground point " << i + 1;
        if (c.tolerance == 0.0) {
          EXPECT_EQ(p[k], expected[i][k]) << "foreground point " << i + 1 << " coordinate " << k;
        } else {
          EXPECT_NEAR(p[k], expected[i][k], c.tolerance)
              << "foreground point " << i + 1 << " coordinate " << k;
        }
      }
    }
    for (const std::size_t index : s.scene.layers()[s.background].points) {
      const PointHandle h = modeler::Scene::pointHandle(index);
      EXPECT_EQ(s.scene.position(h), before.position(h)) << "background point moved";
    }
  }
}

}  // namespace
}  // namespace veskel::testing
