// Activation through the real module: result codes, and what is (not) called in each case.
#include <gtest/gtest.h>

#include "support/veskel_module.h"

namespace veskel::testing {
namespace {

using modeler::Call;
using modeler::Host;
using modeler::MonitorEvent;

// One background triangle under one selected foreground point: a run that moves a point.
struct SmallScene : TwoLayers {
  // The point's x and y, (0, 0), fall inside the triangle, so a run with untouched settings takes
  // it from z = 2 to the surface at z = 5.
  SmallScene() {
    bgPolygon({{-1, -1, 5}, {3, -1, 5}, {-1, 3, 5}});
    point = fgPoint({0, 0, 2});
  }
  PointHandle point;
};

bool called(const Host& host, const std::string& op) { return !host.callsNamed(op).empty(); }

// Result 1 answers a wrong version and 2 a missing monitor service. The other rows give 0 even
// where nothing moved, so the code alone can't tell a full run from an early end, and each row
// also states how far the activation got.
TEST(Activate, ResultCodesAndWhatRuns) {
  const struct {
    const char* name;
    int32_t version;
    bool cancel;
    void (*fault)(modeler::Faults&);
    int32_t result;
    bool panelShown;
    // True when the call was made, even if it gave null: "no mesh edit" expects true here although
    // no edit was opened. The monitor flag counts the same way, so "no monitor" expects true as
    // well.
    bool meshEditOpened;
    bool monitorCreated;
    bool pointMoved;
  } cases[] = {
      {"runs", 1, false, nullptr, 0, true, true, true, true},
      {"wrong version", 2, false, nullptr, 1, false, false, false, false},
      {"cancelled", 1, true, nullptr, 0, true, false, false, false},
      {"no monitor service", 1, false,
       [](modeler::Faults& f) { f.missingServices = {"LWM: Dynamic Monitor"}; }, 2, true, false,
       false, false},
      {"no mesh edit", 1, false, [](modeler::Faults& f) { f.meshEditBeginNull = true; }, 0, true,
       true, false, false},
      {"no monitor", 1, false, [](modeler::Faults& f) { f.monitorCreateNull = true; }, 0, true,
       true, true, true},
      {"no panel service", 1, false,
       [](modeler::Faults& f) { f.missingServices = {"LWPanelServices"}; }, 0, false, false, false,
       false},
      {"no message service", 1, false,
       [](modeler::Faults& f) { f.missingServices = {"Info Messages"}; }, 0, false, false, false,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Confirmed settings live on in a loaded module, so each case loads its own and starts from
    // the defaults.
    auto module = loadModule();
    SmallScene s;
    Host host(s.scene);
    if (c.fault != nullptr) c.fault(host.faults);
    if (c.cancel) host.panel.cancel();
    EXPECT_EQ(host.activate(*module, c.version), c.result);
    EXPECT_EQ(!host.panelSnapshots().empty(), c.panelShown);
    EXPECT_EQ(called(host, "meshEditBegin"), c.meshEditOpened);
    EXPECT_EQ(called(host, "monitorCreate"), c.monitorCreated);
    EXPECT_EQ(called(host, "movePoint"), c.pointMoved);
    EXPECT_EQ(s.scene.position(s.point)[2], c.pointMoved ? 5.0 : 2.0);
    // Every activation that opened a mesh edit closes it once, with (0, 0).
    const bool opened = c.meshEditOpened && std::string(c.name) != "no mesh edit";
    // The null edit is excluded by name because its begin call is recorded like the others, yet
    // there is nothing to finish.
    EXPECT_EQ(host.callsNamed("finish").size(), opened ? 1u : 0u);
    EXPECT_FALSE(host.meshEditOpen());
  }
}

// The filtered list is compared whole, so a second monitor or a second finish fails the test just
// as a wrong order does.
TEST(Activate, MonitorIsDestroyedBeforeTheEditIsFinished) {
  auto module = loadModule();
  SmallScene s;
  Host host(s.scene);
  ASSERT_EQ(host.activate(*module), 0);
  EXPECT_EQ(
      opsNamed(host.calls(), {"meshEditBegin", "monitorCreate", "monitorDestroy", "finish"}),
      (std::vector<std::string>{"meshEditBegin", "monitorCreate", "monitorDestroy", "finish"}));
  EXPECT_EQ(host.callsNamed("finish"), (std::vector<Call>{{"finish", "0,0"}}));
  ASSERT_FALSE(host.monitorEvents().empty());
  EXPECT_EQ(host.monitorEvents().front(), (MonitorEvent{MonitorEvent::Kind::Create, 0, "Veskel"}));
}

// A null monitor doesn't end the run: the point still reaches z = 5. The counts are skipped, and
// no destroy call is made for a monitor that was never obtained.
TEST(Activate, WithoutMonitorNoCountIsAsked) {
  auto module = loadModule();
  SmallScene s;
  Host host(s.scene);
  host.faults.monitorCreateNull = true;
  ASSERT_EQ(host.activate(*module), 0);
  EXPECT_FALSE(called(host, "countPoints"));
  EXPECT_FALSE(called(host, "countPolygons"));
  EXPECT_FALSE(called(host, "monitorDestroy"));
  EXPECT_EQ(s.scene.position(s.point)[2], 5.0);
}

// The panel is confirmed before the missing monitor service ends the first activation with 2, so
// the thickness must already be stored by then.
TEST(Activate, ConfirmedSettingsOutliveAnActivationThatReturnsTwo) {
  auto module = loadModule();
  SmallScene s;
  Host host(s.scene);
  host.faults.missingServices = {"LWM: Dynamic Monitor"};
  host.panel.setNumber("Thickness", 1.0);
  ASSERT_EQ(host.activate(*module), 2);

  // This host has no fault and no panel script. The 1.0 its panel opens with can only come from
  // the module, which both activations share.
  Host next(s.scene);
  ASSERT_EQ(next.activate(*module), 0);
  ASSERT_FALSE(next.panelSnapshots().empty());
  EXPECT_EQ(next.panelSnapshots().front().find("Thickness")->floatValue, 1.0);
  // Surface height less thickness: 5 - 1 = 4. The first activation moved nothing, so this comes
  // from the second alone.
  EXPECT_EQ(s.scene.position(s.point)[2], 4.0);
}

TEST(Activate, DescriptorAndStartup) {
  auto module = loadModule();
  const ModuleHeader& header = module->header();
  EXPECT_EQ(header.syncWord, 0x04121994);
  EXPECT_EQ(header.interfaceVersion, 2);
  EXPECT_EQ(header.machineCode, 0x300);
  EXPECT_STREQ(header.serverTable[0].className, "MeshDataEdit");
  EXPECT_STREQ(header.serverTable[0].serverName, "ZR_VESKEL");
  // One server is offered; the null entry after it ends the table.
  EXPECT_EQ(header.serverTable[1].className, nullptr);
  EXPECT_EQ(header.serverTable[1].serverName, nullptr);
  EXPECT_EQ(header.serverTable[1].activate, nullptr);
  EXPECT_EQ(module->startup(), 4);
  module->shutdown();
}

}  // namespace
}  // namespace veskel::testing
