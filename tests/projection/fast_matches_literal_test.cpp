// The indexed, threaded projection against the plain one (every point against every triangle,
// the magnet scanning every triangle) on seeded scenes of every mode, axis, direction and
// setting: every record must come out bit for bit the same. The scenes favour the places where
// rounding decides: grids whose vertices and edges the points hit exactly, Ball and Fit points
// on the fall-back lines, triangles edge-on to axis-aligned lines, duplicated triangles (ties).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "capture/target_capture.h"
#include "capture/work_lists.h"
#include "capture/zoom_polygon.h"
#include "index/surface_index.h"
#include "projection/fit_direction.h"
#include "projection/point_projection.h"
#include "settings/fit_settings.h"
#include "support/random.h"

namespace veskel {
namespace {

struct Guide {
  std::vector<int> points;
  Vec3 normal;
};

struct SceneRecipe {
  std::vector<std::vector<Vec3>> background;
  std::vector<Vec3> points;
  std::vector<Guide> guides;
};

using test::Random;

Vec3 permuted(Vec3 p, int axis) {
  switch (axis) {
    case 1:
      return {p.y, p.z, p.x};
    case 2:
      return {p.z, p.x, p.y};
    default:
      return p;
  }
}

PointHandle handleOf(std::size_t i) {
  return reinterpret_cast<PointHandle>(static_cast<std::uintptr_t>(i + 1));
}

// A height field of quads over a grid of spacing h, cut as quads (the capture fan) or as two
// triangles along either diagonal; the points sit on vertices, on edges and anywhere.
void addGrid(Random& r, SceneRecipe& s, int axis) {
  const int nx = 2 + r.below(7);
  const int ny = 2 + r.below(7);
  const double h = std::ldexp(1.0, r.below(3) - 2);
  const double x0 = r.eighth(-2, 0);
  const double y0 = r.eighth(-2, 0);
  const int heights = r.below(3);
  std::vector<double> z((nx + 1) * (ny + 1));
  for (double& v : z) v = heights == 0 ? 1.0 : heights == 1 ? r.eighth(-1, 2) : r.range(-1, 2);
  const auto at = [&](int i, int j) {
    return permuted({x0 + i * h, y0 + j * h, z[j * (nx + 1) + i]}, axis);
  };
  const int cut = r.below(3);
  for (int j = 0; j < ny; ++j) {
    for (int i = 0; i < nx; ++i) {
      const Vec3 a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
      if (cut == 0) {
        s.background.push_back({a, b, c, d});
      } else if (cut == 1) {
        s.background.push_back({a, b, c});
        s.background.push_back({a, c, d});
      } else {
        s.background.push_back({a, b, d});
        s.background.push_back({b, c, d});
      }
    }
  }
  const int n = 10 + r.below(30);
  for (int k = 0; k < n; ++k) {
    const int kind = r.below(3);
    double x = x0 + r.below(nx + 1) * h;
    double y = y0 + r.below(ny + 1) * h;
    if (kind == 1) (r.chance(0.5) ? x : y) += h / 2;
    if (kind == 2) {
      x = r.range(x0 - h, x0 + (nx + 1) * h);
      y = r.range(y0 - h, y0 + (ny + 1) * h);
    }
    s.points.push_back(permuted({x, y, r.chance(0.3) ? 1.0 : r.eighth(-3, 3)}, axis));
  }
}

// A sphere of latitude-longitude quads (triangles at the poles) around c.
void addSphere(Random& r, SceneRecipe& s, Vec3 c, double radius) {
  const int nLat = 3 + r.below(6);
  const int nLon = 4 + r.below(9);
  const double pi = std::acos(-1.0);
  const bool jitter = r.chance(0.5);
  const auto at = [&](int i, int j) {
    const double theta = pi * i / nLat;
    const double phi = 2 * pi * j / nLon;
    const double rr = radius * (jitter ? r.range(0.9, 1.1) : 1.0);
    return Vec3{c.x + rr * std::sin(theta) * std::cos(phi),
                c.y + rr * std::sin(theta) * std::sin(phi), c.z + rr * std::cos(theta)};
  };
  for (int i = 0; i < nLat; ++i) {
    for (int j = 0; j < nLon; ++j) {
      s.background.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)});
    }
  }
}

