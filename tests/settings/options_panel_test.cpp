// The options panel through the real module and the scripted panel of the headless host.
#include <gtest/gtest.h>

#include "support/veskel_module.h"

namespace veskel::testing {
namespace {

using modeler::ControlState;
using modeler::Host;
using modeler::PanelSnapshot;

// The two drawMode values that the ghosting tests compare.
constexpr int32_t kNormal = 1;
constexpr int32_t kGhosted = 2;

// One activation with a scene and a host of its own, so settings that carry over to another
// activation can only come from the module. layers must stay declared before host, because members
// are initialised in declaration order and host takes layers.scene. The background triangle at z 5
// covers the point at z 2, so a run has something to project onto, and a z that is still 2 shows
// that the point was not moved.
struct Activation {
  TwoLayers layers;
  Host host{layers.scene};
  Activation() {
    layers.bgPolygon({{-1, -1, 5}, {3, -1, 5}, {-1, 3, 5}});
    point = layers.fgPoint({0, 0, 2});
  }
  PointHandle point;
  // The first snapshot shows the panel before the script acts on it, the last one after the
  // script's choices and their handlers. A panel must have been shown before either is read, since
  // front and back of an empty vector are undefined.
  const PanelSnapshot& opened() const { return host.panelSnapshots().front(); }
  const PanelSnapshot& last() const { return host.panelSnapshots().back(); }
};

// Looks a control up by its plain name, without the padding and colon of the full label. A missing
// control is reported as a failure but still yields a usable reference; kMissing is static so that
// it outlives the call.
const ControlState& control(const PanelSnapshot& panel, const char* label) {
  const ControlState* c = panel.find(label);
  EXPECT_NE(c, nullptr) << label;
  static const ControlState kMissing;
  return c != nullptr ? *c : kMissing;
}

// Pins order, type names, codes and labels down to the leading spaces. FloatControl occurs with
// code 3 and with code 4, so the type name alone would not tell those controls apart.
TEST(OptionsPanel, ControlsInOrderWithExactLabelsAndCodes) {
  auto module = loadModule();
  Activation a;
  a.host.panel.cancel();
  ASSERT_EQ(a.host.activate(*module), 0);
  const PanelSnapshot& panel = a.opened();
  EXPECT_EQ(panel.title, "Veskel");
  const struct {
    const char* typeName;
    int32_t code;
    const char* label;
    std::vector<std::string> items;
  } expected[] = {
      {"ChoiceControl", 9, "Mode:", {" Flat ", " Pipe ", " Ball ", "Fit"}},
      {"FloatControl", 3, "     Magnet:", {}},
      {"ChoiceControl", 9, "       Axis:", {" Z ", " Y ", " X "}},
      {"FloatControl", 4, "    CenterX:", {}},
      {"FloatControl", 4, "    CenterY:", {}},
      {"FloatControl", 4, "    CenterZ:", {}},
      {"ChoiceControl", 9, "  Direction:", {" + ", " - "}},
      {"FloatControl", 4, "  Thickness:", {}},
      {"BoolControl", 8, "NotBack", {}},
      {"FloatControl", 4, "ZoomPolygon:", {}},
      {"BoolControl", 8, "ForeGround", {}},
      {"FloatControl", 3, "   OverMove:", {}},
      {"FloatControl", 3, "  ForceMove:", {}},
      {"FloatControl", 3, "       ForcePlus:", {}},
      {"FloatControl", 3, " FallOff:", {}},
  };
  // Asserted, because the loop below indexes panel.controls by the expected count.
  ASSERT_EQ(panel.controls.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(expected[i].label);
    EXPECT_EQ(panel.controls[i].typeName, expected[i].typeName);
    EXPECT_EQ(panel.controls[i].typeCode, expected[i].code);
    EXPECT_EQ(panel.controls[i].label, expected[i].label);
    // An empty list in the table means that the items are not compared.
    if (!expected[i].items.empty()) {
      EXPECT_EQ(panel.controls[i].items, expected[i].items);
    }
  }
  // Mode and Axis need handlers because their choices decide which other controls are ghosted.
  EXPECT_TRUE(control(panel, "Mode").hasHandler);
  EXPECT_TRUE(control(panel, "Axis").hasHandler);
}

TEST(OptionsPanel, FreshModuleOpensWithDefaults) {
  auto module = loadModule();
  Activation a;
  a.host.panel.cancel();
  ASSERT_EQ(a.host.activate(*module), 0);
  const PanelSnapshot& p = a.opened();
  EXPECT_EQ(control(p, "Mode").intValue, 0);
  EXPECT_EQ(control(p, "Axis").intValue, 0);
  EXPECT_EQ(control(p, "Direction").intValue, 0);
  EXPECT_EQ(control(p, "NotBack").intValue, 0);
  EXPECT_EQ(control(p, "ForeGround").intValue, 0);
  for (const char* label : {"Magnet", "CenterX", "CenterY", "CenterZ", "Thickness", "ZoomPolygon",
                            "OverMove", "ForceMove", "ForcePlus"}) {
    EXPECT_EQ(control(p, label).floatValue, 0.0) << label;
  }
  // With FallOff 1 the ForcePlus factor is the same in every ring, since any power of 1 is 1.
  EXPECT_EQ(control(p, "FallOff").floatValue, 1.0);
  EXPECT_EQ(control(p, "Axis").drawMode, kNormal);
  // The panel opens in Flat, which uses neither a centre nor a magnet, so these must be ghosted
  // before a handler has run.
  for (const char* label : {"CenterX", "CenterY", "CenterZ", "Magnet"}) {
    EXPECT_EQ(control(p, label).drawMode, kGhosted) << label;
  }
}

TEST(OptionsPanel, PairsShareARow) {
  auto module = loadModule();
  Activation a;
  a.host.panel.cancel();
  ASSERT_EQ(a.host.activate(*module), 0);
  const PanelSnapshot& p = a.opened();
  for (auto [left, right] :
       {std::pair{"Thickness", "NotBack"}, std::pair{"ZoomPolygon", "ForeGround"},
        std::pair{"ForcePlus", "FallOff"}}) {
    SCOPED_TRACE(right);
    // The right control starts exactly where the width of the left one ends, so the pair has no
    // gap and no overlap.
    EXPECT_EQ(control(p, right).x, control(p, left).x + control(p, left).width);
    EXPECT_EQ(control(p, right).y, control(p, left).y);
  }
}

// In Pipe the centre field along the chosen axis is ghosted, since a shift along the axis leaves
// the axis line where it is; with Axis Y only CenterX and CenterZ stay open. Ball needs all three
// fields but no axis, and Fit needs only the magnet.
TEST(OptionsPanel, GhostingFollowsModeAndAxis) {
  const struct {
    const char* mode;
    const char* axis;
    int32_t axisControl, centerX, centerY, centerZ, magnet;
  } cases[] = {
      {"Flat", "Z", kNormal, kGhosted, kGhosted, kGhosted, kGhosted},
      {"Flat", "X", kNormal, kGhosted, kGhosted, kGhosted, kGhosted},
      {"Pipe", "Z", kNormal, kNormal, kNormal, kGhosted, kGhosted},
      {"Pipe", "Y", kNormal, kNormal, kGhosted, kNormal, kGhosted},
      {"Pipe", "X", kNormal, kGhosted, kNormal, kNormal, kGhosted},
      {"Ball", "Z", kGhosted, kNormal, kNormal, kNormal, kGhosted},
      {"Fit", "Y", kGhosted, kGhosted, kGhosted, kGhosted, kNormal},
  };
  // One module can serve all cases because cancelling stores nothing, so each case opens from the
  // defaults again.
  auto module = loadModule();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.axis);
    // Axis first, then Mode, so the Mode handler decides the final state as a user's last click.
    Activation a;
    a.host.panel.chooseText("Axis", c.axis).chooseText("Mode", c.mode).cancel();
    ASSERT_EQ(a.host.activate(*module), 0);
    const PanelSnapshot& p = a.last();
    EXPECT_EQ(control(p, "Axis").drawMode, c.axisControl);
    EXPECT_EQ(control(p, "CenterX").drawMode, c.centerX);
    EXPECT_EQ(control(p, "CenterY").drawMode, c.centerY);
    EXPECT_EQ(control(p, "CenterZ").drawMode, c.centerZ);
    EXPECT_EQ(control(p, "Magnet").drawMode, c.magnet);
    for (const char* label : {"Mode", "Direction", "Thickness", "NotBack", "ZoomPolygon",
                              "ForeGround", "OverMove", "ForceMove", "ForcePlus", "FallOff"}) {
      EXPECT_EQ(control(p, label).drawMode, kNormal) << label;
    }
  }
}

