// The host's lookup and messages, and what each activation starts from.
#include "modeler/host.h"

#include <gtest/gtest.h>

#include "modeler/scene.h"
#include "relay_fixture.h"

namespace modeler::testing {
namespace {

TEST(HostLookup, ServesTheThreeNamesUnlessFaulted) {
  const struct {
    const char* name;
    std::vector<std::string> missing;
    bool messages, monitor, panel;
  } cases[] = {
      {"all served", {}, true, true, true},
      {"no monitor", {"LWM: Dynamic Monitor"}, true, false, true},
      {"no messages or panel", {"Info Messages", "LWPanelServices"}, false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene;
    Host host(scene);
    host.faults.missingServices = c.missing;
    static void* found[4];
    Relay relay;
    relay.run(host, [](GlobalLookup lookup, MeshEditBegin) {
      found[0] = lookup("Info Messages", 0);
      found[1] = lookup("LWM: Dynamic Monitor", 0);
      found[2] = lookup("LWPanelServices", 0);
      found[3] = lookup("info messages", 0);
    });
    EXPECT_EQ(found[0] != nullptr, c.messages);
    EXPECT_EQ(found[1] != nullptr, c.monitor);
    EXPECT_EQ(found[2] != nullptr, c.panel);
    EXPECT_EQ(found[3], nullptr);
    EXPECT_EQ(host.calls(), (std::vector<Call>{{"lookup", "Info Messages"},
                                               {"lookup", "LWM: Dynamic Monitor"},
                                               {"lookup", "LWPanelServices"},
                                               {"lookup", "info messages"}}));
  }
}

TEST(HostLookup, OutsideAnActivationThereIsNoService) {
  Scene scene;
  Host host(scene);
  static GlobalLookup kept = nullptr;
  Relay relay;
  relay.run(host, [](GlobalLookup lookup, MeshEditBegin) { kept = lookup; });
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept("Info Messages", 0), nullptr);
}

void showTwoMessages(GlobalLookup lookup, MeshEditBegin) {
  auto* messages = static_cast<MessageService*>(lookup("Info Messages", 0));
  ASSERT_NE(messages, nullptr);
  messages->info("Surface Polygon doesn't exist in the background Layer!", nullptr);
  messages->alert("Couldn't open the panel !!", "second");
}

TEST(HostMessages, AreRecordedAndLogged) {
  Scene scene;
  Host host(scene);
  Relay relay;
  ::testing::internal::CaptureStderr();
  relay.run(host, showTwoMessages);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(
      host.messages(),
      (std::vector<Message>{
          {Message::Kind::Info, "Surface Polygon doesn't exist in the background Layer!", true},
          {Message::Kind::Alert, "Couldn't open the panel !!", false},
      }));
  EXPECT_EQ(
      host.callsNamed("info"),
      (std::vector<Call>{{"info", "Surface Polygon doesn't exist in the background Layer!"}}));
  EXPECT_EQ(host.callsNamed("alert"), (std::vector<Call>{{"alert", "Couldn't open the panel !!"}}));
}

TEST(HostMessages, StderrFrontEndPrintsEachLine) {
  Scene scene;
  Host host(scene);
  host.messageFrontEnd = MessageFrontEnd::Stderr;
  Relay relay;
  ::testing::internal::CaptureStderr();
  relay.run(host, showTwoMessages);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Surface Polygon doesn't exist in the background Layer!\n"
            "Couldn't open the panel !!\nsecond\n");
  EXPECT_EQ(host.messages().size(), 2u);
}

TEST(HostActivate, StartsFromEmptyRecords) {
  Scene scene;
  const std::size_t fg = scene.addLayer(Side::Foreground);
  static PointHandle point;
  point = scene.addPoint(fg, {0, 0, 0}, true);
  Host host(scene);
  host.panel.choose("Nothing", 0);
  Relay relay;
  relay.run(host, [](GlobalLookup lookup, MeshEditBegin opener) {
    showTwoMessages(lookup, opener);
    auto* monitors = static_cast<MonitorService*>(lookup("LWM: Dynamic Monitor", 0));
    ASSERT_NE(monitors, nullptr);
    monitors->create("Veskel", nullptr);
    auto* panels = static_cast<PanelService*>(lookup("LWPanelServices", 0));
    ASSERT_NE(panels, nullptr);
    panels->open(panels->create("Veskel", panels), 7);
    MeshEdit* edit = opener(0, 0, 1);
    ASSERT_NE(edit, nullptr);
    const double target[3] = {1, 1, 1};
    edit->movePoint(edit->state, point, target);
  });
  ASSERT_FALSE(host.panelError().empty());
  EXPECT_FALSE(host.monitorEvents().empty());
  EXPECT_TRUE(host.meshEditOpen());
  EXPECT_EQ(host.movedPoints(), 1);

  relay.run(host, [](GlobalLookup, MeshEditBegin) {});
  EXPECT_TRUE(host.calls().empty());
  EXPECT_TRUE(host.messages().empty());
  EXPECT_TRUE(host.monitorEvents().empty());
  EXPECT_TRUE(host.panelSnapshots().empty());
  EXPECT_TRUE(host.panelError().empty());
  EXPECT_FALSE(host.meshEditOpen());
  EXPECT_EQ(host.movedPoints(), 0);
}

TEST(PanelLabelName, StripsBlanksThenOneColon) {
  const struct {
    const char* label;
    const char* name;
  } cases[] = {
      {"Mode:", "Mode"},      {"       ForcePlus:", "ForcePlus"},
      {"NotBack", "NotBack"}, {" FallOff: ", "FallOff"},
      {"Ratio::", "Ratio:"},  {"Size :", "Size"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(panelLabelName(c.label), c.name) << c.label;
  }
  EXPECT_TRUE(sameItemText(" Flat ", "flat"));
  EXPECT_TRUE(sameItemText(" + ", "+"));
  EXPECT_FALSE(sameItemText(" Flat ", "fla"));
}

}  // namespace
}  // namespace modeler::testing