// Points around c: random directions, exactly on the lines through c parallel to the axes (the
// fall-back lines of Ball and Fit, and the line along x that has none), and c itself.
void addPointsAround(Random& r, SceneRecipe& s, Vec3 c, double radius) {
  const int n = 10 + r.below(25);
  for (int k = 0; k < n; ++k) {
    const double d = radius * r.range(0.2, 2.0) * (r.chance(0.5) ? 1 : -1);
    if (!s.background.empty() && r.chance(0.3)) {
      // On the line from c through a background corner: the line meets the surface exactly at
      // a vertex (up to the rounding of this point and of the turns).
      const auto& polygon = s.background[std::size_t(r.below(int(s.background.size())))];
      const Vec3& v = polygon[std::size_t(r.below(int(polygon.size())))];
      const double t = r.chance(0.5) ? 2.0 : r.range(0.3, 3);
      s.points.push_back({c.x + t * (v.x - c.x), c.y + t * (v.y - c.y), c.z + t * (v.z - c.z)});
      continue;
    }
    switch (r.below(6)) {
      case 0:
        s.points.push_back({c.x, c.y, c.z + d});
        break;
      case 1:
        s.points.push_back({c.x, c.y + d, c.z});
        break;
      case 2:
        s.points.push_back({c.x + d, c.y, c.z});
        break;
      case 3:
        s.points.push_back(r.chance(0.2) ? c : Vec3{c.x, c.y + d, c.z + d});
        break;
      default:
        s.points.push_back({c.x + r.range(-2, 2) * radius, c.y + r.range(-2, 2) * radius,
                            c.z + r.range(-2, 2) * radius});
    }
  }
}

// A closed cylinder of quads around the line through c along `axis` (a Pipe target).
void addCylinder(Random& r, SceneRecipe& s, Vec3 c, int axis) {
  const int n = 5 + r.below(10);
  const double pi = std::acos(-1.0);
  const double radius = r.range(0.5, 2);
  const auto at = [&](int j, double h) {
    const double a = 2 * pi * j / n;
    const Vec3 local = permuted({radius * std::cos(a), radius * std::sin(a), h}, axis);
    return Vec3{c.x + local.x, c.y + local.y, c.z + local.z};
  };
  for (int j = 0; j < n; ++j) {
    for (double h = -2; h < 2; h += 1) {
      s.background.push_back({at(j, h), at(j + 1, h), at(j + 1, h + 1), at(j, h + 1)});
    }
  }
}

// Triangles that test rounding: random, collinear, with repeated corners, axis-aligned (edge-on
// to the axis-aligned lines), ramps extruded along an axis, and exact duplicates.
void addSoup(Random& r, SceneRecipe& s) {
  const int n = 10 + r.below(40);
  for (int k = 0; k < n; ++k) {
    const auto corner = [&] { return Vec3{r.eighth(-2, 2), r.eighth(-2, 2), r.eighth(-2, 2)}; };
    Vec3 a = corner(), b = corner(), c = corner();
    switch (r.below(8)) {
      case 0:
        c = {2 * b.x - a.x, 2 * b.y - a.y, 2 * b.z - a.z};  // collinear
        break;
      case 1:
        c = b;
        break;
      case 2:
        b.x = c.x = a.x;  // in a plane x = const
        break;
      case 3:
        b.y = c.y = a.y;
        break;
      case 4: {
        // A ramp y = z + k extruded along x.
        const double k0 = r.eighth(-1, 1);
        a.y = a.z + k0;
        b.y = b.z + k0;
        c.y = c.z + k0;
        break;
      }
      case 5:
        a = {r.range(-2, 2), r.range(-2, 2), r.range(-2, 2)};
        break;
      default:
        break;
    }
    s.background.push_back({a, b, c});
    if (r.chance(0.15)) s.background.push_back({a, b, c});
  }
  const int m = 10 + r.below(30);
  for (int k = 0; k < m; ++k) {
    if (r.chance(0.5)) {
      s.points.push_back({r.eighth(-2, 2), r.eighth(-2, 2), r.eighth(-2, 2)});
    } else {
      s.points.push_back(
          {r.range(-2.5, 2.5), r.chance(0.3) ? 0.0 : r.range(-2.5, 2.5), r.range(-2.5, 2.5)});
    }
  }
}