TEST(OptionsPanel, AxisHandlerAloneAppliesItsRuleOutsideFlat) {
  auto module = loadModule();
  {
    // In Flat an Axis change changes nothing.
    Activation a;
    a.host.panel.chooseText("Axis", "Y").cancel();
    ASSERT_EQ(a.host.activate(*module), 0);
    for (const char* label : {"CenterX", "CenterY", "CenterZ"}) {
      EXPECT_EQ(control(a.last(), label).drawMode, kGhosted) << label;
    }
  }
  {
    // In Ball an Axis change that reaches the handler ghosts the centre field along that axis.
    Activation a;
    // Mode comes first here, unlike in the test above: Ball opens all three centre fields, then
    // the Axis handler ghosts CenterX, although the Axis control is itself ghosted in Ball.
    a.host.panel.chooseText("Mode", "Ball").chooseText("Axis", "X").cancel();
    ASSERT_EQ(a.host.activate(*module), 0);
    EXPECT_EQ(control(a.last(), "CenterX").drawMode, kGhosted);
    EXPECT_EQ(control(a.last(), "CenterY").drawMode, kNormal);
    EXPECT_EQ(control(a.last(), "CenterZ").drawMode, kNormal);
  }
}

// The Fit and Ball cases choose an axis although Axis is ghosted in those modes; it must come back
// all the same.
TEST(OptionsPanel, OkStoresEveryControlAndTheNextActivationLoadsThem) {
  const struct {
    const char* mode;
    const char* axis;
    int32_t modeItem, axisItem;
  } cases[] = {{"Fit", "Y", 3, 1}, {"Flat", "X", 0, 2}, {"Ball", "X", 2, 2}, {"Pipe", "Y", 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.axis);
    // A fresh module per case keeps values stored by the previous case from passing for this
    // one's.
    auto module = loadModule();
    Activation first;
    // The numbers all differ, so two swapped fields would show. They are also exact in binary, so
    // they compare equal even after a trip through a narrower floating-point type.
    first.host.panel.chooseText("Mode", c.mode)
        .chooseText("Axis", c.axis)
        .chooseText("Direction", "-")
        .setNumber("Thickness", 0.25)
        .tick("NotBack", true)
        .setNumber("CenterX", 1.5)
        .setNumber("CenterY", -2.5)
        .setNumber("CenterZ", 3.5)
        .setNumber("ZoomPolygon", -0.5)
        .tick("ForeGround", true)
        .setNumber("ForceMove", 0.75)
        .setNumber("ForcePlus", 0.125)
        .setNumber("FallOff", 0.5)
        .setNumber("OverMove", 2.0)
        .setNumber("Magnet", -1.25);
    first.host.activate(*module);

    Activation second;
    second.host.panel.cancel();
    ASSERT_EQ(second.host.activate(*module), 0);
    const PanelSnapshot& p = second.opened();
    // Choices come back as item positions counted from 0 in the panel's order, so Fit is 3 and Y
    // is 1.
    EXPECT_EQ(control(p, "Mode").intValue, c.modeItem);
    EXPECT_EQ(control(p, "Axis").intValue, c.axisItem);
    EXPECT_EQ(control(p, "Direction").intValue, 1);
    EXPECT_EQ(control(p, "Thickness").floatValue, 0.25);
    EXPECT_EQ(control(p, "NotBack").intValue, 1);
    EXPECT_EQ(control(p, "CenterX").floatValue, 1.5);
    EXPECT_EQ(control(p, "CenterY").floatValue, -2.5);
    EXPECT_EQ(control(p, "CenterZ").floatValue, 3.5);
    EXPECT_EQ(control(p, "ZoomPolygon").floatValue, -0.5);
    EXPECT_EQ(control(p, "ForeGround").intValue, 1);
    EXPECT_EQ(control(p, "ForceMove").floatValue, 0.75);
    EXPECT_EQ(control(p, "ForcePlus").floatValue, 0.125);
    EXPECT_EQ(control(p, "FallOff").floatValue, 0.5);
    EXPECT_EQ(control(p, "OverMove").floatValue, 2.0);
    EXPECT_EQ(control(p, "Magnet").floatValue, -1.25);
  }
}

