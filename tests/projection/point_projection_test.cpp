// Projection of selected points onto the background surface, through the real module: each
// mode and direction on a small scene with known answers, Thickness and NotBack, and the
// ownership of points that lie exactly on shared edges and corners of a background grid.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "support/veskel_module.h"

namespace veskel::testing {
namespace {

using modeler::Host;
using modeler::PanelScript;
using modeler::Position;

// Runs one activation with `script` and gives the positions of `points` afterwards.
std::vector<Position> fit(TwoLayers& s,
                          const PanelScript& script,
                          std::vector<PointHandle> points) {
  auto module = loadModule();
  Host host(s.scene);
  host.panel = script;
  EXPECT_EQ(host.activate(*module), 0);
  EXPECT_TRUE(host.messages().empty());
  std::vector<Position> out;
  for (PointHandle h : points) out.push_back(s.scene.position(h));
  return out;
}

void expectNear(const Position& actual, const Position& expected, double tolerance) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << "coordinate " << i;
}

// A big axis-aligned square at height h along the axis `axis` (0 z, 1 y, 2 x).
Position alongAxis(int axis, double a, double b, double h) {
  switch (axis) {
    case 0:
      return {a, b, h};
    case 1:
      return {b, h, a};
    default:
      return {h, a, b};
  }
}

void addSquare(TwoLayers& s, int axis, double h) {
  s.bgPolygon({alongAxis(axis, -10, -10, h), alongAxis(axis, 10, -10, h),
               alongAxis(axis, 10, 10, h), alongAxis(axis, -10, 10, h)});
}

TEST(PointProjection, FlatThicknessAndNotBack) {
  const struct {
    int axis;
    const char* direction;
    double thickness;
    bool notBack;
    double expected;  // along the axis
  } cases[] = {
      {0, "+", 0, false, 5}, {0, "+", 1, false, 4},       {0, "+", 4, false, 1},
      {0, "+", 4, true, 2},  {0, "+", -1, false, 6},      {0, "+", -1, true, 6},
      {0, "+", 3, true, 2},  {0, "+", 2.5, true, 2.5},    {0, "-", 1, false, -4},
      {0, "-", 8, true, 2},  {1, "+", 1, false, 4},       {1, "-", 0, false, -5},
      {2, "+", 0, false, 5}, {2, "-", -0.5, false, -5.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "axis " << c.axis << " dir " << c.direction
                                      << " thickness " << c.thickness << " notBack " << c.notBack);
    TwoLayers s;
    addSquare(s, c.axis, 5);
    addSquare(s, c.axis, -5);
    PointHandle p = s.fgPoint(alongAxis(c.axis, 0.25, 0.5, 2));
    PanelScript script;
    script.chooseText("Axis", c.axis == 0   ? "Z"
                              : c.axis == 1 ? "Y"
                                            : "X")
        .chooseText("Direction", c.direction)
        .setNumber("Thickness", c.thickness)
        .tick("NotBack", c.notBack);
    EXPECT_EQ(fit(s, script, {p})[0], alongAxis(c.axis, 0.25, 0.5, c.expected));
  }
}

TEST(PointProjection, FlatTakesTheNearestSurfaceStrictlyBeyond) {
  TwoLayers s;
  addSquare(s, 0, 7);
  addSquare(s, 0, 5);
  addSquare(s, 0, 2);  // through the point itself: never a hit
  PointHandle p = s.fgPoint({0, 0, 2});
  PointHandle below = s.fgPoint({0.5, 0, 8});
  EXPECT_EQ(fit(s, {}, {p, below}), (std::vector<Position>{{0, 0, 5}, {0.5, 0, 8}}));
}

// A background grid of two quads, each cut into a lower-right and an upper-left triangle, each
// triangle at its own height; foreground points on every corner and edge midpoint. A point on a
// shared non-vertical edge belongs to the triangle below the edge only, one on a vertical edge
// to the triangles on both sides (the lower height wins), one on a lower edge to none.
TEST(PointProjection, GridEdgesAndCornersHaveTheRuleOwner) {
  TwoLayers s;
  s.bgPolygon({{0, 0, 20}, {1, 0, 20}, {1, 1, 20}});
  s.bgPolygon({{0, 0, 10}, {1, 1, 10}, {0, 1, 10}});
  s.bgPolygon({{1, 0, 30}, {2, 0, 30}, {2, 1, 30}});
  s.bgPolygon({{1, 0, 5}, {2, 1, 5}, {1, 1, 5}});
  const double kNone = 0;
  const struct {
    double x, y, z;
  } cases[] = {
      {0, 0, kNone},    {0.5, 0, kNone},  {1, 0, kNone}, {1.5, 0, kNone}, {2, 0, kNone},
      {0, 0.5, 10},     {0.5, 0.5, 20},   {1, 0.5, 5},   {1.5, 0.5, 30},  {2, 0.5, 30},
      {0, 1, 10},       {0.5, 1, 10},     {1, 1, 5},     {1.5, 1, 5},     {2, 1, 30},
      {0.75, 0.25, 20}, {0.25, 0.75, 10},
  };
  std::vector<PointHandle> points;
  for (const auto& c : cases) points.push_back(s.fgPoint({c.x, c.y, 0}));
  const std::vector<Position> result = fit(s, {}, points);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(result[i], (Position{cases[i].x, cases[i].y, cases[i].z}))
        << "point (" << cases[i].x << ", " << cases[i].y << ")";
  }
}

