// Every point the projection moves lands on the background surface, on its own line of search,
// and no farther from where it started than the scene is large. Seeded scenes of ordinary
// geometry (tests/support/surface_scenes.h) in every mode, every axis, both directions, Fit with
// and without the magnet, Thickness 0 and no passes, through the index and the plain search.
//
// The bound. A moved point is made of doubles no larger than M, the largest coordinate in the
// scene (corners, points, centres): the turns into the point's frame and back, the corners
// turned into it, the hit position and the height each lose a few units in the last place of
// M, a few tens in all. A sound hit therefore lies within a small multiple of 2^-53 * M of its
// triangle; measured as a distance to the surface this does not grow as the triangle turns
// edge-on to the line (only the height along the line does). kUlps = 2^12 leaves two orders of
// magnitude over that, and the faults this test is for, misses of 1e-3 and flings of 1e15, are
// a billion times larger. The line of a turned frame is known only up to the rounding of its
// angles, about 2^-53 * M / |start - centre| radians, which the distance travelled multiplies:
// that term is added to the bound of the line checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "capture/target_capture.h"
#include "capture/work_lists.h"
#include "projection/frames.h"
#include "projection/point_projection.h"
#include "settings/fit_settings.h"
#include "support/random.h"
#include "support/surface_scenes.h"