// The first activation stores Thickness 1 and Ball. The cancelled one changes both and must leave
// no trace in the mesh or in the stored settings, which the third activation reads back.
TEST(OptionsPanel, CancelChangesNothingAndRunsNothing) {
  auto module = loadModule();
  Activation first;
  first.host.panel.setNumber("Thickness", 1.0).chooseText("Mode", "Ball");
  ASSERT_EQ(first.host.activate(*module), 0);

  Activation cancelled;
  cancelled.host.panel.setNumber("Thickness", 9.0).chooseText("Mode", "Pipe").cancel();
  ASSERT_EQ(cancelled.host.activate(*module), 0);
  // The host's calls are checked as well as the position, because an edit that was begun but
  // changed nothing would leave z at 2 and go unnoticed.
  EXPECT_TRUE(cancelled.host.callsNamed("meshEditBegin").empty());
  EXPECT_EQ(cancelled.layers.scene.position(cancelled.point)[2], 2.0);

  Activation after;
  after.host.panel.cancel();
  after.host.activate(*module);
  EXPECT_EQ(control(after.opened(), "Thickness").floatValue, 1.0);
  EXPECT_EQ(control(after.opened(), "Mode").intValue, 2);
}

TEST(OptionsPanel, AControlThatCannotBeMadeEndsTheActivation) {
  auto module = loadModule();
  Activation first;
  first.host.panel.setNumber("Thickness", 1.0);
  first.host.activate(*module);

  Activation failing;
  // The panel has 15 controls, so the failure hits the last one, when the other 14 have been made
  // and the panel has to be taken down again.
  failing.host.faults.failAddControlAt = 15;
  // The activation still returns 0; the failure reaches the user through the single alert checked
  // below.
  EXPECT_EQ(failing.host.activate(*module), 0);
  ASSERT_EQ(failing.host.messages().size(), 1u);
  EXPECT_EQ(failing.host.messages()[0],
            (modeler::Message{modeler::Message::Kind::Alert, "Couldn't open the panel !!", true}));
  EXPECT_TRUE(failing.host.callsNamed("meshEditBegin").empty());
  // Exactly one call: none would leave the half-built panel behind, and a second would destroy it
  // twice.
  EXPECT_EQ(failing.host.callsNamed("panelDestroy").size(), 1u);
  EXPECT_EQ(failing.layers.scene.position(failing.point)[2], 2.0);

  Activation after;
  after.host.panel.cancel();
  after.host.activate(*module);
  // The failed opening must not disturb the stored settings, so the first activation's value is
  // still there.
  EXPECT_EQ(control(after.opened(), "Thickness").floatValue, 1.0);
}

// Settings last as long as the loaded module: FallOff 0.25 is stored by the first activation but
// must be back at 1 after a reload.
TEST(OptionsPanel, AReloadedModuleStartsFromTheDefaults) {
  auto module = loadModule();
  Activation first;
  first.host.panel.setNumber("FallOff", 0.25);
  first.host.activate(*module);
  // Released before the next load; with the assignment alone, loadModule would run while the old
  // module was still held.
  module.reset();

  module = loadModule();
  Activation fresh;
  fresh.host.panel.cancel();
  fresh.host.activate(*module);
  EXPECT_EQ(control(fresh.opened(), "FallOff").floatValue, 1.0);
}

}  // namespace
}  // namespace veskel::testing