// A prism of eight faces around an axis line through (1, -2) in the radial plane, the faces'
// middles at radius 2 cos(pi / 8) at the angles 0, pi / 4, ...
void addPrism(TwoLayers& s, int axis) {
  constexpr int kSides = 8;
  const double pi = std::acos(-1.0);
  for (int k = 0; k < kSides; ++k) {
    const double a0 = (k - 0.5) * 2 * pi / kSides;
    const double a1 = (k + 0.5) * 2 * pi / kSides;
    auto corner = [&](double a, double h) {
      return alongAxis(axis, 1 + 2 * std::cos(a), -2 + 2 * std::sin(a), h);
    };
    s.bgPolygon({corner(a0, -3), corner(a1, -3), corner(a1, 3), corner(a0, 3)});
  }
}

TEST(PointProjection, PipeMovesRadiallyOntoTheCylinder) {
  const double r = 2 * std::cos(std::acos(-1.0) / 8);
  const struct {
    int axis;
    const char* direction;
    double start, expected;  // radial distance from the axis line along the model direction
  } cases[] = {
      {0, "+", 5, r},   {1, "+", 5, r},   {2, "+", 5, r},
      {0, "-", 0.5, r}, {2, "-", 0.5, r}, {0, "-", 5, 5},  // nothing outside the cylinder
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "axis " << c.axis << " dir " << c.direction);
    TwoLayers s;
    addPrism(s, c.axis);
    PointHandle p = s.fgPoint(alongAxis(c.axis, 1 + c.start, -2, 0.75));
    PanelScript script;
    script.chooseText("Mode", "Pipe")
        .chooseText("Axis", c.axis == 0   ? "Z"
                            : c.axis == 1 ? "Y"
                                          : "X")
        .chooseText("Direction", c.direction);
    const Position centre = alongAxis(c.axis, 1, -2, 0);
    script.setNumber("CenterX", centre[0])
        .setNumber("CenterY", centre[1])
        .setNumber("CenterZ", centre[2]);
    expectNear(fit(s, script, {p})[0], alongAxis(c.axis, 1 + c.expected, -2, 0.75), 1e-12);
  }
}

// A cube of half-size 1 around (1, 2, 3).
void addCube(TwoLayers& s) {
  const Position c = {1, 2, 3};
  auto at = [&](double x, double y, double z) { return Position{c[0] + x, c[1] + y, c[2] + z}; };
  s.bgPolygon({at(-1, -1, -1), at(-1, 1, -1), at(1, 1, -1), at(1, -1, -1)});
  s.bgPolygon({at(-1, -1, 1), at(1, -1, 1), at(1, 1, 1), at(-1, 1, 1)});
  s.bgPolygon({at(-1, -1, -1), at(1, -1, -1), at(1, -1, 1), at(-1, -1, 1)});
  s.bgPolygon({at(-1, 1, -1), at(-1, 1, 1), at(1, 1, 1), at(1, 1, -1)});
  s.bgPolygon({at(-1, -1, -1), at(-1, -1, 1), at(-1, 1, 1), at(-1, 1, -1)});
  s.bgPolygon({at(1, -1, -1), at(1, 1, -1), at(1, 1, 1), at(1, -1, 1)});
}

TEST(PointProjection, BallMovesAlongTheLineThroughTheCentre) {
  const struct {
    const char* name;
    const char* direction;
    Position offset, expected;  // from the centre
  } cases[] = {
      {"outside, inward", "+", {5, 0.5, 0.25}, {1, 0.1, 0.05}},
      {"inside, outward", "-", {0.5, 0.1, 0.05}, {1, 0.2, 0.1}},
      {"inside, inward crosses the centre", "+", {0.5, 0.1, 0.05}, {-1, -0.2, -0.1}},
      {"on the z line, inward", "+", {0, 0, 5}, {0, 0, 1}},
      {"on the z line, outward keeps its sense", "-", {0, 0, 0.5}, {0, 0, 1}},
      {"on the y line, outward keeps its sense", "-", {0, -0.5, 0}, {0, -1, 0}},
      {"at the centre", "+", {0, 0, 0}, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TwoLayers s;
    addCube(s);
    PointHandle p = s.fgPoint({1 + c.offset[0], 2 + c.offset[1], 3 + c.offset[2]});
    PanelScript script;
    script.chooseText("Mode", "Ball")
        .chooseText("Direction", c.direction)
        .setNumber("CenterX", 1)
        .setNumber("CenterY", 2)
        .setNumber("CenterZ", 3);
    expectNear(fit(s, script, {p})[0], {1 + c.expected[0], 2 + c.expected[1], 3 + c.expected[2]},
               1e-12);
  }
}

// A foreground sheet of 3 x 3 points at z = 0 made of counter-clockwise quads (their normals
// face +z, so the points move toward -z), over a curved background sheet below it.
struct FitScene : TwoLayers {
  std::vector<PointHandle> points;
  static double sheet(double x, double y) { return -1 - 0.125 * (x * x + y * y); }
  FitScene() {
    for (int j = -1; j < 4; ++j) {
      for (int i = -1; i < 4; ++i) {
        bgPolygon({{double(i), double(j), sheet(i, j)},
                   {double(i + 1), double(j), sheet(i + 1, j)},
                   {double(i + 1), double(j + 1), sheet(i + 1, j + 1)},
                   {double(i), double(j + 1), sheet(i, j + 1)}});
      }
    }
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 3; ++i) points.push_back(fgPoint({double(i), double(j), 0}));
    for (int j = 0; j < 2; ++j) {
      for (int i = 0; i < 2; ++i) {
        const int k = j * 3 + i;
        fgPolygon({points[k], points[k + 1], points[k + 4], points[k + 3]});
      }
    }
  }
};

