// The force pass that visits only the candidates that can change gives exactly what the plain
// sweeps give: every record's fields bit for bit, the same monitor calls, the same stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <numeric>
#include <random>

#include "relax/force_propagation.h"
#include "relax/relax_scene.h"
#include "support/plain_force.h"

namespace veskel {
namespace {

using relax_testing::FakeMonitor;
using relax_testing::RelaxScene;

bool sameBits(double a, double b) {
  return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}
bool sameBits(const Vec3& a, const Vec3& b) {
  return sameBits(a.x, b.x) && sameBits(a.y, b.y) && sameBits(a.z, b.z);
}

// A w x h grid of quads whose points are scanned in a shuffled order; some points are left
// unselected, some were moved by projection with distances from a small set (0 included).
struct RandomGrid {
  RelaxScene scene;
  FitSettings settings;

  explicit RandomGrid(uint32_t seed) {
    std::mt19937 rng(seed);
    auto pick = [&](std::initializer_list<double> values) {
      return *(values.begin() + rng() % values.size());
    };
    const int w = 2 + int(rng() % 9), h = 1 + int(rng() % 9);
    auto id = [&](int i, int j) { return 1 + j * (w + 1) + i; };
    for (int j = 0; j < h; ++j) {
      for (int i = 0; i < w; ++i) {
        if (rng() % 8 == 0) continue;  // holes
        scene.polygon({id(i, j), id(i + 1, j), id(i + 1, j + 1), id(i, j + 1)});
      }
    }
    std::vector<int> order((w + 1) * (h + 1));
    std::iota(order.begin(), order.end(), 1);
    std::shuffle(order.begin(), order.end(), rng);
    const int moved = 1 + int(rng() % 4);
    for (int k = 0; k < int(order.size()); ++k) {
      const int p = order[k];
      if (rng() % 10 == 0) continue;  // unselected: no record
      const Vec3 position{double((p - 1) % (w + 1)), double((p - 1) / (w + 1)), 0.25 * (p % 3)};
      if (int(rng() % order.size()) < moved * 2) {
        const double d = pick({2.0, -1.5, 0.5, 0.0, 3.0});
        // Fitting directions differ from point to point, so anchors carry information.
        const Vec3 direction{pick({0.0, 1.0, -0.5}), pick({1.0, 0.25}), pick({-2.0, -1.0, 0.5})};
        scene.movedPoint(
            p, position, d,
            Vec3{position.x + direction.x, position.y + direction.y, position.z + direction.z});
      } else {
        scene.point(p, position);
      }
    }
    settings.fitType = int32_t(rng() % 12);
    settings.direction = int32_t(rng() % 2);
    settings.center[0] = pick({0.0, 1.0, 2.5});
    settings.center[1] = pick({0.0, 1.0, -3.0});
    settings.center[2] = pick({0.0, 0.25, 5.0});
    settings.forceMove = pick({0.0, 1.0, 0.5, -0.25});
    settings.forcePlus = pick({0.0, 1.0, 0.75});
    if (settings.forceMove == 0.0 && settings.forcePlus == 0.0) settings.forceMove = 1.0;
    settings.fallOff = pick({1.0, 0.5, 0.0, 2.0, -0.5});
  }
};

TEST(ForcePassFastForm, MatchesThePlainSweepsBitForBit) {
  for (uint32_t seed = 1; seed <= 1500; ++seed) {
    RandomGrid plain(seed), fast(seed);
    FakeMonitor plainMonitor, fastMonitor;
    // Every third scene is stopped at some give-up.
    plainMonitor.stopAt = fastMonitor.stopAt = seed % 3 == 0 ? 1 + int(seed % 7) : 0;
    const ScanData plainScan{nullptr, &plainMonitor.table}, fastScan{nullptr, &fastMonitor.table};
    const bool plainStopped =
        propagateForceLiteral(plain.scene.lists, plainScan, 7, plain.settings);
    const bool fastStopped = propagateForce(fast.scene.lists, fastScan, 7, fast.settings);
    ASSERT_EQ(plainStopped, fastStopped) << "seed " << seed;
    ASSERT_EQ(plainMonitor.log, fastMonitor.log) << "seed " << seed;
    ASSERT_EQ(plain.scene.lists.pointStore.size(), fast.scene.lists.pointStore.size());
    for (std::size_t k = 0; k < plain.scene.lists.pointStore.size(); ++k) {
      const FitPoint* a = &plain.scene.lists.pointStore[k];
      const FitPoint* b = &fast.scene.lists.pointStore[k];
      ASSERT_EQ(a->moved, b->moved) << "seed " << seed;
      ASSERT_EQ(a->level, b->level) << "seed " << seed;
      ASSERT_TRUE(sameBits(a->moveDistance, b->moveDistance)) << "seed " << seed;
      ASSERT_TRUE(sameBits(a->target, b->target)) << "seed " << seed;
      ASSERT_TRUE(sameBits(plain.scene.lists.anchorStore[k], fast.scene.lists.anchorStore[k]))
          << "seed " << seed;
    }
  }
}

}  // namespace
}  // namespace veskel
