// The run sequence through the real module: which scans run for which settings, the monitor's
// totals and steps, the two surface messages, stops, and the final moves.
#include <gtest/gtest.h>

#include "support/veskel_module.h"

namespace veskel::testing {
namespace {

using modeler::Host;
using modeler::Message;
using modeler::MonitorEvent;

// A strip of two foreground quads (six points) over one background quad at z = 5 that covers
// the first four points only.
struct Strip : TwoLayers {
  // Filled in pairs: p[2i] is at (i, 0) and p[2i + 1] at (i, 1). With the background ending at x =
  // 1.5, p[4] and p[5] at x = 2 have no surface over them.
  std::vector<PointHandle> p;
  Strip() {
    bgPolygon({{-0.5, -1, 5}, {1.5, -1, 5}, {1.5, 2, 5}, {-0.5, 2, 5}});
    for (int i = 0; i < 3; ++i) {
      p.push_back(fgPoint({double(i), 0, 0}));
      p.push_back(fgPoint({double(i), 1, 0}, true));
    }
    fgPolygon({p[0], p[2], p[3], p[1]});
    fgPolygon({p[2], p[4], p[5], p[3]});
  }
};

TEST(RunFit, StagesFollowTheSettings) {
  const struct {
    const char* name;
    modeler::PanelScript script;
    std::vector<std::string> scans;  // layers of scanPolygons then "points"
    std::string monitor;
  } cases[] = {
      {"flat without passes", {}, {"polygons 2", "points"}, "I1 S D I6 S S S S S S D"},
      {"fit scans the foreground polygons",
       modeler::PanelScript().chooseText("Mode", "Fit"),
       {"polygons 2", "polygons 1", "points"},
       "I1 S D I2 S S D I6 S S S S S S D"},
      {"over-move sweeps the records",
       modeler::PanelScript().setNumber("OverMove", 1),
       {"polygons 2", "polygons 1", "points"},
       "I1 S D I2 S S D I6 S S S S S S D I6 S S S S S S D"},
      {"force pass steps per point given up",
       modeler::PanelScript().setNumber("ForceMove", 1),
       {"polygons 2", "polygons 1", "points"},
       "I1 S D I2 S S D I6 S S S S S S D I2 S S D"},
      {"foreground shortcut skips the background and the passes",
       modeler::PanelScript()
           .setNumber("ZoomPolygon", 1)
           .tick("ForeGround", true)
           .setNumber("OverMove", 1),
       {"polygons 1", "points"},
       "I1 I2 S S D I6 S S S S S S D"},
  };
  // The shortcut row still opens the background stage with total 1, but goes on to the foreground
  // without a step or a close. Its OverMove setting adds no second I6, unlike the plain over-move
  // row.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto module = loadModule();
    Strip s;
    Host host(s.scene);
    host.panel = c.script;
    ASSERT_EQ(host.activate(*module), 0);
    std::vector<std::string> scans;
    // Calls are recorded in the order they were made, so this checks the order of the scans as
    // well as which ones ran.
    for (const modeler::Call& call : host.calls()) {
      if (call.op == "scanPolygons") scans.push_back("polygons " + call.args);
      if (call.op == "scanPoints") scans.push_back("points");
    }
    EXPECT_EQ(scans, c.scans);
    EXPECT_EQ(monitorTrace(host), c.monitor);
    EXPECT_TRUE(host.messages().empty());
  }
}

// A missing surface is told by a message while the result stays 0. The run ends before the point
// scan, so there is nothing to move.
TEST(RunFit, MissingSurfacesAreReportedAndNothingMoves) {
  auto module = loadModule();
  {
    TwoLayers s;
    PointHandle p = s.fgPoint({0, 0, 0});
    s.bgPolygon({{0, 0, 1}, {1, 0, 1}});  // a line is no surface
    Host host(s.scene);
    ASSERT_EQ(host.activate(*module), 0);
    EXPECT_EQ(
        host.messages(),
        (std::vector<Message>{{Message::Kind::Info,
                               "Surface Polygon doesn't exist in the background Layer!", true}}));
    EXPECT_TRUE(host.callsNamed("scanPoints").empty());
    EXPECT_TRUE(host.callsNamed("movePoint").empty());
    EXPECT_EQ(s.scene.position(p)[2], 0.0);
  }
  {
    TwoLayers s;
    s.fgPoint({0, 0, 0});
    // The background is a proper triangle this time, so the run gets past the first check, and Fit
    // then needs foreground polygons where there is only a point.
    s.bgPolygon({{-1, -1, 1}, {2, -1, 1}, {-1, 2, 1}});
    Host host(s.scene);
    host.panel.chooseText("Mode", "Fit");
    ASSERT_EQ(host.activate(*module), 0);
    EXPECT_EQ(
        host.messages(),
        (std::vector<Message>{{Message::Kind::Info,
                               "Surface Polygon doesn't exist in the foreground Layer!", true}}));
    EXPECT_TRUE(host.callsNamed("scanPoints").empty());
    EXPECT_TRUE(host.callsNamed("movePoint").empty());
  }
}

// The background layer is empty, which without the shortcut would give the message tested above.
TEST(RunFit, ForeGroundShortcutNeedsNoBackground) {
  auto module = loadModule();
  TwoLayers s;
  PointHandle a = s.fgPoint({0, 0, 0});
  PointHandle b = s.fgPoint({1, 0, 0});
  PointHandle c = s.fgPoint({0, 1, 0});
  s.fgPolygon({a, b, c});
  Host host(s.scene);
  host.panel.setNumber("ZoomPolygon", 2).tick("ForeGround", true).setNumber("Thickness", 0.5);
  ASSERT_EQ(host.activate(*module), 0);
  EXPECT_TRUE(host.messages().empty());
  // The points start at z = 0 and end at the 2 of ZoomPolygon less the 0.5 of Thickness: 1.5.
  for (PointHandle h : {a, b, c}) EXPECT_EQ(s.scene.position(h)[2], 1.5);
}

TEST(RunFit, AStopAtAnyMonitorStepMovesNothing) {
  // Over-move and force both on: steps in the background scan (1), the foreground scan (2-3),
  // the point scan (4-9), the over-move sweep (10-15) and the force pass (16-17).
  auto module = loadModule();
  // Steps are counted through the whole run, not per stage, and these are the first and last step
  // of each stage. Even a stop at 17, the very last step, moves nothing, because moves are sent
  // only after all passes are done.
  for (int64_t stopAt : {1, 2, 3, 4, 9, 10, 15, 16, 17}) {
    SCOPED_TRACE(stopAt);
    Strip s;
    Host host(s.scene);
    host.panel.setNumber("OverMove", 1).setNumber("ForceMove", 1);
    host.faults.stopAtStep = stopAt;
    // A stop by the user is no error, so the result is 0.
    ASSERT_EQ(host.activate(*module), 0);
    EXPECT_TRUE(host.callsNamed("movePoint").empty());
    EXPECT_TRUE(host.messages().empty());
    EXPECT_EQ(host.callsNamed("finish").size(), 1u);
    EXPECT_EQ(host.calls().back().op, "finish");
    // The index size() - 2 below would wrap around with fewer than two events.
    ASSERT_GE(host.monitorEvents().size(), 2u);
    EXPECT_EQ(host.monitorEvents().back().kind, MonitorEvent::Kind::Destroy);
    // The stage that was stopped still closed the monitor.
    EXPECT_EQ(host.monitorEvents()[host.monitorEvents().size() - 2].kind, MonitorEvent::Kind::Done);
    for (PointHandle h : s.p) EXPECT_EQ(s.scene.position(h)[2], 0.0);
  }
}

// The unselected point lies under the triangle too, so only its selection keeps it from being
// moved. The triangle's long edge is x + y = 3, which puts (1, 1) inside and (9, 9) outside.
TEST(RunFit, FinalMovesGoOutInScanOrderForSelectedPointsOnly) {
  auto module = loadModule();
  TwoLayers s;
  s.bgPolygon({{-1, -1, 5}, {4, -1, 5}, {-1, 4, 5}});
  PointHandle a = s.fgPoint({0, 0, 1});
  PointHandle skipped = s.fgPoint({0.5, 0, 1}, false);
  PointHandle outside = s.fgPoint({9, 9, 1});  // no surface above: sent with its own position
  PointHandle b = s.fgPoint({1, 1, 1});
  Host host(s.scene);
  ASSERT_EQ(host.activate(*module), 0);
  std::vector<std::string> moved;
  for (const modeler::Call& call : host.callsNamed("movePoint")) moved.push_back(call.args);
  // Scene indices start at 0 and the handles in the recorded calls at 1.
  auto handle = [](PointHandle h) { return std::to_string(modeler::Scene::pointIndex(h) + 1); };
  EXPECT_EQ(moved, (std::vector<std::string>{handle(a) + ",0,0,5", handle(outside) + ",9,9,1",
                                             handle(b) + ",1,1,5"}));
  EXPECT_EQ(s.scene.position(skipped)[2], 1.0);
}

}  // namespace
}  // namespace veskel::testing
