// One whole activation through the headless host (the scene already in memory, the index build
// included), per mode and size; the host's bare scans of the same scene; and the plain
// projection of the static library on the same scenes, measured on every k-th point where the
// whole would take too long.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_scenes.h"
#include "modeler/host.h"
#include "modeler/module.h"
#include "projection/point_projection.h"

namespace veskel::bench {
namespace {

std::unique_ptr<modeler::Module> loadModule(const char* path) {
  std::string error;
  auto m = modeler::Module::load(path, error);
  if (!m) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::abort();
  }
  return m;
}

modeler::Module& module() {
  static std::unique_ptr<modeler::Module> loaded = loadModule(VESKEL_MODULE_PATH);
  return *loaded;
}

// The module of the bare scans, set for the scans of `mode` (Fit also scans the foreground's
// polygons).
modeler::Module& bareScans(BenchMode mode) {
  static std::unique_ptr<modeler::Module> loaded = loadModule(VESKEL_BARE_SCANS_PATH);
  static const auto withGuides = [] {
    void* library = dlopen(VESKEL_BARE_SCANS_PATH, RTLD_NOW | RTLD_NOLOAD);
    void* symbol = library != nullptr ? dlsym(library, "bareScansWithGuides") : nullptr;
    if (symbol == nullptr) std::abort();
    dlclose(library);  // the module's own load keeps it open
    return reinterpret_cast<void (*)(int32_t)>(symbol);
  }();
  withGuides(mode == BenchMode::FitMagnet ? 1 : 0);
  return *loaded;
}

// The scene of the running benchmark; benchmarks of one size follow each other, so one is kept.
struct CachedScene {
  BenchMode mode{};
  std::size_t points = 0, triangles = 0;
  std::unique_ptr<modeler::Scene> scene;
  std::vector<modeler::Position> initial;
  std::size_t baseBytes = 0, sceneBytes = 0;
  std::size_t selected = 0, triangleCount = 0;
};

void buildScene(CachedScene& cache, BenchMode mode, std::size_t points, std::size_t triangles) {
  cache = CachedScene{};
  malloc_trim(0);
  cache.baseBytes = residentBytes();
  cache.scene = std::make_unique<modeler::Scene>(makeScene(mode, points, triangles));
  cache.sceneBytes = residentBytes() - cache.baseBytes;
  cache.mode = mode;
  cache.points = points;
  cache.triangles = triangles;
  const modeler::Scene& s = *cache.scene;
  // The benchmark's own copy of the positions, which restores them before each run, is no
  // part of an activation's memory: it joins the base that the peak is counted from.
  const std::size_t beforeCopy = residentBytes();
  cache.initial.reserve(s.pointCount());
  for (std::size_t i = 0; i < s.pointCount(); ++i) {
    cache.initial.push_back(
        {s.pointAt(i).position[0], s.pointAt(i).position[1], s.pointAt(i).position[2]});
    cache.selected += (s.pointAt(i).flags & 1) != 0 ? 1 : 0;
  }
  cache.baseBytes += residentBytes() - beforeCopy;
  for (const modeler::Layer& layer : s.layers()) {
    if (layer.side != modeler::Side::Background) continue;
    for (std::size_t p : layer.polygons) cache.triangleCount += s.polygonAt(p).points.size() - 2;
  }
}

CachedScene& sceneFor(BenchMode mode, std::size_t points, std::size_t triangles) {
  static CachedScene cache;
  if (!cache.scene || cache.mode != mode || cache.points != points ||
      cache.triangles != triangles) {
    buildScene(cache, mode, points, triangles);
  }
  return cache;
}

void restorePositions(CachedScene& c) {
  for (std::size_t i = 0; i < c.initial.size(); ++i) {
    c.scene->setPositionAt(i, {c.initial[i][0], c.initial[i][1], c.initial[i][2]});
  }
}

modeler::PanelScript scriptOf(BenchMode mode) {
  modeler::PanelScript script;
  const char* names[] = {"Flat", "Pipe", "Ball", "Fit"};
  script.chooseText("Mode", names[int(mode)]).chooseText("Axis", "Z").chooseText("Direction", "+");
  if (mode == BenchMode::FitMagnet) script.setNumber("Magnet", 0.5);
  return script;
}

// A host over the scene that runs the mode's panel script, quietly: no call log, no monitor.
std::unique_ptr<modeler::Host> benchHost(modeler::Scene& scene, BenchMode mode) {
  auto host = std::make_unique<modeler::Host>(scene);
  host->logCalls = false;
  host->monitorFrontEnd = modeler::MonitorFrontEnd::Silent;
  host->panel = scriptOf(mode);
  return host;
}

void setCounters(benchmark::State& state, const CachedScene& c) {
  state.counters["P"] = double(c.selected);
  state.counters["T"] = double(c.triangleCount);
  state.counters["scene_MB"] = double(c.sceneBytes) / 1e6;
}

void activation(benchmark::State& state) {
  const auto mode = BenchMode(state.range(0));
  CachedScene& c = sceneFor(mode, std::size_t(state.range(1)), std::size_t(state.range(2)));
  const std::unique_ptr<modeler::Host> hostOwner = benchHost(*c.scene, mode);
  modeler::Host& host = *hostOwner;
  std::size_t peak = 0;
  int64_t moved = 0;
  for (auto _ : state) {
    state.PauseTiming();
    restorePositions(c);
    resetPeak();
    state.ResumeTiming();
    benchmark::DoNotOptimize(host.activate(module()));
    state.PauseTiming();
    peak = std::max(peak, peakResidentBytes() - c.baseBytes);
    moved = host.movedPoints();
    state.ResumeTiming();
  }
  setCounters(state, c);
  state.counters["peak_MB"] = double(peak) / 1e6;
  state.counters["moved"] = double(moved);
  state.counters["points_per_s"] =
      benchmark::Counter(double(c.selected), benchmark::Counter::kIsIterationInvariantRate);
}

// The host's scans of a run of the mode alone, each callback doing nothing: the floor of an
// activation.
void bareScanTime(benchmark::State& state) {
  const auto mode = BenchMode(state.range(0));
  CachedScene& c = sceneFor(mode, std::size_t(state.range(1)), std::size_t(state.range(2)));
  const std::unique_ptr<modeler::Host> host = benchHost(*c.scene, mode);
  modeler::Module& bare = bareScans(mode);
  for (auto _ : state) {
    if (host->activate(bare) != 0) state.SkipWithError("the bare scans failed");
  }
  setCounters(state, c);
}

// The plain projection of every k-th point (k = range(3)); its time scales by k to all points,
// since each point's work is independent of the others.
void plainProjection(benchmark::State& state) {
  const auto mode = BenchMode(state.range(0));
  CachedScene& c = sceneFor(mode, std::size_t(state.range(1)), std::size_t(state.range(2)));
  const std::size_t stride = std::size_t(state.range(3));
  const FitSettings settings = settingsOf(mode);
  auto lists = std::make_unique<WorkLists>();
  captureLists(*c.scene, settings, *lists, stride);
  for (auto _ : state) {
    projectAllPoints(settings, *lists, /*useIndex=*/false);
  }
  setCounters(state, c);
  state.counters["stride"] = double(stride);
  state.counters["records"] = double(lists->pointStore.size());
}

// The four modes at one size, run in turn for several rounds: their ratios to Flat Z, taken
// minutes apart in the table, are here taken seconds apart, so that a slow spell of a shared
// machine moves both times of a ratio alike. Per mode, the median time and the median, lowest
// and highest of the rounds' ratios.
void alternated(benchmark::State& state) {
  const auto points = std::size_t(state.range(0)), triangles = std::size_t(state.range(1));
  const int rounds = int(state.range(2));
  constexpr int kModes = 4;
  std::vector<CachedScene> scenes(kModes);
  std::vector<std::unique_ptr<modeler::Host>> hosts;
  for (int m = 0; m < kModes; ++m) {
    buildScene(scenes[m], BenchMode(m), points, triangles);
    hosts.push_back(benchHost(*scenes[m].scene, BenchMode(m)));
  }
  std::vector<std::vector<double>> seconds(kModes), scans(kModes);
  const auto timed = [](modeler::Host& host, modeler::Module& m) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(host.activate(m));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  for (auto _ : state) {
    for (int r = 0; r < rounds; ++r) {
      for (int m = 0; m < kModes; ++m) {
        restorePositions(scenes[m]);
        // Each mode starts from the same allocator: with the free memory of the modes before it
        // given back, not whatever a larger or smaller run before it left.
        malloc_trim(0);
        seconds[m].push_back(timed(*hosts[m], module()));
        // The bare scans of the same scene right after, for the activation's ratio to them.
        scans[m].push_back(timed(*hosts[m], bareScans(BenchMode(m))));
      }
    }
  }
  const auto median = [](std::vector<double> x) {
    std::sort(x.begin(), x.end());
    const std::size_t n = x.size();
    return n % 2 == 1 ? x[n / 2] : 0.5 * (x[n / 2 - 1] + x[n / 2]);
  };
  for (int m = 0; m < kModes; ++m) {
    const std::string name = std::to_string(m);
    state.counters["ms" + name] = median(seconds[m]) * 1e3;
    state.counters["scans_ms" + name] = median(scans[m]) * 1e3;
    std::vector<double> overScans;
    for (std::size_t r = 0; r < seconds[m].size(); ++r) {
      overScans.push_back(seconds[m][r] / scans[m][r]);
    }
    state.counters["xscans" + name] = median(overScans);
    if (m == 0) continue;
    std::vector<double> ratios;
    for (std::size_t r = 0; r < seconds[m].size(); ++r) {
      ratios.push_back(seconds[m][r] / seconds[0][r]);
    }
    state.counters["ratio" + name] = median(ratios);
    state.counters["ratio" + name + "_lo"] = *std::min_element(ratios.begin(), ratios.end());
    state.counters["ratio" + name + "_hi"] = *std::max_element(ratios.begin(), ratios.end());
  }
  state.counters["rounds"] = double(seconds[0].size());
}

// P, T and the literal's stride for each size of the table.
struct Size {
  int64_t points, triangles, stride;
};
constexpr Size kSizes[] = {
    {10000, 20000, 1},     {10000, 200000, 10},     {10000, 2000000, 100},
    {100000, 20000, 10},   {100000, 200000, 100},   {100000, 2000000, 1000},
    {1000000, 20000, 100}, {1000000, 200000, 1000}, {1000000, 2000000, 10000},
};

int registerAll() {
  const char* only = std::getenv("VESKEL_BENCH_MODES");  // e.g. "0,2": Flat Z and Ball
  for (int mode = 0; mode < 4; ++mode) {
    if (only != nullptr && std::string(only).find(char('0' + mode)) == std::string::npos) continue;
    for (const Size& s : kSizes) {
      const int iterations = s.points * s.triangles >= int64_t(1e11) ? 3 : 5;
      benchmark::RegisterBenchmark("activation", activation)
          ->Args({mode, s.points, s.triangles})
          ->Iterations(iterations)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
      benchmark::RegisterBenchmark("scans", bareScanTime)
          ->Args({mode, s.points, s.triangles})
          ->Iterations(iterations)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
      benchmark::RegisterBenchmark("plain", plainProjection)
          ->Args({mode, s.points, s.triangles, s.stride})
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  }
  if (only == nullptr) {
    benchmark::RegisterBenchmark("alternated", alternated)
        ->Args({1000000, 2000000, 7})
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  return 0;
}

const int registered = registerAll();

}  // namespace
}  // namespace veskel::bench
