// Both relaxation passes through the real module: a foreground strip of quads over background
// polygons that lie under some of its points only.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "support/veskel_module.h"

namespace veskel::testing {
namespace {

using modeler::Host;

std::string repeat(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

// Ten foreground points (x, y, z0) for x = 0..4 and y = y0, y0 + 1, added column by column,
// joined by four quads facing +z.
struct Strip : TwoLayers {
  PointHandle p[5][2];

  Strip(double y0, double z0, int unselectedColumn = -1) {
    for (int x = 0; x < 5; ++x) {
      for (int y = 0; y < 2; ++y) p[x][y] = fgPoint({double(x), y0 + y, z0}, x != unselectedColumn);
    }
    for (int x = 0; x < 4; ++x) fgPolygon({p[x][0], p[x + 1][0], p[x + 1][1], p[x][1]});
  }

  void flatQuad(double x0, double x1, double y0, double y1, double z) {
    bgPolygon({{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}});
  }

  double z(int x, int y) const { return scene.position(p[x][y])[2]; }
};

TEST(RelaxHost, ForceDragsTheColumnsBeyondTheSurface) {
  // A plane at z = 5 under columns 0 and 1 only: four points projected by 5, the other six
  // (T - M = 10 - 4) are candidates. Columns 2, 3 and 4 take rings 1, 2 and 3; the next sweep
  // gives up the two points of ring 1.
  const struct {
    const char* name;
    modeler::PanelScript script;
    int unselectedColumn;
    double columnZ[3];  // of columns 2, 3, 4
    std::string trace;
  } cases[] = {
      {"rigid drag", modeler::PanelScript().setNumber("ForceMove", 1), -1, {5, 5, 5}, "I6 S S D"},
      {"halving",
       modeler::PanelScript().setNumber("ForceMove", 0.5),
       -1,
       {2.5, 1.25, 0.625},
       "I6 S S D"},
      {"fall-off",
       modeler::PanelScript().setNumber("ForcePlus", 1).setNumber("FallOff", 0.5),
       -1,
       {5, 2.5, 0.625},
       "I6 S S D"},
      {"an unselected column stops the rings",
       modeler::PanelScript().setNumber("ForceMove", 1),
       3,
       {5, 0, 0},
       "I6 S S D"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto module = loadModule();
    Strip s(0, 0, c.unselectedColumn);
    s.flatQuad(-0.5, 1.5, -0.5, 1.5, 5);
    Host host(s.scene);
    host.panel = c.script;
    ASSERT_EQ(host.activate(*module), 0);
    EXPECT_TRUE(host.messages().empty());
    for (int y = 0; y < 2; ++y) {
      SCOPED_TRACE(y);
      EXPECT_EQ(s.z(0, y), 5.0);
      EXPECT_EQ(s.z(1, y), 5.0);
      for (int x = 2; x < 5; ++x) EXPECT_EQ(s.z(x, y), c.columnZ[x - 2]) << "column " << x;
    }
    EXPECT_EQ(monitorTrace(host, /*afterDones=*/3), c.trace);
  }
}

TEST(RelaxHost, OverMovedSpikeIsPutBackAndThenDragged) {
  // Every point has surface above it at z = 1, except (2, 0), whose surface is at z = 3. Its
  // neighbours moved 1 each, so OverMove 1 undoes its move (2 * 1 < 3) in the first sweep and
  // a second sweep finds nothing; OverMove 2 keeps it (3 * 1 is not less than 3). The force
  // pass then drags it by its neighbours' mean: all ten records were moved by projection, so
  // its monitor total T - M is 0, and it steps once, for the one point it gives up.
  const std::string sweep = "I10 " + repeat("S ", 10) + "D";
  const struct {
    const char* name;
    modeler::PanelScript script;
    double spikeZ;
    std::string trace;
  } cases[] = {
      {"put back", modeler::PanelScript().setNumber("OverMove", 1), 0, sweep + " " + sweep},
      {"kept at the threshold", modeler::PanelScript().setNumber("OverMove", 2), 3, sweep},
      {"put back, then dragged",
       modeler::PanelScript().setNumber("OverMove", 1).setNumber("ForceMove", 1), 1,
       sweep + " " + sweep + " I0 S D"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto module = loadModule();
    Strip s(0, 0);
    s.flatQuad(-0.5, 1.5, -0.5, 1.5, 1);
    s.flatQuad(2.5, 4.5, -0.5, 1.5, 1);
    s.flatQuad(1.5, 2.5, 0.5, 1.5, 1);
    s.flatQuad(1.5, 2.5, -0.5, 0.5, 3);
    Host host(s.scene);
    host.panel = c.script;
    ASSERT_EQ(host.activate(*module), 0);
    for (int x = 0; x < 5; ++x) {
      for (int y = 0; y < 2; ++y) {
        SCOPED_TRACE(::testing::Message() << "(" << x << ", " << y << ")");
        EXPECT_EQ(s.z(x, y), x == 2 && y == 0 ? c.spikeZ : 1.0);
      }
    }
    EXPECT_EQ(monitorTrace(host, /*afterDones=*/3), c.trace);
  }
}

TEST(RelaxHost, BallMinusDragsOutwardAlongTheOwnRay) {
  // Centre at the origin, the strip in the plane z = 2 at y = 1, 2, a plane at z = 4 reached
  // along the rays of columns 0 and 1 only. Each projected point doubles its distance from the
  // centre; a column 2 point is dragged outward along its own ray by its level-0 neighbour's
  // distance, ForceMove 1.
  auto module = loadModule();
  Strip s(1, 2);
  s.flatQuad(-1, 2.5, 0, 5, 4);
  Host host(s.scene);
  host.panel = modeler::PanelScript()
                   .chooseText("Mode", "Ball")
                   .chooseText("Direction", "-")
                   .setNumber("ForceMove", 1);
  ASSERT_EQ(host.activate(*module), 0);
  auto length = [](modeler::Position q) {
    return std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
  };
  for (int y = 0; y < 2; ++y) {
    SCOPED_TRACE(y);
    const modeler::Position start{2, 1.0 + y, 2};
    const double d = length({1, 1.0 + y, 2});  // the distance its column 1 neighbour moved
    const double scale = 1 + d / length(start);
    const modeler::Position at = s.scene.position(s.p[2][y]);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(at[k], start[k] * scale, 1e-12);
    const modeler::Position projected = s.scene.position(s.p[1][y]);
    EXPECT_NEAR(projected[2], 4.0, 1e-12);
  }
}

}  // namespace
}  // namespace veskel::testing
