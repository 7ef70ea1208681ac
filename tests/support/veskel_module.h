// Loading the built VESKEL.p and building small scenes for tests that go through the host.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "modeler/host.h"
#include "modeler/module.h"
#include "modeler/scene.h"

namespace veskel::testing {

// A freshly loaded module (its settings at their defaults); fails the test when it cannot load.
std::unique_ptr<modeler::Module> loadModule();

// A foreground and a background layer.
struct TwoLayers {
  modeler::Scene scene;
  std::size_t foreground;
  std::size_t background;
  TwoLayers();
  PointHandle fgPoint(modeler::Position p, bool selected = true);
  PointHandle bgPoint(modeler::Position p);
  // A background polygon through new points at these positions.
  PolygonHandle bgPolygon(const std::vector<modeler::Position>& corners);
  PolygonHandle fgPolygon(const std::vector<PointHandle>& points);
};

// The monitor's life as text: "I3" init with 3, "S" a step of 1 ("S?" another increment), "D"
// done; Create and Destroy left out. Everything up to the `afterDones`-th done is left out too.
std::string monitorTrace(const modeler::Host& host, int afterDones = 0);

// The operations of a call log, in order, keeping only those named.
std::vector<std::string> opsNamed(const std::vector<modeler::Call>& calls,
                                  const std::vector<std::string>& names);

}  // namespace veskel::testing