namespace veskel {
namespace {

using test::Family;
using test::Random;
using test::SurfaceScene;
using test::scenes::component;
using test::scenes::componentOfAxis;

constexpr double kUlps = 0x1p12;
constexpr double kEps = 0x1p-53;

// ---- Distances, computed apart from the module ----

// Long double carries 64 bits, enough for a triangle that is not a sliver; the corners'
// differences are exact in it. A sliver's normal is the small difference of large products, so
// its distance is worked out again in 113 bits, where those products are exact.
template <typename T>
struct P3 {
  T x, y, z;
};

template <typename T>
P3<T> lift(Vec3 p) {
  return {T(p.x), T(p.y), T(p.z)};
}
template <typename T>
P3<T> operator-(P3<T> a, P3<T> b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
template <typename T>
T dot(P3<T> a, P3<T> b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
template <typename T>
P3<T> cross(P3<T> a, P3<T> b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

template <typename T>
T segmentDistance2(P3<T> p, P3<T> a, P3<T> b) {
  const P3<T> ab = b - a;
  const P3<T> ap = p - a;
  const T l = dot(ab, ab);
  T t = l == T(0) ? T(0) : dot(ap, ab) / l;
  t = t < T(0) ? T(0) : t > T(1) ? T(1) : t;
  const P3<T> d{ap.x - t * ab.x, ap.y - t * ab.y, ap.z - t * ab.z};
  return dot(d, d);
}

// Squared distance from p to the closed triangle abc; a triangle without a plane is its edges.
template <typename T>
T triangleDistance2(P3<T> p, P3<T> a, P3<T> b, P3<T> c, bool* sliver) {
  T best =
      std::min({segmentDistance2(p, a, b), segmentDistance2(p, b, c), segmentDistance2(p, c, a)});
  const P3<T> ab = b - a;
  const P3<T> ac = c - a;
  const P3<T> n = cross(ab, ac);
  const T nn = dot(n, n);
  if (sliver != nullptr) *sliver = nn <= T(0x1p-30) * dot(ab, ab) * dot(ac, ac);
  if (nn > T(0) && dot(cross(ab, p - a), n) >= T(0) && dot(cross(c - b, p - b), n) >= T(0) &&
      dot(cross(a - c, p - c), n) >= T(0)) {
    const T d = dot(p - a, n);
    best = std::min(best, d * d / nn);
  }
  return best;
}

struct Triangle {
  Vec3 c[3];
  Vec3 lo, hi;
};

double triangleDistance(Vec3 p, const Triangle& t) {
  bool sliver = false;
  const long double d2 =
      triangleDistance2(lift<long double>(p), lift<long double>(t.c[0]), lift<long double>(t.c[1]),
                        lift<long double>(t.c[2]), &sliver);
  if (!sliver) return double(std::sqrt(d2));
  const __float128 q2 =
      triangleDistance2(lift<__float128>(p), lift<__float128>(t.c[0]), lift<__float128>(t.c[1]),
                        lift<__float128>(t.c[2]), nullptr);
  return std::sqrt(double(q2));
}

double boxDistance2(Vec3 p, const Triangle& t) {
  double s = 0;
  for (int i = 0; i < 3; ++i) {
    const double v = component(p, i);
    const double d = std::max({component(t.lo, i) - v, v - component(t.hi, i), 0.0});
    s += d * d;
  }
  return s;
}

// The distance to the nearest triangle, and that triangle. The boxes only prune (with slack),
// so the answer is the exact minimum.
std::pair<double, std::size_t> surfaceDistance(Vec3 p, const std::vector<Triangle>& triangles) {
  std::vector<std::pair<double, std::size_t>> order;
  order.reserve(triangles.size());
  for (std::size_t i = 0; i < triangles.size(); ++i) {
    order.push_back({boxDistance2(p, triangles[i]), i});
  }
  std::sort(order.begin(), order.end());
  double best = std::numeric_limits<double>::infinity();
  std::size_t which = 0;
  for (const auto& [lower2, i] : order) {
    if (std::sqrt(lower2) * (1 - 1e-9) > best) break;
    const double d = triangleDistance(p, triangles[i]);
    if (d < best) {
      best = d;
      which = i;
    }
  }
  return {best, which};
}

// The triangle that gave a moved point its height: the first in list order that, alone, gives
// the plain search's answer. In model coordinates.
std::optional<Triangle> culprit(const FitSettings& settings,
                                const WorkLists& lists,
                                const FitPoint& p) {
  const int32_t direction = isFitMode(settings.fitType) ? 0 : settings.direction;
  const std::optional<FramedPoint> framed =
      makePointFrame(settings.fitType, direction, p.anchor, p.initial);
  if (!framed) return std::nullopt;
  const std::optional<double> best = searchSurfaceLiteral(settings, *framed, lists.triangles.head);
  if (!best) return std::nullopt;
  for (const TargetTriangle* t = lists.triangles.head; t != nullptr; t = t->next) {
    TargetTriangle alone = *t;
    alone.next = nullptr;
    const std::optional<double> h = searchSurfaceLiteral(settings, *framed, &alone);
    if (h && std::bit_cast<uint64_t>(*h) == std::bit_cast<uint64_t>(*best)) {
      Triangle m{};
      for (int i = 0; i < 3; ++i) m.c[i] = toModel(settings.fitType, {t->u[i], t->v[i], t->w[i]});
      return m;
    }
  }
  return std::nullopt;
}

// Distance from p to the line through a and b (a != b), in long double.
double lineDistance(Vec3 p, Vec3 a, Vec3 b) {
  const P3<long double> d = lift<long double>(b) - lift<long double>(a);
  const P3<long double> c = cross(lift<long double>(p) - lift<long double>(a), d);
  return double(std::sqrt(dot(c, c) / dot(d, d)));
}

double length(Vec3 a, Vec3 b) {
  const P3<long double> d = lift<long double>(a) - lift<long double>(b);
  return double(std::sqrt(dot(d, d)));
}

// ---- Runs ----

struct Setting {
  const char* mode;
  FitSettings settings;
};

std::vector<Setting> runsOf(const SurfaceScene& s) {
  std::vector<Setting> runs;
  for (int32_t direction : {0, 1}) {
    for (int32_t axis : {0, 1, 2}) {
      FitSettings f;
      f.fitType = makeFitType(int32_t(Mode::Flat), axis);
      f.direction = direction;
      runs.push_back({"Flat", f});
      f.fitType = makeFitType(int32_t(Mode::Pipe), axis);
      f.center[0] = s.centre.x;
      f.center[1] = s.centre.y;
      f.center[2] = s.centre.z;
      runs.push_back({"Pipe", f});
    }
    FitSettings ball;
    ball.fitType = makeFitType(int32_t(Mode::Ball), s.axis);
    ball.direction = direction;
    ball.center[0] = s.centre.x;
    ball.center[1] = s.centre.y;
    ball.center[2] = s.centre.z;
    runs.push_back({"Ball", ball});
    for (const double magnet : {0.0, 0.75}) {
      FitSettings fit;
      fit.fitType = makeFitType(int32_t(Mode::Fit), s.axis);
      fit.direction = direction;
      fit.magnet = magnet;
      runs.push_back({magnet == 0.0 ? "Fit" : "Fit+magnet", fit});
    }
  }
  return runs;
}

PointHandle handleOf(std::size_t i) {
  return reinterpret_cast<PointHandle>(static_cast<std::uintptr_t>(i + 1));
}

// The lists a run builds: the polygons fanned from their first corner, one guide polygon per
// point carrying its normal, one record per point.
void buildLists(const SurfaceScene& s, const FitSettings& settings, WorkLists& lists) {
  for (const auto& polygon : s.polygons) {
    for (std::size_t k = 0; k + 2 < polygon.size(); ++k) {
      addTargetTriangle(lists, settings.fitType, polygon[0], polygon[k + 1], polygon[k + 2]);
    }
  }
  for (std::size_t i = 0; i < s.points.size(); ++i) {
    const PointHandle h[3] = {handleOf(i), handleOf(i), handleOf(i)};
    GuidePolygon* g =
        appendGuidePolygon(lists, reinterpret_cast<PolygonHandle>(std::uintptr_t(i + 1)), h, 3);
    g->normal[0] = s.normals[i].x;
    g->normal[1] = s.normals[i].y;
    g->normal[2] = s.normals[i].z;
  }
  for (std::size_t i = 0; i < s.points.size(); ++i) {
    addFitPoint(lists, handleOf(i), s.points[i].x, s.points[i].y, s.points[i].z);
  }
}

std::vector<Triangle> trianglesOf(const SurfaceScene& s) {
  std::vector<Triangle> out;
  for (const auto& polygon : s.polygons) {
    for (std::size_t k = 0; k + 2 < polygon.size(); ++k) {
      Triangle t{{polygon[0], polygon[k + 1], polygon[k + 2]}, {}, {}};
      for (int i = 0; i < 3; ++i) {
        component(t.lo, i) =
            std::min({component(t.c[0], i), component(t.c[1], i), component(t.c[2], i)});
        component(t.hi, i) =
            std::max({component(t.c[0], i), component(t.c[1], i), component(t.c[2], i)});
      }
      out.push_back(t);
    }
  }
  return out;
}

// The scene's magnitude M (largest coordinate) and size (diagonal of the box around it all).
struct Extent {
  double magnitude = 0;
  double size = 0;
};

Extent extentOf(const SurfaceScene& s, const std::vector<Triangle>& triangles) {
  Vec3 lo{1e300, 1e300, 1e300}, hi{-1e300, -1e300, -1e300};
  const auto take = [&](Vec3 p) {
    for (int i = 0; i < 3; ++i) {
      component(lo, i) = std::min(component(lo, i), component(p, i));
      component(hi, i) = std::max(component(hi, i), component(p, i));
    }
  };
  for (const Triangle& t : triangles) {
    for (const Vec3& c : t.c) take(c);
  }
  for (const Vec3& p : s.points) take(p);
  take(s.centre);
  Extent e;
  for (int i = 0; i < 3; ++i) {
    e.magnitude = std::max({e.magnitude, std::fabs(component(lo, i)), std::fabs(component(hi, i))});
  }
  e.size = length(lo, hi);
  return e;
}

std::string show(Vec3 p) {
  std::ostringstream out;
  out.precision(17);
  out << "(" << p.x << ", " << p.y << ", " << p.z << ")";
  return out.str();
}

// What is wrong with one moved point, or an empty text.
std::string checkMoved(const FitSettings& settings,
                       const WorkLists& lists,
                       const FitPoint& p,
                       const std::vector<Triangle>& triangles,
                       double magnitude,
                       double size) {
  const double bound = kUlps * kEps * magnitude;
  const Vec3 start = p.initial;
  const Vec3 t = p.target;
  std::ostringstream why;
  why.precision(17);
  if (!std::isfinite(t.x) || !std::isfinite(t.y) || !std::isfinite(t.z)) {
    why << "target not finite; ";
  } else {
    const double travelled = length(t, start);
    if (!(travelled <= size)) why << "moved " << travelled << ", more than the scene size; ";
    const auto [distance, nearest] = surfaceDistance(t, triangles);
    (void)nearest;
    if (!(distance <= bound)) why << "off the surface by " << distance << "; ";
    const int mode = modeOf(settings.fitType);
    const int along = componentOfAxis(axisOf(settings.fitType));
    if (mode == int(Mode::Flat)) {
      for (int i = 0; i < 3; ++i) {
        if (i != along && std::bit_cast<uint64_t>(component(t, i)) !=
                              std::bit_cast<uint64_t>(component(start, i))) {
          why << "left its Flat line (component " << i << "); ";
        }
      }
    } else if (mode == int(Mode::Pipe)) {
      const Vec3 c{settings.center[0], settings.center[1], settings.center[2]};
      if (std::bit_cast<uint64_t>(component(t, along)) !=
          std::bit_cast<uint64_t>(component(start, along))) {
        why << "left the plane across the pipe axis; ";
      }
      // The foot of the start on the axis: the centre with the start's axis coordinate.
      Vec3 foot = c;
      component(foot, along) = component(start, along);
      const double reach = length(start, foot);
      if (reach > 0) {
        const double off = lineDistance(t, start, foot);
        if (!(off <= bound * (1 + travelled / reach))) {
          why << "off the perpendicular to the axis by " << off << "; ";
        }
      }
    } else {
      // Ball and Fit: on the line through the start and the frame's centre (the record's
      // anchor: the centre setting for Ball, the point's own centre for Fit).
      const double reach = length(start, p.anchor);
      if (reach > 0) {
        const double off = lineDistance(t, start, p.anchor);
        if (!(off <= bound * (1 + travelled / reach))) {
          why << "off the line through the centre by " << off << "; ";
        }
      }
    }
  }
  if (why.str().empty()) return {};
  std::ostringstream out;
  out.precision(17);
  out << why.str() << "start " << show(start) << ", target " << show(t) << ", centre "
      << show(p.anchor);
  if (const std::optional<Triangle> tri = culprit(settings, lists, p)) {
    out << "; hit triangle " << show(tri->c[0]) << ", " << show(tri->c[1]) << ", "
        << show(tri->c[2]) << " (distance to it " << triangleDistance(t, *tri) << ")";
  }
  return out.str();
}

// The scene's bound and size for a run's records (the Fit centres count toward M).
Extent extentOfRun(const SurfaceScene& s,
                   const std::vector<Triangle>& triangles,
                   const WorkLists& lists) {
  Extent e = extentOf(s, triangles);
  for (const FitPoint* p = lists.points.head; p != nullptr; p = p->next) {
    e.magnitude = std::max(
        {e.magnitude, std::fabs(p->anchor.x), std::fabs(p->anchor.y), std::fabs(p->anchor.z)});
  }
  return e;
}

// One point and one triangle each, as found on the scenes below: the point either stays, or it
// lands on the triangle on its own line.
TEST(OnSurface, SingleTriangleCases) {
  const struct {
    const char* name;
    int32_t fitType;
    int32_t direction;
    Vec3 centre;
    Vec3 point;
    Vec3 corners[3];
    bool stays;
  } cases[] = {
      {"Pipe Y '-': a cap containing the line, the point level with a corner",
       4,
       1,
       {-0.011246412245119464, 0.01889424173508926, -0.47071135585821045},
       {-0.055511461761267165, -0.3525948832520458, -0.47071135585821045},
       {{-0.6272642796250213, -0.3517282587562351, -0.5623625944015866},
        {0.4609098230220797, -0.3525948832520458, -0.5840716774195536},
        {0.4609098230220797, -0.3517282587562351, -0.5623625944015866}},
       true},
      {"Flat Y '+': a turned cylinder's wall, parallel to y up to rounding",
       1,
       0,
       {0, 0, 0},
       {-0.8228348322300476, -1.8558478594339163, 0.03960153209716455},
       {{-0.40211831587731767, -0.7720159239920903, 0.03960153209716455},
        {-0.8167474348762462, -0.8859158842807355, 0.43453092017326833},
        {-0.8228348322300476, -0.8292414607371708, 0.4403290949799902}},
       true},
      {"Ball '-': the line passes squarely through the triangle",
       6,
       1,
       {-0.7243050073630704, 0.9977001941686918, 1.488412392908157},
       {-0.9026598575000958, 1.0222844331118985, 1.477366259688241},
       {{-1.6139030369697474, 1.1461478499034952, 1.488412392908157},
        {-1.6003880439841096, 1.1438925964528135, 1.331799317999013},
        {-1.6003880439841098, 0.8515077918845705, 1.331799317999013}},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SurfaceScene s;
    s.polygons = {{c.corners[0], c.corners[1], c.corners[2]}};
    s.points = {c.point};
    s.normals = {{0, 0, -1}};
    s.centre = c.centre;
    FitSettings settings;
    settings.fitType = c.fitType;
    settings.direction = c.direction;
    settings.center[0] = c.centre.x;
    settings.center[1] = c.centre.y;
    settings.center[2] = c.centre.z;
    const std::vector<Triangle> triangles = trianglesOf(s);
    for (const bool useIndex : {false, true}) {
      SCOPED_TRACE(useIndex ? "index" : "plain search");
      WorkLists lists;
      buildLists(s, settings, lists);
      projectAllPoints(settings, lists, useIndex);
      const FitPoint& p = *lists.points.head;
      if (c.stays) {
        EXPECT_EQ(p.moved, 0) << "moved to " << show(p.target);
      } else {
        ASSERT_EQ(p.moved, 1);
        const Extent e = extentOfRun(s, triangles, lists);
        EXPECT_EQ(checkMoved(settings, lists, p, triangles, e.magnitude, e.size), "");
      }
    }
  }
}

struct Tally {
  int scenes = 0;
  int scenesFailing = 0;
  long moved = 0;
  long failing = 0;
};

constexpr int kScenesPerFamily = 30;

TEST(OnSurface, EveryMovedPointLiesOnTheSurfaceOnItsLine) {
  std::map<std::pair<std::string, std::string>, Tally> tallies;
  long failures = 0;
  long indexFailures = 0;
  int reported = 0;
  for (int f = 0; f < int(Family::Count); ++f) {
    for (int k = 0; k < kScenesPerFamily; ++k) {
      const uint64_t seed = uint64_t(f) * 1000 + uint64_t(k);
      Random r(seed * 0x9e3779b97f4a7c15ULL + 7);
      const SurfaceScene s = test::makeSurfaceScene(Family(f), r);
      const std::vector<Triangle> triangles = trianglesOf(s);
      std::map<std::string, bool> sceneFails;
      for (const Setting& run : runsOf(s)) {
        for (const bool useIndex : {false, true}) {
          WorkLists lists;
          buildLists(s, run.settings, lists);
          projectAllPoints(run.settings, lists, useIndex);
          const Extent e = extentOfRun(s, triangles, lists);
          Tally& tally = tallies[{s.family, run.mode}];
          std::size_t i = 0;
          for (const FitPoint* p = lists.points.head; p != nullptr; p = p->next, ++i) {
            if (p->moved != 1) continue;
            const std::string wrong =
                checkMoved(run.settings, lists, *p, triangles, e.magnitude, e.size);
            if (!useIndex) ++tally.moved;
            if (wrong.empty()) continue;
            if (useIndex) {
              ++indexFailures;
              continue;
            }
            ++tally.failing;
            ++failures;
            sceneFails[run.mode] = true;
            if (reported++ < 12) {
              ADD_FAILURE() << "seed " << seed << ", " << s.family << ", " << run.mode
                            << " fitType " << run.settings.fitType << " direction "
                            << run.settings.direction << " magnet " << run.settings.magnet
                            << ", point " << i << ": " << wrong;
            }
          }
        }
      }
      for (const char* mode : {"Flat", "Pipe", "Ball", "Fit", "Fit+magnet"}) {
        Tally& tally = tallies[{s.family, mode}];
        ++tally.scenes;
        if (sceneFails[mode]) ++tally.scenesFailing;
      }
    }
  }
  std::ostringstream table;
  table << "family, mode: scenes failing / scenes, moved points failing / moved points (plain "
           "search; the index run is counted apart)\n";
  long moved = 0;
  for (const auto& [key, t] : tallies) {
    table << "  " << key.first << ", " << key.second << ": " << t.scenesFailing << " / " << t.scenes
          << ", " << t.failing << " / " << t.moved << "\n";
    moved += t.moved;
  }
  table << "  all: " << failures << " / " << moved << " moved points; through the index "
        << indexFailures << " failing\n";
  std::printf("%s", table.str().c_str());
  EXPECT_EQ(failures, 0) << table.str();
  EXPECT_EQ(indexFailures, 0);
}

}  // namespace
}  // namespace veskel
