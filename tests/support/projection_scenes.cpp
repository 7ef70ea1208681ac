/*
 * Generates random test cases from a seed and turns them into the work lists that a fit runs on.
 * makeCase picks the settings, lets the add functions append polygons and points to one shared
 * recipe, then lays guides over those points. They all draw from the same Random, so adding,
 * removing or reordering a single draw changes whatever is generated after it. Order matters in
 * the recipe too: addPointsAround aims at polygons already there, and addGuides indexes points
 * already there. buildLists draws nothing, so one case can fill several lists with the same input.
 */
#include "support/projection_scenes.h"

#include <bit>
#include <cmath>

#include "capture/target_capture.h"
#include "capture/zoom_polygon.h"

namespace veskel::test {

namespace {

// A cyclic shift of the components, so handedness is kept and no rounding enters. Local z becomes
// model z, y or x for axis 0, 1 or 2; with axis 1, (1, 2, 3) becomes (2, 3, 1).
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

// Shifted by one so that index 0 does not give a null handle. Guide corners and points both get
// their handles here, which is what makes them match.
PointHandle handleOf(std::size_t i) {
  return reinterpret_cast<PointHandle>(static_cast<std::uintptr_t>(i + 1));
}

}  // namespace

void addGrid(Random& r, SceneRecipe& s, int axis) {
  const int nx = 2 + r.below(7);
  const int ny = 2 + r.below(7);
  // 0.25, 0.5 or 1: a power of two over an origin in eighths, so vertices and the half steps below
  // are exact in binary.
  const double h = std::ldexp(1.0, r.below(3) - 2);
  const double x0 = r.eighth(-2, 0);
  const double y0 = r.eighth(-2, 0);
  const int heights = r.below(3);
  std::vector<double> z((nx + 1) * (ny + 1));
  // All heights 1, all multiples of 1/8, or arbitrary; stored row by row with nx + 1 values to a
  // row.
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
        // The same diagonal as the fan buildLists cuts from a quad, but each half is a polygon of
        // its own and is zoomed by itself.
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
    // The middle of a grid edge or, from the last vertex in that direction, half a step outside
    // the grid.
    if (kind == 1) (r.chance(0.5) ? x : y) += h / 2;
    if (kind == 2) {
      x = r.range(x0 - h, x0 + (nx + 1) * h);
      y = r.range(y0 - h, y0 + (ny + 1) * h);
    }
    // A height of exactly 1 puts the point in the surface when the grid is the flat one.
    s.points.push_back(permuted({x, y, r.chance(0.3) ? 1.0 : r.eighth(-3, 3)}, axis));
  }
}

void addSphere(Random& r, SceneRecipe& s, Vec3 c, double radius) {
  const int nLat = 3 + r.below(6);
  const int nLon = 4 + r.below(9);
  const double pi = std::acos(-1.0);
  const bool jitter = r.chance(0.5);
  const auto at = [&](int i, int j) {
    const double theta = pi * i / nLat;
    const double phi = 2 * pi * j / nLon;
    // With jitter each call draws a new radius, so a corner shared by two quads lands in a
    // different place in each.
    const double rr = radius * (jitter ? r.range(0.9, 1.1) : 1.0);
    return Vec3{c.x + rr * std::sin(theta) * std::cos(phi),
                c.y + rr * std::sin(theta) * std::sin(phi), c.z + rr * std::cos(theta)};
  };
  for (int i = 0; i < nLat; ++i) {
    for (int j = 0; j < nLon; ++j) {
      // At i = 0 the sine of theta is 0, so the first and last corners lie on the line through c
      // along z; without jitter they coincide and leave a triangle.
      s.background.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)});
    }
  }
}