// Guide polygons over the points with stored normals: axis-aligned ones put Fit points on the
// fall-back lines, opposite ones cancel.
void addGuides(Random& r, SceneRecipe& s) {
  const int n = int(s.points.size());
  for (int k = 0; k < n; ++k) {
    Guide g;
    const int corners = 3 + r.below(2);
    for (int i = 0; i < corners; ++i) g.points.push_back(i == 0 ? k : r.below(n));
    switch (r.below(4)) {
      case 0:
        g.normal = {0, 0, r.chance(0.5) ? 1.0 : -1.0};
        break;
      case 1:
        g.normal = {0, r.chance(0.5) ? 1.0 : -1.0, 0};
        break;
      default: {
        const Vec3 v{r.range(-1, 1), r.range(-1, 1), r.range(-1, 1)};
        const double l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        g.normal = {v.x / l, v.y / l, v.z / l};
      }
    }
    s.guides.push_back(g);
  }
}

struct Case {
  SceneRecipe scene;
  FitSettings settings;
};

Case makeCase(uint64_t seed) {
  Random r(seed * 0x9e3779b97f4a7c15ULL + 1);
  Case c;
  FitSettings& f = c.settings;
  f.fitType = int32_t(seed % 12);
  f.direction = r.below(2);
  f.thickness = r.chance(0.5) ? 0.0 : r.range(-0.5, 0.5);
  f.notBack = r.below(2);
  f.zoomPolygon = r.chance(0.7) ? 0.0 : r.range(-0.3, 0.3);
  f.foreGround = r.chance(0.1) ? 1 : 0;
  f.magnet = r.chance(0.3) ? 0.0 : r.range(-1, 2);
  const Vec3 centre = r.chance(0.5) ? Vec3{r.eighth(-1, 1), r.eighth(-1, 1), r.eighth(-1, 1)}
                                    : Vec3{r.range(-1, 1), r.range(-1, 1), r.range(-1, 1)};
  f.center[0] = centre.x;
  f.center[1] = centre.y;
  f.center[2] = centre.z;

  SceneRecipe& s = c.scene;
  switch ((seed / 12) % 5) {
    case 0:
      addGrid(r, s, r.below(3));
      break;
    case 1:
      addSphere(r, s, centre, r.range(0.5, 2));
      addPointsAround(r, s, centre, 1);
      break;
    case 2:
      addCylinder(r, s, centre, r.below(3));
      addPointsAround(r, s, centre, 1);
      break;
    case 3:
      addSoup(r, s);
      addPointsAround(r, s, centre, 1);
      break;
    default:
      addGrid(r, s, r.below(3));
      addSphere(r, s, centre, r.range(0.5, 2));
      addSoup(r, s);
      addPointsAround(r, s, centre, 1);
  }
  addGuides(r, s);
  return c;
}

// The lists as a run builds them: triangles (enlarged and fanned as capture does), guide
// polygons, then one record per point.
void buildLists(const Case& c, WorkLists& lists) {
  if (!foreGroundShortcut(c.settings)) {
    for (std::vector<Vec3> corners : c.scene.background) {
      if (c.settings.zoomPolygon != 0.0) {
        zoomPolygonCorners(corners.data(), int(corners.size()), c.settings.zoomPolygon);
      }
      for (std::size_t k = 0; k + 2 < corners.size(); ++k) {
        addTargetTriangle(lists, c.settings.fitType, corners[0], corners[k + 1], corners[k + 2]);
      }
    }
  }
  for (std::size_t g = 0; g < c.scene.guides.size(); ++g) {
    std::vector<PointHandle> handles;
    for (int i : c.scene.guides[g].points) handles.push_back(handleOf(std::size_t(i)));
    GuidePolygon* polygon =
        appendGuidePolygon(lists, reinterpret_cast<PolygonHandle>(std::uintptr_t(g + 1)),
                           handles.data(), int32_t(handles.size()));
    const Vec3& n = c.scene.guides[g].normal;
    polygon->normal[0] = n.x;
    polygon->normal[1] = n.y;
    polygon->normal[2] = n.z;
  }
  for (std::size_t i = 0; i < c.scene.points.size(); ++i) {
    const Vec3& p = c.scene.points[i];
    addFitPoint(lists, handleOf(i), p.x, p.y, p.z);
  }
}

