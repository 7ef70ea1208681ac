/*
 * Builds the benchmarks' scenes from sizes, turns a scene into work lists, and reads the process's
 * memory use. makeScene shapes both layers with addGrid, directly or through addCubeSphere, using
 * a function that maps grid indices to positions. Sizes are rounded to whole grids, so the real
 * counts can differ a little from those asked for. captureLists then walks the finished scene
 * layer by layer, using the fit type that settingsOf sets for the same mode. The memory functions
 * share only the kernel's status text, and a peak is meaningful relative to the last reset.
 */
#include "bench_scenes.h"

#include <cmath>
#include <cstdint>
#include <fstream>
#include <random>
#include <vector>

#include "capture/target_capture.h"
#include "settings/fit_settings.h"

namespace veskel::bench {

namespace {

using modeler::Position;
using modeler::Scene;
using modeler::Side;

constexpr double kPi = 3.14159265358979323846;

// A grid of (nu + 1) x (nv + 1) points from `at`, with its nu x nv quads (wrapping in u when
// `closedU`, so the last column joins the first).
void addGrid(
    Scene& scene, std::size_t layer, int nu, int nv, bool closedU, bool selected, const auto& at) {
  // A closed grid stores no second copy of its seam: nu = 4 gives 4 columns, where an open grid
  // has 5. Both have nv + 1 rows.
  const int columns = closedU ? nu : nu + 1;
  std::vector<PointHandle> handles;
  handles.reserve(std::size_t(columns) * (nv + 1));
  for (int j = 0; j <= nv; ++j) {
    for (int i = 0; i < columns; ++i) handles.push_back(scene.addPoint(layer, at(i, j), selected));
  }
  // Handles lie row by row. The modulo acts only on a closed grid: with nu = 4, h(4, j) returns to
  // column 0. In an open grid i never exceeds nu, which is still a valid column.
  const auto h = [&](int i, int j) { return handles[std::size_t(j) * columns + (i % columns)]; };
  for (int j = 0; j < nv; ++j) {
    for (int i = 0; i < nu; ++i) {
      scene.addPolygon(layer, {h(i, j), h(i + 1, j), h(i + 1, j + 1), h(i, j + 1)});
    }
  }
}

// The six faces of a cube, each an n x n grid, pushed onto the sphere of radius r(direction).
void addCubeSphere(Scene& scene, std::size_t layer, int n, bool selected, const auto& radius) {
  // Face frames: normal, u axis, v axis (u x v = normal, so quads face outward).
  const double faces[6][3][3] = {
      {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
      {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
      {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
  };
  // Each face adds its own points, so points on the cube's edges are repeated by the neighbouring
  // faces rather than shared.
  for (const auto& f : faces) {
    addGrid(scene, layer, n, n, false, selected, [&](int i, int j) {
      // Steps of equal angle from -45 to 45 degrees, which keep the quads closer in size than
      // equal steps on the cube would. For n = 4, a takes -1, -0.414, 0, 0.414 and 1.
      const double a = std::tan((2.0 * i / n - 1.0) * kPi / 4);
      const double b = std::tan((2.0 * j / n - 1.0) * kPi / 4);
      double d[3];
      for (int k = 0; k < 3; ++k) d[k] = f[0][k] + a * f[1][k] + b * f[2][k];
      const double l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
      // The direction must have length 1 before radius sees it, as the result is also used as the
      // scale of the final position.
      for (double& x : d) x /= l;
      const double r = radius(d);
      return Position{r * d[0], r * d[1], r * d[2]};
    });
  }
}

}  // namespace

// The default case serves FitMagnet and ends the function with a return on every path.
const char* modeName(BenchMode mode) {
  switch (mode) {
    case BenchMode::FlatZ:
      return "Flat Z";
    case BenchMode::Pipe:
      return "Pipe";
    case BenchMode::Ball:
      return "Ball";
    default:
      return "Fit+Magnet";
  }
}

// The first argument of makeFitType equals the mode's position in BenchMode, 0 to 3; the second is
// 0 throughout. Only FitMagnet changes another setting.
FitSettings settingsOf(BenchMode mode) {
  FitSettings s;
  switch (mode) {
    case BenchMode::FlatZ:
      s.fitType = makeFitType(0, 0);
      break;
    case BenchMode::Pipe:
      s.fitType = makeFitType(1, 0);
      break;
    case BenchMode::Ball:
      s.fitType = makeFitType(2, 0);
      break;
    case BenchMode::FitMagnet:
      s.fitType = makeFitType(3, 0);
      s.magnet = 0.5;
      break;
  }
  return s;
}

Scene makeScene(BenchMode mode, std::size_t points, std::size_t triangles) {
  Scene scene;
  const std::size_t fg = scene.addLayer(Side::Foreground);
  const std::size_t bg = scene.addLayer(Side::Background);
  std::mt19937_64 random(12345);
  // The shift leaves 53 random bits, which the factor maps to [0, 1); the result lies in [-0.25,
  // 0.25). The fixed seed above makes a scene repeat exactly for the same arguments.
  const auto jitter = [&] { return (double(random() >> 11) * 0x1p-53 - 0.5) * 0.5; };

  if (mode == BenchMode::FlatZ) {
    // Height field over the unit square: two triangles per quad.
    const int n = int(std::lround(std::sqrt(double(triangles) / 2)));
    // Two triangles per quad give 2 * n * n in all: 20000 triangles make n = 100. Heights stay
    // within 0.13 of zero, so the points placed at z = -1 below are all under the surface.
    addGrid(scene, bg, n, n, false, false, [&](int i, int j) {
      const double x = double(i) / n, y = double(j) / n;
      return Position{x, y, 0.1 * std::sin(7 * x) * std::cos(5 * y) + 0.03 * std::sin(31 * x * y)};
    });
    // One less than the points per side, as addGrid counts quads: 10000 points give m = 99 and a
    // 100 x 100 grid. The half-cell offset and the jitter keep each point inside its own cell of
    // the unit square.
    const int m = int(std::lround(std::sqrt(double(points)))) - 1;
    addGrid(scene, fg, m, m, false, true, [&](int i, int j) {
      return Position{(i + 0.5 + jitter()) / (m + 1), (j + 0.5 + jitter()) / (m + 1), -1.0};
    });
  } else if (mode == BenchMode::Pipe) {
    // A bumpy cylinder of radius about 1 around the z axis, a shell of points at radius 2.
    const int nz = int(std::lround(std::sqrt(double(triangles) / (4 * kPi))));
    // Derived from the rounded nz to bring the total back near the request: 20000 triangles give
    // nz = 40 and nt = 250, so 2 * 40 * 250 = 20000.
    const int nt = int(std::lround(double(triangles) / (2 * nz)));
    addGrid(scene, bg, nt, nz, true, false, [&](int i, int j) {
      const double a = 2 * kPi * i / nt, z = 2.0 * j / nz - 1.0;
      const double r = 1.0 + 0.05 * std::sin(5 * a) * std::cos(4 * z);
      return Position{r * std::cos(a), r * std::sin(a), z};
    });
    // The closed grid has mt * (mz + 1) points: 10000 gives mz = 40 and mt = 244, so 10004. Their
    // z stays within 0.9 of zero, short of the cylinder's ends at -1 and 1.
    const int mz = int(std::lround(std::sqrt(double(points) / (2 * kPi))));
    const int mt = int(std::lround(double(points) / (mz + 1)));
    addGrid(scene, fg, mt, mz, true, true, [&](int i, int j) {
      const double a = 2 * kPi * (i + jitter()) / mt,
                   z = 1.8 * (j + 0.5 + jitter()) / (mz + 1) - 0.9;
      return Position{2 * std::cos(a), 2 * std::sin(a), z};
    });
  } else {
    // A bumpy sphere of radius about 1 inside a shell of points at radius 1.5.
    const int n = int(std::lround(std::sqrt(double(triangles) / 12)));
    // Six faces of n x n quads make 12 * n * n triangles: 20000 gives n = 41 and 20172. The radius
    // depends on direction alone, so repeated edge points coincide up to rounding.
    addCubeSphere(scene, bg, n, false, [](const double* d) {
      return 1.0 + 0.05 * std::sin(6 * d[0]) * std::cos(5 * d[1]) * std::sin(4 * d[2] + 1);
    });
    const int m = int(std::lround(std::sqrt(double(points) / 6)));
    addCubeSphere(scene, fg, m, true, [&](const double*) { return 1.5 + 0.01 * jitter(); });
  }
  return scene;
}

void captureLists(const Scene& scene,
                  const FitSettings& settings,
                  WorkLists& lists,
                  std::size_t stride) {
  // Counts selected points across all foreground layers, so the stride carries on from one layer
  // to the next.
  std::size_t selected = 0;
  for (const modeler::Layer& layer : scene.layers()) {
    if (layer.side != Side::Background) continue;
    for (std::size_t index : layer.polygons) {
      const modeler::Polygon polygon = scene.polygonAt(index);
      std::vector<Vec3> corners;
      for (PointHandle h : polygon.points) {
        const Position p = scene.position(h);
        corners.push_back({p[0], p[1], p[2]});
      }
      // Fan around corner 0: a quad gives (0, 1, 2) and (0, 2, 3). Writing k + 2 on the left
      // avoids unsigned wraparound for polygons with fewer than three corners.
      for (std::size_t k = 0; k + 2 < corners.size(); ++k) {
        addTargetTriangle(lists, settings.fitType, corners[0], corners[k + 1], corners[k + 2]);
      }
    }
  }
  for (const modeler::Layer& layer : scene.layers()) {
    if (layer.side != Side::Foreground) continue;
    for (std::size_t index : layer.polygons) {
      const modeler::Polygon polygon = scene.polygonAt(index);
      const std::vector<PointHandle> handles(polygon.points.begin(), polygon.points.end());
      GuidePolygon* g =
          appendGuidePolygon(lists, polygon.handle, handles.data(), int32_t(handles.size()));
      double n[3] = {0, 0, 0};
      // When no normal can be computed, the guide polygon keeps the normal it was appended with.
      if (modeler::newellNormal(scene, polygon, n)) {
        for (int k = 0; k < 3; ++k) g->normal[k] = -n[k];
      }
    }
  }
  for (const modeler::Layer& layer : scene.layers()) {
    if (layer.side != Side::Foreground) continue;
    for (std::size_t index : layer.points) {
      const PointInfo p = scene.pointAt(index);
      // The counter advances only for selected points, because the flag is tested first. A stride
      // of 10 takes selected points 0, 10, 20 and so on; the stride must be at least 1.
      if ((p.flags & 1) != 0 && selected++ % stride == 0) {
        addFitPoint(lists, p.handle, p.position[0], p.position[1], p.position[2]);
      }
    }
  }
}

namespace {

// Finds the line that starts with the name and a colon. stoull skips the blanks before the number
// and stops at the unit; the kernel reports kilobytes, hence the 1024. A field that isn't found
// gives 0.
std::size_t statusField(const char* name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string key = std::string(name) + ":";
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) == 0) return std::stoull(line.substr(key.size())) * 1024;
  }
  return 0;
}

}  // namespace

std::size_t residentBytes() { return statusField("VmRSS"); }
std::size_t peakResidentBytes() { return statusField("VmHWM"); }
// Writing 5 to clear_refs makes Linux set the peak back to the current resident size. The
// temporary stream is flushed and closed before the function returns.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace veskel::bench
