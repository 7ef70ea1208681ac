// Scenes the benchmarks generate in memory (none is committed): a jittered grid of points over
// a bumpy height field (Flat Z), a bumpy cylinder inside a shell of points (Pipe Z), and a bumpy
// sphere inside a shell of points (Ball, Fit). Foreground points carry the quads of their grid,
// so Fit has its guide polygons.
#pragma once

#include <cstddef>
#include <string>

#include "capture/work_lists.h"
#include "modeler/scene.h"
#include "settings/fit_settings.h"

namespace veskel::bench {

enum class BenchMode { FlatZ, Pipe, Ball, FitMagnet };

const char* modeName(BenchMode mode);

// The settings of a mode's run: Flat Z, Pipe Z, Ball, or Fit with Magnet 0.5, direction '+'.
FitSettings settingsOf(BenchMode mode);

// A scene with about `points` selected foreground points and `triangles` background triangles.
modeler::Scene makeScene(BenchMode mode, std::size_t points, std::size_t triangles);

// The work lists a run captures from the scene (triangles, guide polygons with the host's
// normals negated, one record per selected point), for the benchmarks of the search alone.
// With `stride` above 1 only every stride-th selected point gets a record.
void captureLists(const modeler::Scene& scene,
                  const FitSettings& settings,
                  WorkLists& lists,
                  std::size_t stride = 1);

// Resident set size and its peak since the last resetPeak, in bytes (Linux /proc).
std::size_t residentBytes();
std::size_t peakResidentBytes();
void resetPeak();

}  // namespace veskel::bench
