#include "support/veskel_module.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace veskel::testing {

std::unique_ptr<modeler::Module> loadModule() {
  std::string error;
  std::unique_ptr<modeler::Module> module = modeler::Module::load(VESKEL_MODULE_PATH, error);
  EXPECT_NE(module, nullptr) << error;
  return module;
}

TwoLayers::TwoLayers()
    : foreground(scene.addLayer(modeler::Side::Foreground)),
      background(scene.addLayer(modeler::Side::Background)) {}

PointHandle TwoLayers::fgPoint(modeler::Position p, bool selected) {
  return scene.addPoint(foreground, p, selected);
}

PointHandle TwoLayers::bgPoint(modeler::Position p) { return scene.addPoint(background, p); }

PolygonHandle TwoLayers::bgPolygon(const std::vector<modeler::Position>& corners) {
  std::vector<PointHandle> points;
  for (const modeler::Position& c : corners) points.push_back(bgPoint(c));
  return scene.addPolygon(background, points);
}

PolygonHandle TwoLayers::fgPolygon(const std::vector<PointHandle>& points) {
  return scene.addPolygon(foreground, points);
}

std::string monitorTrace(const modeler::Host& host, int afterDones) {
  using modeler::MonitorEvent;
  std::ostringstream out;
  int dones = 0;
  for (const MonitorEvent& e : host.monitorEvents()) {
    const bool shown = dones >= afterDones;
    switch (e.kind) {
      case MonitorEvent::Kind::Init:
        if (shown) out << "I" << e.value << " ";
        break;
      case MonitorEvent::Kind::Step:
        if (shown) out << (e.value == 1 ? "S " : "S? ");
        break;
      case MonitorEvent::Kind::Done:
        if (shown) out << "D ";
        ++dones;
        break;
      default:
        break;
    }
  }
  std::string s = out.str();
  if (!s.empty()) s.pop_back();
  return s;
}

std::vector<std::string> opsNamed(const std::vector<modeler::Call>& calls,
                                  const std::vector<std::string>& names) {
  std::vector<std::string> ops;
  for (const modeler::Call& call : calls) {
    if (std::find(names.begin(), names.end(), call.op) != names.end()) ops.push_back(call.op);
  }
  return ops;
}

}  // namespace veskel::testing
