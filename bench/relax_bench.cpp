// The relaxation passes on a 1000 x 1000 grid of points (quads between them): force
// propagation from one moved corner (ForceMove 0.5), and over-move limiting of one spike among
// evenly moved points (OverMove 1). Sweeps are counted from the monitor's inits (over-move
// limiting starts one per sweep); force propagation reports its deepest ring instead.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

#include "bench_scenes.h"
#include "projection/point_projection.h"
#include "relax/force_propagation.h"
#include "relax/over_move.h"

namespace veskel::bench {
namespace {

constexpr int kGrid = 1000;

struct CountingMonitor {
  int64_t inits = 0;
  int64_t steps = 0;
  ProgressMonitor table{this, &CountingMonitor::init, &CountingMonitor::step,
                        &CountingMonitor::done};
  static void init(void* data, int32_t) { ++static_cast<CountingMonitor*>(data)->inits; }
  static int32_t step(void* data, int32_t) {
    ++static_cast<CountingMonitor*>(data)->steps;
    return 0;
  }
  static void done(void*) {}
};

// Points on the unit square at z = -1, except the spike's, which starts 50 lower; the
// background is a plane at z = 1 (over-move) or one small triangle under the corner (force).
modeler::Scene gridScene(bool spike) {
  modeler::Scene scene;
  const std::size_t fg = scene.addLayer(modeler::Side::Foreground);
  const std::size_t bg = scene.addLayer(modeler::Side::Background);
  std::vector<PointHandle> h;
  h.reserve(std::size_t(kGrid) * kGrid);
  for (int j = 0; j < kGrid; ++j) {
    for (int i = 0; i < kGrid; ++i) {
      const bool low = spike && i == kGrid / 2 && j == kGrid / 2;
      h.push_back(
          scene.addPoint(fg, {double(i) / kGrid, double(j) / kGrid, low ? -51.0 : -1.0}, true));
    }
  }
  for (int j = 0; j + 1 < kGrid; ++j) {
    for (int i = 0; i + 1 < kGrid; ++i) {
      const auto at = [&](int a, int b) { return h[std::size_t(b) * kGrid + a]; };
      scene.addPolygon(fg, {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)});
    }
  }
  const auto corner = [&](double x, double y, double z) { return scene.addPoint(bg, {x, y, z}); };
  if (spike) {
    scene.addPolygon(bg, {corner(-1, -1, 1), corner(2, -1, 1), corner(2, 2, 1), corner(-1, 2, 1)});
  } else {
    scene.addPolygon(
        bg, {corner(-0.0001, -0.0001, 1), corner(0.0002, -0.0001, 1), corner(-0.0001, 0.0002, 1)});
  }
  return scene;
}

void relaxPass(benchmark::State& state) {
  const bool overMove = state.range(0) == 1;
  const modeler::Scene scene = gridScene(overMove);
  FitSettings settings = settingsOf(BenchMode::FlatZ);
  if (overMove) {
    settings.overMove = 1.0;
  } else {
    settings.forceMove = 0.5;
  }
  CountingMonitor monitor;
  int32_t deepest = 0;
  std::size_t moved = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto lists = std::make_unique<WorkLists>();
    lists->anchorsKept = true;  // the passes read them
    captureLists(scene, settings, *lists);
    projectAllPoints(settings, *lists, /*useIndex=*/true);
    const int32_t total = int32_t(lists->pointStore.size());
    int32_t unmoved = 0;
    for (const FitPoint& p : lists->pointStore) unmoved += p.moved == 0 ? 1 : 0;
    monitor = CountingMonitor{};
    monitor.table.data = &monitor;
    const ScanData scan{/*meshEdit=*/nullptr, /*monitor=*/&monitor.table};
    state.ResumeTiming();
    if (overMove) {
      limitOverMove(*lists, scan, total, settings.overMove);
    } else {
      propagateForce(*lists, scan, unmoved, settings);
    }
    state.PauseTiming();
    deepest = 0;
    moved = 0;
    for (const FitPoint& p : lists->pointStore) {
      deepest = std::max(deepest, p.level);
      moved += p.target == p.initial ? 0 : 1;
    }
    lists.reset();
    state.ResumeTiming();
  }
  state.counters["P"] = double(kGrid) * kGrid;
  state.counters["monitor_inits"] = double(monitor.inits);
  state.counters["monitor_steps"] = double(monitor.steps);
  state.counters["deepest_level"] = double(deepest);
  state.counters["displaced"] = double(moved);
}

int registerAll() {
  benchmark::RegisterBenchmark("relax_force", relaxPass)
      ->Arg(0)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("relax_overmove", relaxPass)
      ->Arg(1)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  return 0;
}

const int registered = registerAll();

}  // namespace
}  // namespace veskel::bench
