// Every point the projection moves lands on the background surface, on its own line of search
// (and in its sense), no farther from where it started than the scene is large; and no point
// passes by, or stays short of, a place where its line clearly crosses a triangle. Seeded
// scenes of ordinary geometry (tests/support/surface_scenes.h) in every mode, Flat and Pipe
// along the scene's own axis and one other, both directions, Fit with and without the magnet,
// Thickness 0 and no passes, through the index and the plain search.
//
// The bound. A moved point is made of doubles no larger than M, the largest coordinate in the
// scene (corners, points, centres): the turns into the point's frame and back, the corners
// turned into it, the hit position and the height each lose a few units in the last place of
// M. A sound hit therefore lies within a small multiple of 2^-53 * M of its triangle; measured
// as a distance to the surface this does not grow as the triangle turns edge-on to the line
// (only the height along the line does). kUlps = 2^12 is that multiple with room to spare: on
// these scenes the points that land on their triangle lie within 2^10 units of it, the misses
// of the faults this test is for begin at 2^31 (1e-3 and more, flings up to 1e15). The line of
// a turned frame is known only up to the rounding of its angles, about 2^-53 * M / |start -
// centre| radians, which the distance travelled multiplies: that term is added to the bound of
// the line checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "capture/target_capture.h"
#include "capture/work_lists.h"
#include "geometry/frames.h"
#include "projection/fit_direction.h"
#include "projection/point_projection.h"
#include "settings/fit_settings.h"
#include "support/random.h"
#include "support/record_places.h"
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

// Long double carries 64 bits, enough for a triangle that is not a sliver. A sliver's normal is
// the small difference of large products, so its distance is worked out again in 113 bits,
// where the products of the corners' differences keep (nearly) all their digits.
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
  Vec3 lo, hi;    // the box around it
  Vec3 mid;       // the box's centre
  double reach2;  // the square of half the box's diagonal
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
  const auto gap = [](double v, double lo, double hi) {
    return v < lo ? lo - v : v > hi ? v - hi : 0.0;
  };
  const double dx = gap(p.x, t.lo.x, t.hi.x);
  const double dy = gap(p.y, t.lo.y, t.hi.y);
  const double dz = gap(p.z, t.lo.z, t.hi.z);
  return dx * dx + dy * dy + dz * dz;
}

// The distance to the nearest triangle. The boxes only prune (with slack), so the answer is the
// minimum over all triangles.
double surfaceDistance(Vec3 p, const std::vector<Triangle>& triangles) {
  std::vector<double> lower2(triangles.size());
  std::size_t first = 0;
  for (std::size_t i = 0; i < triangles.size(); ++i) {
    lower2[i] = boxDistance2(p, triangles[i]) * (1 - 1e-9);
    if (lower2[i] < lower2[first]) first = i;
  }
  double best = triangleDistance(p, triangles[first]);
  for (std::size_t i = 0; i < triangles.size(); ++i) {
    if (i == first || lower2[i] > best * best) continue;
    best = std::min(best, triangleDistance(p, triangles[i]));
  }
  return best;
}

