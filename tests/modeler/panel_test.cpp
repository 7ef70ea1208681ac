// The panel service and its scripted front end, driven through the relay fixture as the
// options panel drives them: controls built from a shared descriptor, values through the two
// ControlValue kinds, a handler, then a script of label-named actions.
#include <gtest/gtest.h>

#include <cstring>

#include "modeler/host.h"
#include "modeler/scene.h"
#include "relay_fixture.h"

namespace modeler::testing {
namespace {

// What one scripted session saw, filled from inside the relay body.
struct Session {
  // Stays -1 when runPanel returns before open; the tests below see open itself give only 0 or 1.
  int32_t openResult = -1;
  int32_t modeValue = -1;
  double magnetValue = -1.0;
  int32_t valueType = -1;  // the type code of the integer record after the read-back
  // In call order, filled while open is still running.
  std::vector<std::pair<PanelControl*, void*>> handlerCalls;
  // Both pointers outlive what they point to, since runPanel destroys the panel before it returns.
  // Tests may compare them but must not use them to reach a control.
  PanelControl* mode = nullptr;
  PanelHandle panel = nullptr;
};

// onMode is handed only a control and the panel's datum, so it finds its Session through this
// pointer. It is set only while runPanel runs, which means two runs must not overlap.
Session* session = nullptr;

void onMode(PanelControl* control, void* userData) {
  session->handlerCalls.emplace_back(control, userData);
}

// Builds the panel the way the options panel does (one descriptor for all controls, items set
// only before a choice), opens it with flags 7 and reads the values back.
Session runPanel(Host& host) {
  Session result;
  session = &result;
  Relay relay;
  relay.run(host, [](GlobalLookup lookup, MeshEditBegin) {
    // A failed ASSERT leaves only this lambda; runPanel then carries on and returns a Session that
    // still holds its defaults.
    auto* service = static_cast<PanelService*>(lookup("LWPanelServices", 0));
    ASSERT_NE(service, nullptr);
    PanelHandle panel = service->create("Veskel", service);
    if (panel == nullptr) return;
    session->panel = panel;
    // The list ends at the null entry, so Mode has four items, numbered 0 to 3. The blanks are
    // part of the stored text, though a script may leave them out.
    static const char* const kModes[] = {" Flat ", " Pipe ", " Ball ", "Fit", nullptr};
    ControlDescriptor descriptor{.type = 9, .items = kModes, .third = 0};
    PanelControl* mode = service->addControl(panel, "ChoiceControl", &descriptor, "Mode:");
    descriptor.type = 3;
    PanelControl* magnet = service->addControl(panel, "FloatControl", &descriptor, "     Magnet:");
    descriptor.type = 8;
    PanelControl* notBack = service->addControl(panel, "BoolControl", &descriptor, "NotBack");
    // Recorded before the null check, so a test can tell that Mode was made even when a later
    // control was not.
    session->mode = mode;
    if (mode == nullptr || magnet == nullptr || notBack == nullptr) {
      service->destroy(panel);
      return;
    }
    ControlValue integer{};
    // Type 2 marks a record used through intValue or handler, type 3 one used through floatValue.
    // A get leaves the code alone, so the caller sets it beforehand.
    integer.type = 2;
    ControlValue floating{};
    floating.type = 3;
    // Item 1 is " Pipe ", the starting choice that later tests expect to find unchanged or
    // replaced.
    integer.intValue = 1;
    mode->set(mode, 4, &integer);
    floating.floatValue = 0.5;
    magnet->set(magnet, 4, &floating);
    ControlValue handler{};
    handler.type = 2;
    handler.handler = onMode;
    // Tag 4 is a control's value and tag 14 its handler. The handler goes in after the starting
    // values, so handlerCalls holds nothing from this setup.
    mode->set(mode, 14, &handler);

    // The script's actions run inside this call. It gives 1 when they all succeed, 0 after a
    // cancel or a failed action.
    session->openResult = service->open(panel, 7);
    // Read whatever open gave, so tests can check the values after a failed script too. This has
    // to come before destroy.
    mode->get(mode, 4, &integer);
    magnet->get(magnet, 4, &floating);
    session->modeValue = integer.intValue;
    session->magnetValue = floating.floatValue;
    session->valueType = integer.type;
    service->destroy(panel);
  });
  // Cleared before result goes out of scope, so the pointer never outlives the object it was set
  // to.
  session = nullptr;
  return result;
}

TEST(ScriptedPanel, ActionsFindControlsByTrimmedLabelAndReachTheHandler) {
  Scene scene;
  Host host(scene);
  // Labels match without their outer blanks and final colon, so "Mode" finds "Mode:". Item text
  // also ignores case: " pIPE" finds " Pipe ", item 1. That is already the current item, yet it
  // still counts as a change and calls the handler.
  host.panel.setNumber("Magnet:", -2.25).chooseText("  Mode ", " pIPE").choose("Mode", 3);
  const Session s = runPanel(host);
  EXPECT_EQ(s.openResult, 1);
  EXPECT_TRUE(host.panelError().empty());
  EXPECT_EQ(s.modeValue, 3);
  EXPECT_EQ(s.magnetValue, -2.25);
  EXPECT_EQ(s.valueType, 2);
  // Two changes of Mode, each a click with the control and a user datum; Magnet has none.
  ASSERT_EQ(s.handlerCalls.size(), 2u);
  EXPECT_EQ(s.handlerCalls[0].first, s.mode);
  // The datum is the panel handle, not the service pointer that was passed to create.
  EXPECT_EQ(s.handlerCalls[0].second, static_cast<void*>(s.panel));
  // The snapshot at opening, then one per action.
  ASSERT_EQ(host.panelSnapshots().size(), 4u);
  EXPECT_EQ(host.panelSnapshots()[0].find("Mode")->intValue, 1);
  EXPECT_EQ(host.panelSnapshots()[0].find("Magnet")->floatValue, 0.5);
  EXPECT_EQ(host.panelSnapshots()[1].find("Magnet")->floatValue, -2.25);
  EXPECT_EQ(host.panelSnapshots()[2].find("Mode")->intValue, 1);
  EXPECT_EQ(host.panelSnapshots()[3].find("Mode")->intValue, 3);
}

TEST(ScriptedPanel, CancelGivesZeroAfterTheActions) {
  Scene scene;
  Host host(scene);
  host.panel.tick("NotBack", true).cancel();
  const Session s = runPanel(host);
  EXPECT_EQ(s.openResult, 0);
  EXPECT_TRUE(host.panelError().empty());
  // A check box keeps its state in intValue, 1 for ticked.
  EXPECT_EQ(host.panelSnapshots().back().find("NotBack")->intValue, 1);
}

TEST(ScriptedPanel, ABadActionStopsTheScriptWithAnError) {
  // The failing action must be the last in each script, because the snapshot count below relies on
  // it: one at opening plus one for each action before the failure equals the number of actions.
  // The first case has two actions and so two snapshots.
  const struct {
    const char* name;
    PanelScript script;
    const char* error;
  } cases[] = {
      {"unknown label", PanelScript().tick("NotBack", true).setNumber("Magnt", 1),
       "panel script, action 2: no control labelled \"Magnt\""},
      {"item past the end", PanelScript().choose("Mode", 4),
       "panel script, action 1: \"Mode\" has no item 4 (it has 4)"},
      {"negative item", PanelScript().choose("Mode", -1),
       "panel script, action 1: \"Mode\" has no item -1 (it has 4)"},
      {"item text missing", PanelScript().chooseText("Mode", "Cube"),
       "panel script, action 1: \"Mode\" has no item \"Cube\""},
      {"number into a choice", PanelScript().setNumber("Mode", 1),
       "panel script, action 1: \"Mode\" is not a number field"},
      {"item of a number field", PanelScript().choose("Magnet", 0),
       "panel script, action 1: \"Magnet\" is not a choice"},
      {"tick on a choice", PanelScript().tick("Mode", true),
       "panel script, action 1: \"Mode\" is not a check box"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh host for each case, so snapshots and errors do not add up across cases.
    Scene scene;
    Host host(scene);
    host.panel = c.script;
    const Session s = runPanel(host);
    // A cancel gives 0 as well; only the error text tells the two apart.
    EXPECT_EQ(s.openResult, 0);
    EXPECT_EQ(host.panelError(), c.error);
    // No snapshot for the failed action, and its handler is not called.
    EXPECT_EQ(host.panelSnapshots().size(), c.script.actions.size());
    EXPECT_TRUE(s.handlerCalls.empty());
    // The starting item, untouched by the failed action.
    EXPECT_EQ(s.modeValue, 1);
  }
}

TEST(ScriptedPanel, TheNextActivationClearsTheError) {
  Scene scene;
  Host host(scene);
  host.panel.choose("Mode", 9);
  runPanel(host);
  EXPECT_FALSE(host.panelError().empty());
  // An empty script has nothing to fail on, so the second run on the same host opens with 1.
  host.panel = PanelScript();
  EXPECT_EQ(runPanel(host).openResult, 1);
  EXPECT_TRUE(host.panelError().empty());
}

TEST(PanelService, ControlsCopyTheDescriptorAndArePlacedInRows) {
  Scene scene;
  Host host(scene);
  host.panel.cancel();
  runPanel(host);
  // Taken at opening, before the cancel. The reference is good only while the host is not
  // activated again.
  const PanelSnapshot& p = host.panelSnapshots().front();
  EXPECT_EQ(p.title, "Veskel");
  ASSERT_EQ(p.controls.size(), 3u);
  const struct {
    const char* typeName;
    int32_t typeCode;
    std::vector<std::string> items;
    // Eight per character of the label as given, blanks and colon included, plus 64: "Mode:" has 5
    // characters and gives 104, "     Magnet:" has 12 and gives 160.
    int32_t width;
  } expected[] = {
      {"ChoiceControl", 9, {" Flat ", " Pipe ", " Ball ", "Fit"}, 8 * 5 + 64},
      // The descriptor still holds the choice's items; only a choice takes them.
      {"FloatControl", 3, {}, 8 * 12 + 64},
      {"BoolControl", 8, {}, 8 * 7 + 64},
  };
  for (std::size_t i = 0; i < p.controls.size(); ++i) {
    SCOPED_TRACE(expected[i].typeName);
    const ControlState& c = p.controls[i];
    EXPECT_EQ(c.typeName, expected[i].typeName);
    EXPECT_EQ(c.typeCode, expected[i].typeCode);
    EXPECT_EQ(c.items, expected[i].items);
    EXPECT_EQ(c.x, 0);
    // Rows are 24 apart in the order of adding: 0, 24, 48.
    EXPECT_EQ(c.y, 24 * static_cast<int32_t>(i));
    EXPECT_EQ(c.width, expected[i].width);
    // runPanel never calls draw, so this is the mode a control has without it.
    EXPECT_EQ(c.drawMode, 1);
    EXPECT_EQ(c.hasHandler, i == 0);
  }
  EXPECT_EQ(p.find("Mode:"), &p.controls[0]);
  EXPECT_EQ(p.find("NotBack"), &p.controls[2]);
  EXPECT_EQ(p.find("Axis"), nullptr);
}

TEST(PanelService, GetAndSetUseTheTagsAndLeaveTheTypeCode) {
  Scene scene;
  Host host(scene);
  Relay relay;
  relay.run(host, [](GlobalLookup lookup, MeshEditBegin) {
    auto* service = static_cast<PanelService*>(lookup("LWPanelServices", 0));
    ASSERT_NE(service, nullptr);
    PanelHandle panel = service->create("Veskel", service);
    ControlDescriptor descriptor{.type = 4, .items = nullptr, .third = 0};
    // Puts ZoomPolygon in the second row, where it would get x 0, y 24 and width 160. The values
    // set below all differ from these, so a set that did nothing would show.
    service->addControl(panel, "FloatControl", &descriptor, "  Thickness:");
    PanelControl* zoom = service->addControl(panel, "FloatControl", &descriptor, "ZoomPolygon:");
    ASSERT_NE(zoom, nullptr);
    ControlValue v{};
    v.type = 2;
    v.intValue = 300;
    // Tags 0, 1 and 2 are x, y and width. All three are set before any is read back, which shows
    // that they do not share storage.
    zoom->set(zoom, 0, &v);
    v.intValue = 7;
    zoom->set(zoom, 1, &v);
    v.intValue = 50;
    zoom->set(zoom, 2, &v);
    zoom->draw(zoom, 2);

    ControlValue out{};
    out.type = 2;
    zoom->get(zoom, 0, &out);
    EXPECT_EQ(out.intValue, 300);
    zoom->get(zoom, 1, &out);
    EXPECT_EQ(out.intValue, 7);
    zoom->get(zoom, 2, &out);
    EXPECT_EQ(out.intValue, 50);

    // A floating value read through a record whose code says integer: the value lands in the
    // double, and the code stays what the caller wrote.
    ControlValue number{};
    number.type = 3;
    number.floatValue = 0.125;
    zoom->set(zoom, 4, &number);
    ControlValue read{};
    read.type = 2;
    zoom->get(zoom, 4, &read);
    EXPECT_EQ(read.type, 2);
    EXPECT_EQ(read.floatValue, 0.125);

    ControlValue handler{};
    handler.type = 2;
    handler.handler = [](PanelControl*, void*) {};
    zoom->set(zoom, 14, &handler);
    ControlValue back{};
    back.type = 2;
    zoom->get(zoom, 14, &back);
    EXPECT_EQ(back.handler, handler.handler);
    EXPECT_EQ(back.type, 2);
    // Opening takes the snapshot that the checks after the run read, as the controls themselves
    // are gone by then.
    service->open(panel, 7);
    service->destroy(panel);
  });
  const ControlState* zoom = host.panelSnapshots().front().find("ZoomPolygon");
  ASSERT_NE(zoom, nullptr);
  EXPECT_EQ(zoom->x, 300);
  EXPECT_EQ(zoom->y, 7);
  EXPECT_EQ(zoom->width, 50);
  EXPECT_EQ(zoom->drawMode, 2);
  EXPECT_EQ(zoom->floatValue, 0.125);
  EXPECT_TRUE(zoom->hasHandler);
  // The whole log in order, so any service call added to the body needs an entry here. addControl
  // logs the label as given, the other calls log it trimmed and without its colon, and set and get
  // log the tag but not the value.
  const std::vector<Call> expected = {
      {"lookup", "LWPanelServices"},
      {"panelCreate", "Veskel"},
      {"addControl", "FloatControl,  Thickness:"},
      {"addControl", "FloatControl,ZoomPolygon:"},
      {"set", "ZoomPolygon,0"},
      {"set", "ZoomPolygon,1"},
      {"set", "ZoomPolygon,2"},
      {"draw", "ZoomPolygon,2"},
      {"get", "ZoomPolygon,0"},
      {"get", "ZoomPolygon,1"},
      {"get", "ZoomPolygon,2"},
      {"set", "ZoomPolygon,4"},
      {"get", "ZoomPolygon,4"},
      {"set", "ZoomPolygon,14"},
      {"get", "ZoomPolygon,14"},
      {"open", "7"},
      {"panelDestroy", ""},
  };
  EXPECT_EQ(host.calls(), expected);
}

TEST(PanelService, FaultsAndUnknownTypesGiveNull) {
  {
    Scene scene;
    Host host(scene);
    host.faults.panelCreateNull = true;
    const Session s = runPanel(host);
    EXPECT_EQ(s.panel, nullptr);
    EXPECT_TRUE(host.callsNamed("addControl").empty());
  }
  {
    Scene scene;
    Host host(scene);
    // Counted from one: the third control, NotBack, fails. The failed call is still logged, and
    // runPanel destroys the panel without opening it, hence the -1.
    host.faults.failAddControlAt = 3;
    const Session s = runPanel(host);
    EXPECT_NE(s.mode, nullptr);
    EXPECT_EQ(s.openResult, -1);
    EXPECT_EQ(host.callsNamed("addControl").size(), 3u);
  }
  {
    Scene scene;
    Host host(scene);
    Relay relay;
    relay.run(host, [](GlobalLookup lookup, MeshEditBegin) {
      auto* service = static_cast<PanelService*>(lookup("LWPanelServices", 0));
      ASSERT_NE(service, nullptr);
      PanelHandle panel = service->create("Veskel", service);
      ControlDescriptor descriptor{.type = 1, .items = nullptr, .third = 0};
      EXPECT_EQ(service->addControl(panel, "SliderControl", &descriptor, "Size"), nullptr);
      service->destroy(panel);
    });
  }
}

}  // namespace
}  // namespace modeler::testing
