// The monitor service the host gives the module: recorded events, the stop knobs, and the
// front ends that show nothing or a terminal line with the stage inferred from the counts.
#include <gtest/gtest.h>

#include "modeler/host.h"
#include "modeler/progress_line.h"
#include "modeler/scene.h"
#include "relay_fixture.h"

namespace modeler::testing {
namespace {

using Kind = MonitorEvent::Kind;

MonitorService* monitorService(GlobalLookup lookup) {
  return static_cast<MonitorService*>(lookup("LWM: Dynamic Monitor", 0));
}

TEST(Monitor, RecordingKeepsTheMonitorsLifeAndTheLogItsCalls) {
  Scene scene;
  Host host(scene);
  Relay relay;
  relay.run(host, [](GlobalLookup lookup, MeshEditBegin) {
    MonitorService* service = monitorService(lookup);
    ASSERT_NE(service, nullptr);
    ProgressMonitor* monitor = service->create("Veskel", nullptr);
    ASSERT_NE(monitor, nullptr);
    monitor->init(monitor->data, 3);
    EXPECT_EQ(monitor->step(monitor->data, 1), 0);
    EXPECT_EQ(monitor->step(monitor->data, 2), 0);
    monitor->done(monitor->data);
    service->destroy(monitor);
  });
  EXPECT_EQ(host.monitorEvents(), (std::vector<MonitorEvent>{
                                      {Kind::Create, 0, "Veskel"},
                                      {Kind::Init, 3, ""},
                                      {Kind::Step, 1, ""},
                                      {Kind::Step, 2, ""},
                                      {Kind::Done, 0, ""},
                                      {Kind::Destroy, 0, ""},
                                  }));
  EXPECT_EQ(host.calls(), (std::vector<Call>{
                              {"lookup", "LWM: Dynamic Monitor"},
                              {"monitorCreate", "Veskel"},
                              {"monitorInit", "3"},
                              {"monitorStep", "1"},
                              {"monitorStep", "2"},
                              {"monitorDone", ""},
                              {"monitorDestroy", ""},
                          }));
}

// The answers of five steps, the first two on one monitor and the rest on a second.
std::vector<int32_t> stepAnswers(Host& host) {
  static std::vector<int32_t> answers;
  answers.clear();
  Relay relay;
  relay.run(host, [](GlobalLookup lookup, MeshEditBegin) {
    MonitorService* service = monitorService(lookup);
    ASSERT_NE(service, nullptr);
    for (int steps : {2, 3}) {
      ProgressMonitor* monitor = service->create("Veskel", nullptr);
      ASSERT_NE(monitor, nullptr);
      monitor->init(monitor->data, steps);
      for (int i = 0; i < steps; ++i) answers.push_back(monitor->step(monitor->data, 1));
      monitor->done(monitor->data);
      service->destroy(monitor);
    }
  });
  return answers;
}

TEST(Monitor, StepAsksToStopFromTheChosenStepOfTheActivationOn) {
  const struct {
    const char* name;
    MonitorFrontEnd frontEnd;
    int64_t stopAtStep;
    bool stopRequested;
    std::vector<int32_t> answers;
    bool logged = true;  // unlogged and silent, a step takes a short way of its own
  } cases[] = {
      {"never", MonitorFrontEnd::Recording, 0, false, {0, 0, 0, 0, 0}},
      {"at the first", MonitorFrontEnd::Recording, 1, false, {1, 1, 1, 1, 1}},
      {"at the third, across monitors", MonitorFrontEnd::Recording, 3, false, {0, 0, 1, 1, 1}},
      {"silent front end", MonitorFrontEnd::Silent, 4, false, {0, 0, 0, 1, 1}},
      {"stop requested", MonitorFrontEnd::Recording, 0, true, {1, 1, 1, 1, 1}},
      {"silent and unlogged", MonitorFrontEnd::Silent, 3, false, {0, 0, 1, 1, 1}, false},
      {"silent and unlogged, never", MonitorFrontEnd::Silent, 0, false, {0, 0, 0, 0, 0}, false},
      {"silent and unlogged, stop requested",
       MonitorFrontEnd::Silent,
       0,
       true,
       {1, 1, 1, 1, 1},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene;
    Host host(scene);
    host.logCalls = c.logged;
    host.monitorFrontEnd = c.frontEnd;
    host.faults.stopAtStep = c.stopAtStep;
    host.stopRequested = c.stopRequested;
    EXPECT_EQ(stepAnswers(host), c.answers);
    // The count starts again with every activation.
    EXPECT_EQ(stepAnswers(host), c.answers);
    EXPECT_EQ(host.monitorEvents().empty(), c.frontEnd == MonitorFrontEnd::Silent);
  }
}

TEST(Monitor, CreateFaultGivesNull) {
  Scene scene;
  Host host(scene);
  host.faults.monitorCreateNull = true;
  Relay relay;
  relay.run(host, [](GlobalLookup lookup, MeshEditBegin) {
    MonitorService* service = monitorService(lookup);
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(service->create("Veskel", nullptr), nullptr);
  });
  EXPECT_TRUE(host.monitorEvents().empty());
  EXPECT_EQ(host.callsNamed("monitorCreate"), (std::vector<Call>{{"monitorCreate", "Veskel"}}));
}

// A run's monitor use as the module makes it: each init after a count, and one init with no
// count after the point scan.
TEST(Monitor, TerminalLineNamesTheStageFromTheCountAskedBeforeInit) {
  Scene scene;
  const std::size_t fg = scene.addLayer(Side::Foreground);
  scene.addPoint(fg, {0, 0, 0}, true);
  Host host(scene);
  host.monitorFrontEnd = MonitorFrontEnd::Terminal;
  Relay relay;
  ::testing::internal::CaptureStderr();
  relay.run(host, [](GlobalLookup lookup, MeshEditBegin opener) {
    MonitorService* service = monitorService(lookup);
    MeshEdit* edit = opener(0, 0, 1);
    ASSERT_NE(service, nullptr);
    ASSERT_NE(edit, nullptr);
    ProgressMonitor* m = service->create("Veskel", nullptr);
    ASSERT_NE(m, nullptr);
    m->init(m->data, edit->countPolygons(edit->state, kLayerBackground, 1));
    m->done(m->data);
    m->init(m->data, edit->countPolygons(edit->state, kLayerForeground, 1));
    m->done(m->data);
    m->init(m->data, edit->countPoints(edit->state, kLayerForeground, 1));
    edit->scanPoints(
        edit->state, [](void*, const PointInfo*) { return 0; }, nullptr, 1);
    EXPECT_EQ(m->step(m->data, 1), 0);
    m->done(m->data);
    m->init(m->data, 1);
    m->step(m->data, 1);
    service->destroy(m);
    edit->finish(edit->state, 0, 0);
  });
  const std::string out = ::testing::internal::GetCapturedStderr();
  std::size_t at = 0;
  for (const char* stage : {"Veskel  background polygons  0", "Veskel  foreground polygons  0",
                            "Veskel  points  [--------------------]  0/1", "Veskel  relaxing"}) {
    SCOPED_TRACE(stage);
    const std::size_t found = out.find(stage, at);
    ASSERT_NE(found, std::string::npos) << out;
    at = found + 1;
  }
  // The line is erased at the end, and nothing was recorded.
  EXPECT_TRUE(out.ends_with("\r\033[K")) << out;
  EXPECT_TRUE(host.monitorEvents().empty());
}

// The observer hears the stages the terminal line names, with their counts, whatever the front
// end; its false stops the run from that step on, as a stop request does.
TEST(Monitor, ObserverHearsEveryStageAndItsFalseStopsTheRun) {
  Scene scene;
  const std::size_t fg = scene.addLayer(Side::Foreground);
  scene.addPoint(fg, {0, 0, 0}, true);
  scene.addPoint(fg, {1, 0, 0}, true);
  Host host(scene);
  host.monitorFrontEnd = MonitorFrontEnd::Silent;
  std::vector<std::string> heard;
  host.progressObserver = [&](const ProgressReport& report) {
    heard.push_back(std::string(report.title) + " " + std::string(report.stage) + " " +
                    std::to_string(report.count) + "/" + std::to_string(report.total));
    return !(report.kind == ProgressReport::Kind::Step && report.count == 1);
  };
  static std::vector<int32_t> answers;
  answers.clear();
  Relay relay;
  relay.run(host, [](GlobalLookup lookup, MeshEditBegin opener) {
    MonitorService* service = monitorService(lookup);
    MeshEdit* edit = opener(0, 0, 1);
    ASSERT_NE(service, nullptr);
    ASSERT_NE(edit, nullptr);
    ProgressMonitor* m = service->create("Veskel", nullptr);
    ASSERT_NE(m, nullptr);
    m->init(m->data, edit->countPoints(edit->state, kLayerForeground, 1));
    for (int i = 0; i < 2; ++i) answers.push_back(m->step(m->data, 1));
    m->done(m->data);
    service->destroy(m);
    edit->finish(edit->state, 0, 0);
  });
  EXPECT_EQ(heard, (std::vector<std::string>{"Veskel points 0/2", "Veskel points 1/2",
                                             "Veskel points 2/2", "Veskel points 2/2"}));
  EXPECT_EQ(answers, (std::vector<int32_t>{1, 1}));
  EXPECT_TRUE(host.stopRequested);
}

TEST(ProgressLine, ShowsStageBarCountPercentageAndRate) {
  const struct {
    const char* name;
    ProgressView view;
    const char* line;
  } cases[] = {
      {"start",
       {"Veskel", "points", 0, 1000, 0.0},
       "Veskel  points  [--------------------]  0/1000  0%"},
      {"quarter with rate",
       {"Veskel", "points", 250, 1000, 0.5},
       "Veskel  points  [#####---------------]  250/1000  25%  500/s"},
      {"percentage rounds down",
       {"Veskel", "relaxing", 2, 3, 0.0},
       "Veskel  relaxing  [#############-------]  2/3  66%"},
      {"past the total stays full",
       {"Veskel", "points", 5, 4, 0.0},
       "Veskel  points  [####################]  5/4  100%"},
      {"unknown total", {"Veskel", "", 7, 0, 2.0}, "Veskel  7  4/s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(progressLine(c.view), c.line);
  }
}

}  // namespace
}  // namespace modeler::testing