// The triangle that gave a moved point its height: the first in list order that, alone, gives
// the plain search's answer. In model coordinates.
std::optional<Triangle> culprit(const FitSettings& settings,
                                const WorkLists& lists,
                                const FitPoint& p) {
  const int32_t direction = isFitMode(settings.fitType) ? 0 : settings.direction;
  const std::optional<FramedPoint> framed =
      makePointFrame(settings.fitType, direction, test::anchorOf(lists, p), p.initial);
  if (!framed) return std::nullopt;
  const std::optional<double> best =
      searchEveryTriangle(settings, *framed, TriangleRefs(lists.triangleStore));
  if (!best) return std::nullopt;
  for (const TargetTriangle& each : lists.triangleStore) {
    const TargetTriangle* t = &each;
    const TargetTriangle* const alone[] = {t};
    const std::optional<double> h =
        searchEveryTriangle(settings, *framed, std::span<const TargetTriangle* const>(alone));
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

// Flat and Pipe along the scene's own axis (where its walls and caps are edge-on) and along one
// other; Ball and Fit have no axis of their own.
std::vector<Setting> runsOf(const SurfaceScene& s, int32_t otherAxis) {
  std::vector<Setting> runs;
  for (int32_t direction : {0, 1}) {
    for (int32_t axis : {int32_t(s.axis), otherAxis}) {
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

// The lists a run builds: the polygons fanned from their first corner, for Fit one guide polygon
// per point carrying its normal, one record per point.
void buildLists(const SurfaceScene& s, const FitSettings& settings, WorkLists& lists) {
  lists.anchorsKept = true;  // the checks read each moved point's centre from its anchor
  for (const auto& polygon : s.polygons) {
    for (std::size_t k = 0; k + 2 < polygon.size(); ++k) {
      addTargetTriangle(lists, settings.fitType, polygon[0], polygon[k + 1], polygon[k + 2]);
    }
  }
  for (std::size_t i = 0; isFitMode(settings.fitType) && i < s.points.size(); ++i) {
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
      Triangle t{{polygon[0], polygon[k + 1], polygon[k + 2]}, {}, {}, {}, 0};
      for (int i = 0; i < 3; ++i) {
        component(t.lo, i) =
            std::min({component(t.c[0], i), component(t.c[1], i), component(t.c[2], i)});
        component(t.hi, i) =
            std::max({component(t.c[0], i), component(t.c[1], i), component(t.c[2], i)});
        component(t.mid, i) = (component(t.lo, i) + component(t.hi, i)) / 2;
        const double half = (component(t.hi, i) - component(t.lo, i)) / 2;
        t.reach2 += half * half;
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

// The unit direction in which a point searches: along the Flat axis, toward the foot on the
// pipe axis, toward the centre (Ball, and Fit's own centre, which it always moves toward), each
// reversed for '-' except Fit. Nothing for a Pipe point on the axis or a Ball or Fit point at
// its centre.
std::optional<P3<long double>> searchDirection(const FitSettings& settings,
                                               Vec3 start,
                                               Vec3 centre) {
  const int mode = modeOf(settings.fitType);
  const int along = componentOfAxis(axisOf(settings.fitType));
  Vec3 toward;
  if (mode == int(Mode::Flat)) {
    component(toward, along) = 1;
    toward = test::scenes::add(start, toward);
  } else if (mode == int(Mode::Pipe)) {
    toward = centre;
    component(toward, along) = component(start, along);
  } else {
    toward = centre;
  }
  const P3<long double> d = lift<long double>(toward) - lift<long double>(start);
  const long double l = std::sqrt(dot(d, d));
  if (!(l > 0)) return std::nullopt;
  const long double sense = mode != int(Mode::Fit) && settings.direction == 1 ? -1 : 1;
  return P3<long double>{sense * d.x / l, sense * d.y / l, sense * d.z / l};
}

// What is wrong with one moved point.
struct Verdict {
  bool flung = false;       // farther than the scene's size, or not finite
  bool offSurface = false;  // beyond the bound from every triangle
  bool offLine = false;     // off its search line, or against its sense
  double distance = 0;      // to the surface
  std::string text;         // empty when nothing is wrong
};

Verdict checkMoved(const FitSettings& settings,
                   const FitPoint& p,
                   const Vec3& anchor,
                   const std::vector<Triangle>& triangles,
                   double magnitude,
                   double size) {
  Verdict v;
  const double bound = kUlps * kEps * magnitude;
  const Vec3 start = p.initial;
  const Vec3 t = p.target;
  std::ostringstream why;
  why.precision(17);
  if (!std::isfinite(t.x) || !std::isfinite(t.y) || !std::isfinite(t.z)) {
    v.flung = true;
    why << "target not finite; ";
  } else {
    const double travelled = length(t, start);
    if (!(travelled <= size)) {
      v.flung = true;
      why << "moved " << travelled << ", more than the scene size " << size << "; ";
    }
    v.distance = surfaceDistance(t, triangles);
    if (!(v.distance <= bound)) {
      v.offSurface = true;
      why << "off the surface by " << v.distance << " (bound " << bound << "); ";
    }
    const int mode = modeOf(settings.fitType);
    const int along = componentOfAxis(axisOf(settings.fitType));
    if (mode == int(Mode::Flat)) {
      for (int i = 0; i < 3; ++i) {
        if (i != along && std::bit_cast<uint64_t>(component(t, i)) !=
                              std::bit_cast<uint64_t>(component(start, i))) {
          v.offLine = true;
          why << "left its Flat line (component " << i << "); ";
        }
      }
    } else if (mode == int(Mode::Pipe)) {
      if (std::bit_cast<uint64_t>(component(t, along)) !=
          std::bit_cast<uint64_t>(component(start, along))) {
        v.offLine = true;
        why << "left the plane across the pipe axis; ";
      }
      // The foot of the start on the axis: the centre with the start's axis coordinate.
      Vec3 foot{settings.center[0], settings.center[1], settings.center[2]};
      component(foot, along) = component(start, along);
      const double reach = length(start, foot);
      if (reach > 0) {
        const double off = lineDistance(t, start, foot);
        if (!(off <= bound * (1 + travelled / reach))) {
          v.offLine = true;
          why << "off the perpendicular to the axis by " << off << "; ";
        }
      }
    } else {
      // Ball and Fit: on the line through the start and the frame's centre (the record's
      // anchor: the centre setting for Ball, the point's own centre for Fit).
      const double reach = length(start, anchor);
      if (reach > 0) {
        const double off = lineDistance(t, start, anchor);
        if (!(off <= bound * (1 + travelled / reach))) {
          v.offLine = true;
          why << "off the line through the centre by " << off << "; ";
        }
      }
    }
    if (const auto d = searchDirection(settings, start, anchor)) {
      const long double ahead = dot(lift<long double>(t) - lift<long double>(start), *d);
      if (ahead < -bound) {
        v.offLine = true;
        why << "moved " << double(-ahead) << " against its sense of search; ";
      }
    }
  }
  if (why.str().empty()) return v;
  std::ostringstream out;
  out.precision(17);
  out << why.str() << "start " << show(start) << ", target " << show(t) << ", centre "
      << show(anchor);
  v.text = out.str();
  return v;
}

// The hit triangle of a failed point, for the report.
std::string culpritText(const FitSettings& settings, const WorkLists& lists, const FitPoint& p) {
  const std::optional<Triangle> tri = culprit(settings, lists, p);
  if (!tri) return {};
  std::ostringstream out;
  out.precision(17);
  out << "; hit triangle " << show(tri->c[0]) << ", " << show(tri->c[1]) << ", " << show(tri->c[2])
      << " (distance to it " << triangleDistance(p.target, *tri) << ")";
  return out.str();
}

// The nearest place where a point's search ray clearly crosses a triangle: through its inside
// at least `margin` from every edge and from the start, `margin` being kClearUlps units in the
// last place of M, grown by the rounding of the frame's line (as in the line checks) and by
// 1 / sin of the angle between ray and plane (a position error across the line becomes that
// much larger within the plane). The projection may stop sooner, at a hit that is not clear,
// but it may not pass such a crossing by: a rule that loses real hits fails here.
constexpr double kClearUlps = 0x1p16;

struct Crossing {
  double distance;  // along the ray
  double slack;     // the margin at that crossing
  std::size_t triangle;
};

std::optional<Crossing> clearCrossing(Vec3 start,
                                      const P3<long double>& d,
                                      double reach,  // from the start to the centre or the axis
                                      double magnitude,
                                      const std::vector<Triangle>& triangles) {
  std::optional<Crossing> best;
  const P3<long double> p = lift<long double>(start);
  const Vec3 dd{double(d.x), double(d.y), double(d.z)};
  for (std::size_t i = 0; i < triangles.size(); ++i) {
    const Triangle& tri = triangles[i];
    // A ray that passes the box's sphere by more than a hair cannot cross the triangle.
    const double qx = tri.mid.x - start.x, qy = tri.mid.y - start.y, qz = tri.mid.z - start.z;
    const double ox = qy * dd.z - qz * dd.y, oy = qz * dd.x - qx * dd.z, oz = qx * dd.y - qy * dd.x;
    if (ox * ox + oy * oy + oz * oz > tri.reach2 * (1 + 1e-6) + 1e-300) continue;
    const P3<long double> a = lift<long double>(tri.c[0]);
    const P3<long double> b = lift<long double>(tri.c[1]);
    const P3<long double> c = lift<long double>(tri.c[2]);
    const P3<long double> n = cross(b - a, c - a);
    const long double nn = dot(n, n);
    // Slivers are left out: long double does not give their normal reliably, and they offer
    // no clear crossing anyway.
    if (!(nn > 0x1p-30L * dot(b - a, b - a) * dot(c - a, c - a))) continue;
    const long double nl = std::sqrt(nn);
    const long double across = dot(n, d);
    const long double sine = std::fabs(across) / nl;
    if (!(sine > 0x1p-20L)) continue;
    const long double t = dot(a - p, n) / across;
    if (!(t > 0)) continue;
    const long double margin =
        kClearUlps * kEps * magnitude * (1 + (reach > 0 ? t / reach : 0)) / sine;
    if (!(t > margin) || (best && t >= best->distance)) continue;
    const P3<long double> x{p.x + t * d.x, p.y + t * d.y, p.z + t * d.z};
    bool clear = true;
    const P3<long double>* corner[3] = {&a, &b, &c};
    for (int k = 0; k < 3 && clear; ++k) {
      const P3<long double>& from = *corner[k];
      const P3<long double> edge = *corner[(k + 1) % 3] - from;
      const long double inside = dot(cross(edge, x - from), n) / (nl * std::sqrt(dot(edge, edge)));
      clear = inside >= margin;
    }
    if (clear) best = Crossing{double(t), double(margin), i};
  }
  return best;
}

// The scene's bound and size for a run's records (the Fit centres count toward M).
Extent extentOfRun(const SurfaceScene& s,
                   const std::vector<Triangle>& triangles,
                   const WorkLists& lists) {
  Extent e = extentOf(s, triangles);
  for (const Vec3& anchor : lists.anchorStore) {
    e.magnitude =
        std::max({e.magnitude, std::fabs(anchor.x), std::fabs(anchor.y), std::fabs(anchor.z)});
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
      const FitPoint& p = lists.pointStore[0];
      if (c.stays) {
        EXPECT_EQ(p.moved, 0) << "moved to " << show(p.target);
      } else {
        ASSERT_EQ(p.moved, 1);
        const Extent e = extentOfRun(s, triangles, lists);
        const Verdict v =
            checkMoved(settings, p, lists.anchorStore[0], triangles, e.magnitude, e.size);
        EXPECT_EQ(v.text, "") << culpritText(settings, lists, p);
      }
    }
  }
}

struct Tally {
  int scenes = 0;
  int scenesFailing = 0;
  long moved = 0;
  long failing = 0;     // moved points with any of the three below
  long offSurface = 0;  // not on the surface
  long flung = 0;       // farther than the scene's size
  long offLine = 0;     // off the search line or against its sense
  long crossing = 0;    // points whose ray clearly crosses the surface
  long missed = 0;      // of which: not moved, or moved past the crossing
};

constexpr int kScenesPerFamily = 25;

TEST(OnSurface, EveryMovedPointLiesOnTheSurfaceOnItsLine) {
  std::map<std::pair<std::string, std::string>, Tally> tallies;
  long failures = 0;
  long indexFailures = 0;
  int reported = 0;
  double largestPassing = 0;  // distance to the surface, in units of 2^-53 * M
  double smallestMiss = std::numeric_limits<double>::infinity();  // of those off the surface
  for (int f = 0; f < int(Family::Count); ++f) {
    for (int k = 0; k < kScenesPerFamily; ++k) {
      const uint64_t seed = uint64_t(f) * 1000 + uint64_t(k);
      Random r(seed * 0x9e3779b97f4a7c15ULL + 7);
      const SurfaceScene s = test::makeSurfaceScene(Family(f), r);
      const std::vector<Triangle> triangles = trianglesOf(s);
      std::map<std::string, bool> sceneFails;
      const int32_t otherAxis = int32_t(s.axis + 1 + r.below(2)) % 3;
      for (const Setting& run : runsOf(s, otherAxis)) {
        const FitSettings& settings = run.settings;
        Tally& tally = tallies[{s.family, run.mode}];
        std::vector<std::optional<Crossing>> crossings;
        for (const bool useIndex : {false, true}) {
          WorkLists lists;
          buildLists(s, settings, lists);
          if (!useIndex) {
            // Each point's clear crossing, from its line before it moves.
            const double magnitude = extentOf(s, triangles).magnitude;
            for (const FitPoint& record : lists.pointStore) {
              const FitPoint* p = &record;
              const Vec3 centre =
                  isFitMode(settings.fitType)
                      ? fitCentre(*p, p->initial, settings.direction, settings.magnet,
                                  TriangleRefs(lists.triangleStore))
                      : Vec3{settings.center[0], settings.center[1], settings.center[2]};
              const auto d = searchDirection(settings, p->initial, centre);
              if (!d) {
                crossings.push_back(std::nullopt);
                continue;
              }
              const int mode = modeOf(settings.fitType);
              Vec3 foot = centre;
              if (mode == int(Mode::Pipe)) {
                const int along = componentOfAxis(axisOf(settings.fitType));
                component(foot, along) = component(p->initial, along);
              }
              const double reach = mode == int(Mode::Flat) ? 0.0 : length(p->initial, foot);
              const double m = std::max(
                  {magnitude, std::fabs(centre.x), std::fabs(centre.y), std::fabs(centre.z)});
              crossings.push_back(clearCrossing(p->initial, *d, reach, m, triangles));
            }
          }
          projectAllPoints(settings, lists, useIndex);
          const Extent e = extentOfRun(s, triangles, lists);
          for (std::size_t i = 0; i < lists.pointStore.size(); ++i) {
            const FitPoint* p = &lists.pointStore[i];
            std::string wrong;
            Verdict v;
            if (p->moved == 1) {
              v = checkMoved(settings, *p, lists.anchorStore[i], triangles, e.magnitude, e.size);
              wrong = v.text;
              const double units = v.distance / (kEps * e.magnitude);
              if (wrong.empty()) largestPassing = std::max(largestPassing, units);
              if (v.offSurface) smallestMiss = std::min(smallestMiss, units);
            }
            bool missed = false;
            if (const auto& x = crossings[i]) {
              std::ostringstream out;
              out.precision(17);
              if (p->moved != 1) {
                missed = true;
                out << "not moved";
              } else if (const double travelled = length(p->target, p->initial);
                         travelled > x->distance + x->slack) {
                missed = true;
                out << "moved " << travelled << " to " << show(p->target) << ", past";
              }
              if (missed) {
                const Triangle& t = triangles[x->triangle];
                out << " a clear crossing at " << x->distance << " (margin " << x->slack
                    << ") of the triangle " << show(t.c[0]) << ", " << show(t.c[1]) << ", "
                    << show(t.c[2]) << "; start " << show(p->initial);
                wrong += (wrong.empty() ? "" : "; ") + out.str();
              }
            }
            if (!useIndex) {
              if (p->moved == 1) ++tally.moved;
              if (crossings[i]) ++tally.crossing;
            }
            if (wrong.empty()) continue;
            if (useIndex) {
              ++indexFailures;
              continue;
            }
            ++failures;
            if (v.offSurface || v.flung || v.offLine) ++tally.failing;
            if (v.offSurface) ++tally.offSurface;
            if (v.flung) ++tally.flung;
            if (v.offLine) ++tally.offLine;
            if (missed) ++tally.missed;
            sceneFails[run.mode] = true;
            if (reported++ < 12) {
              ADD_FAILURE() << "seed " << seed << ", " << s.family << ", " << run.mode
                            << " fitType " << settings.fitType << " direction "
                            << settings.direction << " magnet " << settings.magnet << ", point "
                            << i << ": " << wrong
                            << (p->moved == 1 ? culpritText(settings, lists, *p) : "");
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
  table << "family, mode: scenes failing / scenes; moved points failing / moved (off the "
           "surface, flung beyond the scene, off the line); clear crossings missed / points "
           "with one (plain search; the index run is counted apart)\n";
  Tally all;
  for (const auto& [key, t] : tallies) {
    table << "  " << key.first << ", " << key.second << ": " << t.scenesFailing << " / " << t.scenes
          << "; " << t.failing << " / " << t.moved << " (" << t.offSurface << ", " << t.flung
          << ", " << t.offLine << "); " << t.missed << " / " << t.crossing << "\n";
    all.scenes += t.scenes;
    all.scenesFailing += t.scenesFailing;
    all.moved += t.moved;
    all.failing += t.failing;
    all.offSurface += t.offSurface;
    all.flung += t.flung;
    all.offLine += t.offLine;
    all.crossing += t.crossing;
    all.missed += t.missed;
  }
  table << "  all: " << all.scenesFailing << " / " << all.scenes << " scene runs of a mode; "
        << all.failing << " / " << all.moved << " moved points (" << all.offSurface << ", "
        << all.flung << ", " << all.offLine << "); " << all.missed << " / " << all.crossing
        << " clear crossings missed; points failing: " << failures << " in the plain search, "
        << indexFailures
        << " through the index\n  largest distance to the surface of a passing point: "
        << largestPassing << " units of 2^-53 * M (bound " << kUlps
        << "); smallest of a point off it: " << smallestMiss << "\n";
  std::printf("%s", table.str().c_str());
  EXPECT_EQ(failures, 0) << "see the table above";
  EXPECT_EQ(indexFailures, 0);
}

}  // namespace
}  // namespace veskel