TEST(PointProjection, FitFollowsTheNormalsOntoACurvedSheet) {
  FitScene s;
  const std::vector<Position> result = fit(s, PanelScript().chooseText("Mode", "Fit"), s.points);
  for (std::size_t k = 0; k < s.points.size(); ++k) {
    const double x = double(k % 3), y = double(k / 3);
    expectNear(result[k], {x, y, FitScene::sheet(x, y)}, 1e-12);
  }
}

TEST(PointProjection, FitDirectionReversesTheNormals) {
  FitScene s;
  const std::vector<Position> result =
      fit(s, PanelScript().chooseText("Mode", "Fit").chooseText("Direction", "-"), s.points);
  for (std::size_t k = 0; k < s.points.size(); ++k) {
    EXPECT_EQ(result[k][2], 0.0);  // nothing above the sheet
  }
}

TEST(PointProjection, MagnetBendsTowardTheNearestCentroid) {
  for (double magnet : {1.0, -1.0}) {
    SCOPED_TRACE(magnet);
    TwoLayers s;
    // One foreground triangle facing +z, a wide background plane below, whose nearest
    // triangle's centroid lies at +x of the point.
    PointHandle a = s.fgPoint({0, 0, 0});
    PointHandle b = s.fgPoint({1, 0, 0});
    PointHandle c = s.fgPoint({0, 1, 0});
    s.fgPolygon({a, b, c});
    s.bgPolygon({{2, -1, -4}, {4, -1, -4}, {3, 1, -4}});
    s.bgPolygon({{-40, -40, -5}, {40, -40, -5}, {40, 40, -5}, {-40, 40, -5}});
    const Position r =
        fit(s, PanelScript().chooseText("Mode", "Fit").setNumber("Magnet", magnet), {a})[0];
    EXPECT_LT(r[2], 0.0);
    if (magnet > 0) {
      EXPECT_GT(r[0], 0.0);
    } else {
      EXPECT_LT(r[0], 0.0);
    }
  }
}

TEST(PointProjection, UnselectedPointsStayAndForeGroundOffNeedsASurface) {
  TwoLayers s;
  addSquare(s, 0, 5);
  PointHandle selected = s.fgPoint({0, 0, 0});
  PointHandle unselected = s.fgPoint({1, 0, 0}, false);
  PanelScript script;
  script.tick("ForeGround", true);  // with ZoomPolygon 0 the surface search runs as usual
  EXPECT_EQ(fit(s, script, {selected, unselected}), (std::vector<Position>{{0, 0, 5}, {1, 0, 0}}));
}

TEST(PointProjection, ZoomPolygonEnlargesTheBackground) {
  TwoLayers s;
  s.bgPolygon({{-1, -1, 5}, {1, -1, 5}, {1, 1, 5}, {-1, 1, 5}});
  PointHandle inside = s.fgPoint({1.5, 0, 0});
  PointHandle outside = s.fgPoint({2.5, 0, 0});
  EXPECT_EQ(fit(s, PanelScript().setNumber("ZoomPolygon", 1), {inside, outside}),
            (std::vector<Position>{{1.5, 0, 5}, {2.5, 0, 0}}));
}

TEST(PointProjection, ForeGroundShortcutNeedsPositiveZoomWithoutNotBack) {
  for (double zoom : {2.0, -2.0}) {
    SCOPED_TRACE(zoom);
    TwoLayers s;
    PointHandle a = s.fgPoint({0, 0, 0});
    PointHandle b = s.fgPoint({1, 0, 0});
    PointHandle c = s.fgPoint({0, 1, 0});
    s.fgPolygon({a, b, c});
    const Position r =
        fit(s, PanelScript().setNumber("ZoomPolygon", zoom).tick("ForeGround", true), {a})[0];
    EXPECT_EQ(r, (Position{0, 0, zoom > 0 ? 2.0 : 0.0}));
  }
}

}  // namespace
}  // namespace veskel::testing