bool sameBits(double a, double b) {
  return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

bool sameBits(const Vec3& a, const Vec3& b) {
  return sameBits(a.x, b.x) && sameBits(a.y, b.y) && sameBits(a.z, b.z);
}

// Projects the case both ways; an empty text when every record agrees, else the first
// difference.
std::string compareRuns(const Case& c) {
  WorkLists plain;
  WorkLists fast;
  buildLists(c, plain);
  buildLists(c, fast);
  projectAllPoints(c.settings, plain, /*useIndex=*/false);
  projectAllPoints(c.settings, fast, /*useIndex=*/true);
  std::size_t i = 0;
  for (const FitPoint *a = plain.points.head, *b = fast.points.head; a != nullptr;
       a = a->next, b = b->next, ++i) {
    if (a->moved != b->moved || !sameBits(a->moveDistance, b->moveDistance) ||
        !sameBits(a->target, b->target) || !sameBits(a->anchor, b->anchor)) {
      std::ostringstream out;
      out.precision(17);
      out << "point " << i << " at (" << a->initial.x << ", " << a->initial.y << ", "
          << a->initial.z << "): plain moved " << a->moved << " to (" << a->target.x << ", "
          << a->target.y << ", " << a->target.z << "), fast moved " << b->moved << " to ("
          << b->target.x << ", " << b->target.y << ", " << b->target.z << ")";
      return out.str();
    }
  }
  return {};
}

TEST(FastProjection, MatchesPlainProjectionBitForBit) {
  constexpr uint64_t kScenes = 1000;
  for (uint64_t seed = 0; seed < kScenes; ++seed) {
    const Case c = makeCase(seed);
    const std::string difference = compareRuns(c);
    ASSERT_EQ(difference, "") << "seed " << seed << ", fitType " << c.settings.fitType
                              << ", direction " << c.settings.direction;
  }
}

// A Pipe Y point whose turn is by pi (its x is the axis's x), and a triangle 0.86 away from its
// line with an edge along z, parallel to the line: turned, two corners differ by rounding
// alone, and the written side tests alone would accept the far point with a height near
// -1.2e16. The triangle is edge-on: no hit, by the plain search and the index alike.
TEST(FastProjection, AnEdgeOnTriangleFarFromTheLineIsNoHit) {
  Case c;
  c.settings.fitType = 4;
  c.settings.center[0] = -0.25;
  c.settings.center[1] = -0.375;
  c.settings.center[2] = 0.375;
  c.scene.background.push_back({{0.61365154466983629, 1.1208883554034978, -0.625},
                                {0.61365154466983629, 1.1208883554034978, 0.375},
                                {1.2458883554034981, 0.48865154466983596, -0.625}});
  c.scene.points.push_back({-0.25, 0.64344260796699815, 1.3934426079669981});
  WorkLists plain;
  buildLists(c, plain);
  projectAllPoints(c.settings, plain, /*useIndex=*/false);
  EXPECT_EQ(plain.points.head->moved, 0);
  EXPECT_EQ(compareRuns(c), "");
}

// Two triangles give a Ball point that falls back to Flat Z the same height, zero, one from its
// corners stored as +0 and the other as -0: the first in list order decides the sign of the
// target's z, whichever order the line search index holds them in (one of the two list orders
// is not the index's).
TEST(FastProjection, EqualZeroHeightsKeepTheSignOfTheFirstTriangle) {
  const std::vector<Vec3> positive{{0, 0, 0.0}, {0, -1, 0.0}, {1, 0, 0.0}};
  const std::vector<Vec3> negative{{0, 0, -0.0}, {0, -2, -0.0}, {2, 0, -0.0}};
  for (const bool negativeFirst : {false, true}) {
    Case c;
    c.settings.fitType = 6;  // Ball Z, centre at the origin
    c.scene.background =
        negativeFirst ? std::vector{negative, positive} : std::vector{positive, negative};
    c.scene.points.push_back({0, 0, -1});
    WorkLists plain;
    buildLists(c, plain);
    projectAllPoints(c.settings, plain, /*useIndex=*/false);
    ASSERT_EQ(plain.points.head->moved, 1);
    EXPECT_EQ(std::signbit(plain.points.head->target.z), negativeFirst);
    EXPECT_EQ(compareRuns(c), "") << "negative first " << negativeFirst;
  }
}

// Enough points for every core to take blocks of them, so the shared counter is exercised.
TEST(FastProjection, ManyPointsOnAllThreadsMatchPlainProjection) {
  for (int32_t fitType : {0, 4, 7, 10}) {
    Random r(uint64_t(fitType) + 77);
    Case c;
    c.settings.fitType = fitType;
    c.settings.magnet = fitType >= 9 ? 0.5 : 0.0;
    c.settings.center[2] = 0.25;
    addSphere(r, c.scene, {0, 0, 0.25}, 1.5);
    for (int k = 0; k < 3000; ++k) {
      c.scene.points.push_back({r.range(-2, 2), r.range(-2, 2), r.range(-2, 2)});
    }
    addGuides(r, c.scene);
    EXPECT_EQ(compareRuns(c), "") << "fitType " << fitType;
  }
}

// The equality above would also hold if the index never served a point; this shows that it
// does, and that it proposes a small part of a large surface.
TEST(SurfaceIndex, ProposesFewCandidatesOnALargeSurface) {
  for (int32_t fitType : {0, 3, 6}) {
    SCOPED_TRACE(fitType);
    FitSettings settings;
    settings.fitType = fitType;
    WorkLists lists;
    Random r(5);
    SceneRecipe s;
    addSphere(r, s, {0, 0, 0}, 2);
    for (int i = 0; i < 60; ++i) {
      for (int j = 0; j < 60; ++j) {
        const Vec3 a{i / 20.0 - 1.5, j / 20.0 - 1.5, 0.5}, b{a.x + 0.05, a.y, 0.5},
            c{a.x + 0.05, a.y + 0.05, 0.5}, d{a.x, a.y + 0.05, 0.5};
        s.background.push_back({a, b, c, d});
      }
    }
    Case k{s, settings};
    buildLists(k, lists);
    const SurfaceIndex index(settings, lists);
    const Vec3 position{0.3, -0.2, 1.7};
    const std::optional<FramedPoint> framed = makePointFrame(fitType, 0, {0, 0, 0}, position);
    ASSERT_TRUE(framed);
    std::vector<uint32_t> scratch;
    SurfaceIndex::Span span{};
    ASSERT_TRUE(index.candidates(*framed, position, scratch, span));
    const std::size_t n = std::size_t(span.end - span.begin);
    EXPECT_GT(n, 0u);
    EXPECT_LT(n, lists.triangles.count / 50);
    EXPECT_TRUE(std::is_sorted(span.begin, span.end));
  }
}

// Nearest centroids through the index against the plain scan, with duplicated triangles (equal
// scores go to the earlier one) and triangles without a plane (never chosen).
TEST(CentroidIndex, ChoosesThePlainScansTriangle) {
  for (uint64_t seed = 0; seed < 20; ++seed) {
    Random r(seed + 1000);
    SceneRecipe s;
    addSoup(r, s);
    addSphere(r, s, {0, 0, 0}, 1);
    WorkLists lists;
    for (const auto& corners : s.background) {
      for (std::size_t k = 0; k + 2 < corners.size(); ++k) {
        addTargetTriangle(lists, 9, corners[0], corners[k + 1], corners[k + 2]);
      }
    }
    const SurfaceIndex index(FitSettings{.fitType = 9, .magnet = 1.0}, lists);
    ASSERT_NE(index.centroids(), nullptr);
    ASSERT_TRUE(index.centroids()->usable());
    for (int k = 0; k < 200; ++k) {
      const Vec3 p = r.chance(0.3) ? Vec3{r.eighth(-2, 2), r.eighth(-2, 2), r.eighth(-2, 2)}
                                   : Vec3{r.range(-3, 3), r.range(-3, 3), r.range(-3, 3)};
      const std::optional<Vec3> plain = nearestCentroid(p, lists.triangles.head);
      const std::optional<Vec3> fast = index.centroids()->nearest(p);
      ASSERT_EQ(plain.has_value(), fast.has_value()) << "seed " << seed;
      if (plain) {
        ASSERT_TRUE(sameBits(*plain, *fast)) << "seed " << seed << " point " << k;
      }
    }
  }
}

}  // namespace
}  // namespace veskel
