#include "support/veskel_module.h"

#include <gtest/gtest.h>

#include <algorithm>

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

std::vector<std::string> opsNamed(const std::vector<modeler::Call>& calls,
                                  const std::vector<std::string>& names) {
  std::vector<std::string> ops;
  for (const modeler::Call& call : calls) {
    if (std::find(names.begin(), names.end(), call.op) != names.end()) ops.push_back(call.op);
  }
  return ops;
}

}  // namespace veskel::testing
