// Settings whose force distance overflows: the pass must end and give finite positions.
#include <gtest/gtest.h>

#include <cmath>

#include "support/veskel_module.h"

namespace veskel::testing {
namespace {

// A strip of quads along x; only the first column lies over the background.
TEST(ForceOverflow, ANonFiniteForceDistanceMovesNothing) {
  const struct {
    const char* name;
    double forceMove, forcePlus, fallOff;
  } cases[] = {
      {"0 times an infinite fall-off", 1, 0, 1e200},
      {"infinite ring part", 0, 1e300, 1e300},
      {"overflowing product", 1e308, 1e308, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto module = loadModule();
    TwoLayers s;
    s.bgPolygon({{-0.5, -0.5, 5}, {0.5, -0.5, 5}, {0.5, 1.5, 5}, {-0.5, 1.5, 5}});
    std::vector<PointHandle> p;
    for (int i = 0; i < 6; ++i) {
      p.push_back(s.fgPoint({double(i), 0, 0}));
      p.push_back(s.fgPoint({double(i), 1, 0}));
    }
    for (int i = 0; i + 1 < 6; ++i) {
      s.fgPolygon({p[2 * i], p[2 * i + 2], p[2 * i + 3], p[2 * i + 1]});
    }
    modeler::Host host(s.scene);
    host.panel.setNumber("ForceMove", c.forceMove)
        .setNumber("ForcePlus", c.forcePlus)
        .setNumber("FallOff", c.fallOff);
    ASSERT_EQ(host.activate(*module), 0);
    EXPECT_EQ(s.scene.position(p[0])[2], 5.0);
    for (PointHandle h : p) {
      const modeler::Position q = s.scene.position(h);
      EXPECT_TRUE(std::isfinite(q[0]) && std::isfinite(q[1]) && std::isfinite(q[2]));
    }
  }
}

}  // namespace
}  // namespace veskel::testing