void addPointsAround(Random& r, SceneRecipe& s, Vec3 c, double radius) {
  const int n = 10 + r.below(25);
  for (int k = 0; k < n; ++k) {
    const double d = radius * r.range(0.2, 2.0) * (r.chance(0.5) ? 1 : -1);
    // The empty test has to come first, since below(0) would take a remainder by zero.
    if (!s.background.empty() && r.chance(0.3)) {
      // On the line from c through a background corner: the line meets the surface exactly at
      // a vertex (up to the rounding of this point and of the turns).
      const auto& polygon = s.background[std::size_t(r.below(int(s.background.size())))];
      const Vec3& v = polygon[std::size_t(r.below(int(polygon.size())))];
      // At 2 the corner is midway between c and the point; below 1 the point lies between c and
      // the corner.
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

void addCylinder(Random& r, SceneRecipe& s, Vec3 c, int axis) {
  const int n = 5 + r.below(10);
  const double pi = std::acos(-1.0);
  const double radius = r.range(0.5, 2);
  const auto at = [&](int j, double h) {
    const double a = 2 * pi * j / n;
    // Turned before the shift, so the cylinder's axis passes through c whichever axis is chosen.
    const Vec3 local = permuted({radius * std::cos(a), radius * std::sin(a), h}, axis);
    return Vec3{c.x + local.x, c.y + local.y, c.z + local.z};
  };
  for (int j = 0; j < n; ++j) {
    for (double h = -2; h < 2; h += 1) {
      s.background.push_back({at(j, h), at(j + 1, h), at(j + 1, h + 1), at(j, h + 1)});
    }
  }
}

void addSoup(Random& r, SceneRecipe& s) {
  const int n = 10 + r.below(40);
  for (int k = 0; k < n; ++k) {
    const auto corner = [&] { return Vec3{r.eighth(-2, 2), r.eighth(-2, 2), r.eighth(-2, 2)}; };
    Vec3 a = corner(), b = corner(), c = corner();
    switch (r.below(8)) {
      case 0:
        // b becomes the midpoint of a and c. Eighths keep this exact: a.x = 0.5 and b.x = 1.25
        // give c.x = 2.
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
        // One corner off the grid of eighths, the other two still on it.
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

void addGuides(Random& r, SceneRecipe& s) {
  const int n = int(s.points.size());
  for (int k = 0; k < n; ++k) {
    Guide g;
    const int corners = 3 + r.below(2);
    // The first corner is point k itself, so each point has at least one guide. The others are
    // drawn freely and may repeat a point.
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

Case makeCase(uint64_t seed) {
  Random r(seed * 0x9e3779b97f4a7c15ULL + 1);
  Case c;
  FitSettings& f = c.settings;
  // The remainder picks the fit type and the quotient picks the scene, so 60 consecutive seeds
  // cover every pairing. Seed 29 gives fit type 5 and, from 29 / 12 = 2, the cylinder scene.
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

void buildLists(const Case& c, WorkLists& lists) {
  lists.anchorsKept = true;  // the tests compare them too
  if (!foreGroundShortcut(c.settings)) {
    // Copied on purpose: the zoom moves the corners in place, and the recipe must stay as it was
    // for the next build.
    for (std::vector<Vec3> corners : c.scene.background) {
      if (c.settings.zoomPolygon != 0.0) {
        zoomPolygonCorners(corners.data(), int(corners.size()), c.settings.zoomPolygon);
      }
      // A fan from corner 0: a quad gives (0, 1, 2) and (0, 2, 3), a triangle just itself.
      for (std::size_t k = 0; k + 2 < corners.size(); ++k) {
        addTargetTriangle(lists, c.settings.fitType, corners[0], corners[k + 1], corners[k + 2]);
      }
    }
  }
  // Guides go in before the points, because a point is linked, as it is added, to the polygons
  // that already list its handle.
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

// Stricter than ==, as 0.0 and -0.0 differ here, while a NaN equals another with the same bits.
bool sameBits(double a, double b) {
  return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

bool sameBits(const Vec3& a, const Vec3& b) {
  return sameBits(a.x, b.x) && sameBits(a.y, b.y) && sameBits(a.z, b.z);
}

}  // namespace veskel::test
