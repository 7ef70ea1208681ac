// Seeded scenes of ordinary geometry for the projection's property tests: capped and turned
// cylinders, tori, boxes, UV spheres, terrains and n-gon solids, each built about its own z
// axis, then turned, scaled and shifted into the model, with points inside, outside and around
// it and on the alignments where rounding decides (the object's axis, the lines through the
// centre along the model axes, the heights of caps and rings, corner coordinates copied into a
// point, lines from the centre through a corner). Background polygons are kept as polygons, so
// that the caller fans them as capture does.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "geometry/vec3.h"
#include "support/random.h"

namespace veskel::test {

struct SurfaceScene {
  std::string family;
  std::vector<std::vector<Vec3>> polygons;  // model coordinates, fanned from corner 0
  std::vector<Vec3> points;
  std::vector<Vec3> normals;  // per point: the direction of its guide polygons' normal sum
  Vec3 centre;                // of Pipe and Ball
  int axis = 0;               // the model axis the object is built along: 0 z, 1 y, 2 x
};

enum class Family { Cylinder, TurnedCylinder, Torus, Box, Sphere, Terrain, Ngon, Count };

inline const char* familyName(Family f) {
  switch (f) {
    case Family::Cylinder:
      return "capped cylinder";
    case Family::TurnedCylinder:
      return "turned cylinder";
    case Family::Torus:
      return "torus";
    case Family::Box:
      return "box";
    case Family::Sphere:
      return "UV sphere";
    case Family::Terrain:
      return "terrain";
    case Family::Ngon:
      return "n-gon solid";
    default:
      return "?";
  }
}

namespace scenes {

constexpr double kPi = 3.14159265358979323846;

inline Vec3 add(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 scaled(Vec3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline double dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 unit(Vec3 a) { return scaled(a, 1.0 / std::sqrt(dot(a, a))); }
inline double& component(Vec3& p, int i) { return i == 0 ? p.x : i == 1 ? p.y : p.z; }
inline double component(const Vec3& p, int i) { return i == 0 ? p.x : i == 1 ? p.y : p.z; }

// The model component of a settings axis (Z, Y, X as 0, 1, 2).
inline int componentOfAxis(int axis) { return 2 - axis; }

struct Matrix {
  double m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  Vec3 apply(Vec3 p) const {
    return {m[0][0] * p.x + m[0][1] * p.y + m[0][2] * p.z,
            m[1][0] * p.x + m[1][1] * p.y + m[1][2] * p.z,
            m[2][0] * p.x + m[2][1] * p.y + m[2][2] * p.z};
  }
  Matrix then(const Matrix& b) const {  // b after this
    Matrix r;
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        r.m[i][j] = b.m[i][0] * m[0][j] + b.m[i][1] * m[1][j] + b.m[i][2] * m[2][j];
      }
    }
    return r;
  }
};

// A turn by `angle` about the model component c (0 x, 1 y, 2 z): the component itself is kept
// bit for bit, so positions that share the other two keep sharing them.
inline Matrix turnAbout(int c, double angle) {
  const double co = std::cos(angle);
  const double si = std::sin(angle);
  const int a = (c + 1) % 3;
  const int b = (c + 2) % 3;
  Matrix r;
  r.m[a][a] = co;
  r.m[a][b] = -si;
  r.m[b][a] = si;
  r.m[b][b] = co;
  return r;
}

// Local z onto the model component c: exactly, by a cyclic permutation, or by quarter turns
// whose cosines are not 0, so the object's axis is c up to rounding.
inline Matrix zOnto(int c, bool exact) {
  Matrix r;
  if (c == 2) return r;
  if (exact) {
    r = Matrix{{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}};
    // c == 1: (x, y, z) -> (y, z, x) of local, i.e. model y = local z.
    if (c == 1) {
      r.m[0][1] = 1;  // model x = local y
      r.m[1][2] = 1;  // model y = local z
      r.m[2][0] = 1;  // model z = local x
    } else {
      r.m[0][2] = 1;  // model x = local z
      r.m[1][0] = 1;
      r.m[2][1] = 1;
    }
    return r;
  }
  return c == 1 ? turnAbout(0, -kPi / 2) : turnAbout(1, kPi / 2);
}

inline Matrix randomTurn(Random& r) {
  // A unit quaternion from four normal-ish numbers.
  double q[4];
  double n = 0;
  do {
    n = 0;
    for (double& v : q) {
      v = r.range(-1, 1);
      n += v * v;
    }
  } while (n < 1e-3 || n > 1);
  n = std::sqrt(n);
  const double w = q[0] / n, x = q[1] / n, y = q[2] / n, z = q[3] / n;
  Matrix m;
  m.m[0][0] = 1 - 2 * (y * y + z * z);
  m.m[0][1] = 2 * (x * y - z * w);
  m.m[0][2] = 2 * (x * z + y * w);
  m.m[1][0] = 2 * (x * y + z * w);
  m.m[1][1] = 1 - 2 * (x * x + z * z);
  m.m[1][2] = 2 * (y * z - x * w);
  m.m[2][0] = 2 * (x * z - y * w);
  m.m[2][1] = 2 * (y * z + x * w);
  m.m[2][2] = 1 - 2 * (x * x + y * y);
  return m;
}

// Local object to model: turn, scale, shift.
struct Placement {
  Matrix turn;
  double scale = 1;
  Vec3 offset;
  Vec3 apply(Vec3 p) const { return add(offset, scaled(turn.apply(p), scale)); }
  Vec3 direction(Vec3 d) const { return unit(turn.apply(d)); }
};

inline double randomAngle(Random& r) {
  switch (r.below(4)) {
    case 0:
      return r.below(8) * (kPi / 4);  // round angles, rounded
    default:
      return r.range(0, 2 * kPi);
  }
}

inline Placement randomPlacement(Random& r, int c) {
  Placement p;
  switch (r.below(5)) {
    case 0:
      p.turn = zOnto(c, true);
      break;
    case 1:
      p.turn = zOnto(c, true).then(turnAbout(c, randomAngle(r)));
      break;
    case 2:
      p.turn = zOnto(c, false).then(turnAbout(c, randomAngle(r)));
      break;
    case 3:
      p.turn = zOnto(c, false);
      break;
    default:
      p.turn = randomTurn(r);
  }
  p.scale = r.chance(0.3) ? 1.0 : std::exp(r.range(std::log(0.25), std::log(4.0)));
  if (r.chance(0.2)) return p;
  p.offset = r.chance(0.4) ? Vec3{r.eighth(-2, 2), r.eighth(-2, 2), r.eighth(-2, 2)}
                           : Vec3{r.range(-2, 2), r.range(-2, 2), r.range(-2, 2)};
  return p;
}

// The local object: polygons about the local z axis within about [-1, 1]^3, the local heights
// of its caps and rings, and the local direction a Fit point there would be pushed along.
struct Local {
  std::vector<std::vector<Vec3>> polygons;
  std::vector<double> heights;
  bool downward = false;  // Fit normals along -z (terrains) instead of toward the axis
};

// Corner j of n on a circle: corner n is corner 0 bit for bit, so rings close without a crack.
inline Vec3 onCircle(int j, int n, double radius, double z) {
  const double a = 2 * kPi * (j % n) / n;
  return {radius * std::cos(a), radius * std::sin(a), z};
}

inline void addRing(Local& o, int n, double r0, double z0, double r1, double z1) {
  for (int j = 0; j < n; ++j) {
    o.polygons.push_back({onCircle(j, n, r0, z0), onCircle(j + 1, n, r0, z0),
                          onCircle(j + 1, n, r1, z1), onCircle(j, n, r1, z1)});
  }
}

// A cap at height z: one n-gon (fanned from its first corner by the capture) or a fan of
// triangles about a centre vertex.
inline void addCap(Local& o, Random& r, int n, double radius, double z, bool up) {
  std::vector<Vec3> ring;
  for (int j = 0; j < n; ++j) ring.push_back(onCircle(j, n, radius, z));
  if (!up) std::reverse(ring.begin(), ring.end());
  if (r.chance(0.6)) {
    o.polygons.push_back(ring);
  } else {
    for (int j = 0; j < n; ++j) o.polygons.push_back({{0, 0, z}, ring[j], ring[(j + 1) % n]});
  }
  o.heights.push_back(z);
}

inline Local cylinder(Random& r) {
  Local o;
  const int n = 3 + r.below(22);
  const double radius = r.range(0.3, 1);
  const double h = r.range(0.3, 1);
  const int rows = 1 + r.below(3);
  const double taper = r.chance(0.25) ? r.range(0.5, 1.2) : 1.0;
  const auto radiusAt = [&](int k) { return radius * (1 + (taper - 1) * k / rows); };
  const auto zAt = [&](int k) { return -h + 2 * h * k / rows; };
  for (int k = 0; k < rows; ++k) {
    addRing(o, n, radiusAt(k), zAt(k), radiusAt(k + 1), zAt(k + 1));
    o.heights.push_back(zAt(k + 1));
  }
  addCap(o, r, n, radiusAt(0), zAt(0), false);
  if (r.chance(0.85)) addCap(o, r, n, radiusAt(rows), zAt(rows), true);
  return o;
}

inline Local torus(Random& r) {
  Local o;
  const double big = r.range(0.5, 1);
  const double small = big * r.range(0.1, 0.45);
  const int nu = 6 + r.below(15);
  const int nv = 4 + r.below(9);
  const auto at = [&](int i, int j) {
    const double a = 2 * kPi * (i % nu) / nu;
    const double b = 2 * kPi * (j % nv) / nv;
    const double rr = big + small * std::cos(b);
    return Vec3{rr * std::cos(a), rr * std::sin(a), small * std::sin(b)};
  };
  for (int i = 0; i < nu; ++i) {
    for (int j = 0; j < nv; ++j) {
      o.polygons.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)});
    }
  }
  for (int j = 0; j < nv; ++j) o.heights.push_back(at(0, j).z);
  return o;
}

inline Local box(Random& r) {
  Local o;
  const double e[3] = {r.range(0.2, 1), r.range(0.2, 1), r.range(0.2, 1)};
  const int k = 1 + r.below(3);
  // Each face: the fixed component f at side s, the other two (a, b) subdivided k x k.
  for (int f = 0; f < 3; ++f) {
    for (const double s : {-1.0, 1.0}) {
      const int a = (f + 1) % 3;
      const int b = (f + 2) % 3;
      for (int i = 0; i < k; ++i) {
        for (int j = 0; j < k; ++j) {
          const auto at = [&](int ii, int jj) {
            Vec3 p;
            component(p, f) = s * e[f];
            component(p, a) = e[a] * (-1 + 2.0 * ii / k);
            component(p, b) = e[b] * (-1 + 2.0 * jj / k);
            return p;
          };
          std::vector<Vec3> q{at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)};
          if (s < 0) std::reverse(q.begin(), q.end());
          o.polygons.push_back(q);
        }
      }
    }
  }
  for (int i = 0; i <= k; ++i) o.heights.push_back(e[2] * (-1 + 2.0 * i / k));
  return o;
}

inline Local sphere(Random& r) {
  Local o;
  const int nLat = 3 + r.below(10);
  const int nLon = 4 + r.below(17);
  const double radius = r.range(0.4, 1);
  const auto at = [&](int i, int j) {
    const double theta = kPi * i / nLat;
    const double phi = 2 * kPi * (j % nLon) / nLon;
    return Vec3{radius * std::sin(theta) * std::cos(phi), radius * std::sin(theta) * std::sin(phi),
                radius * std::cos(theta)};
  };
  for (int i = 0; i < nLat; ++i) {
    for (int j = 0; j < nLon; ++j) {
      if (i == 0) {
        o.polygons.push_back({at(0, 0), at(1, j), at(1, j + 1)});
      } else if (i == nLat - 1) {
        o.polygons.push_back({at(i, j), at(nLat, 0), at(i, j + 1)});
      } else {
        o.polygons.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)});
      }
    }
    o.heights.push_back(at(i, 0).z);
  }
  return o;
}

// A height field over [-1, 1]^2, as quads or triangles, with repeated grid lines here and there
// (vertical cliffs).
inline Local terrain(Random& r) {
  Local o;
  o.downward = true;
  const auto lines = [&](int n) {
    std::vector<double> t;
    for (int i = 0; i <= n; ++i) t.push_back(-1 + 2.0 * i / n);
    for (int k = r.below(3); k > 0; --k) {
      const std::size_t at = 1 + std::size_t(r.below(n - 1));
      t.insert(t.begin() + std::ptrdiff_t(at), t[at]);
    }
    return t;
  };
  const std::vector<double> xs = lines(4 + r.below(9));
  const std::vector<double> ys = lines(4 + r.below(9));
  const double a = r.range(0.05, 0.6), b = r.range(0.5, 4), c = r.range(0.5, 4);
  const double pa = r.range(0, 6), pb = r.range(0, 6);
  const bool steps = r.chance(0.3);
  std::vector<double> z(xs.size() * ys.size());
  for (std::size_t j = 0; j < ys.size(); ++j) {
    for (std::size_t i = 0; i < xs.size(); ++i) {
      double h = a * std::sin(b * xs[i] + pa) * std::cos(c * ys[j] + pb);
      if (steps) h = std::round(h * 8) / 8;
      if ((i > 0 && xs[i] == xs[i - 1]) || (j > 0 && ys[j] == ys[j - 1])) h += r.range(0.05, 0.3);
      z[j * xs.size() + i] = h;
    }
  }
  const int cut = r.below(3);
  for (std::size_t j = 0; j + 1 < ys.size(); ++j) {
    for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
      const auto at = [&](std::size_t ii, std::size_t jj) {
        return Vec3{xs[ii], ys[jj], z[jj * xs.size() + ii]};
      };
      const Vec3 p = at(i, j), q = at(i + 1, j), s = at(i + 1, j + 1), t = at(i, j + 1);
      if (cut == 0) {
        o.polygons.push_back({p, q, s, t});
      } else if (cut == 1) {
        o.polygons.push_back({p, q, s});
        o.polygons.push_back({p, s, t});
      } else {
        o.polygons.push_back({p, q, t});
        o.polygons.push_back({q, s, t});
      }
    }
  }
  for (int k = 0; k < 3; ++k) o.heights.push_back(z[std::size_t(r.below(int(z.size())))]);
  return o;
}

// A prism over an n-gon (star-shaped, not always convex), its top scaled and twisted, the caps
// single n-gons as the capture fans them.
inline Local ngonSolid(Random& r) {
  Local o;
  const int n = 5 + r.below(8);
  std::vector<double> angles;
  for (int j = 0; j < n; ++j)
    angles.push_back(r.chance(0.5) ? 2 * kPi * j / n : r.range(0, 2 * kPi));
  std::sort(angles.begin(), angles.end());
  std::vector<double> radii;
  for (int j = 0; j < n; ++j) radii.push_back(r.chance(0.5) ? 0.8 : r.range(0.4, 1));
  const double h = r.range(0.2, 1);
  const double top = r.chance(0.5) ? 1.0 : r.range(0.3, 1.2);
  const double twist = r.chance(0.5) ? 0.0 : r.range(-0.5, 0.5);
  std::vector<Vec3> bottom, upper;
  for (int j = 0; j < n; ++j) {
    bottom.push_back({radii[j] * std::cos(angles[j]), radii[j] * std::sin(angles[j]), -h});
    upper.push_back({top * radii[j] * std::cos(angles[j] + twist),
                     top * radii[j] * std::sin(angles[j] + twist), h});
  }
  for (int j = 0; j < n; ++j) {
    const int k = (j + 1) % n;
    o.polygons.push_back({bottom[j], bottom[k], upper[k], upper[j]});
  }
  o.polygons.push_back(std::vector<Vec3>(bottom.rbegin(), bottom.rend()));
  o.polygons.push_back(upper);
  o.heights = {-h, h};
  return o;
}

}  // namespace scenes

// The scene of `family` for one seed.
inline SurfaceScene makeSurfaceScene(Family family, Random& r) {
  using namespace scenes;
  SurfaceScene s;
  s.family = familyName(family);
  s.axis = r.below(3);
  const int c = componentOfAxis(s.axis);
  Local o;
  switch (family) {
    case Family::Cylinder:
      o = cylinder(r);
      break;
    case Family::TurnedCylinder:
      o = cylinder(r);
      break;
    case Family::Torus:
      o = torus(r);
      break;
    case Family::Box:
      o = box(r);
      break;
    case Family::Sphere:
      o = sphere(r);
      break;
    case Family::Terrain:
      o = terrain(r);
      break;
    default:
      o = ngonSolid(r);
  }
  Placement place = randomPlacement(r, c);
  if (family == Family::TurnedCylinder) {
    // Along the axis up to rounding and turned about it: its walls are parallel to the axis
    // up to rounding, edge-on to every Flat line along it.
    place.turn = zOnto(c, r.chance(0.5)).then(turnAbout(c, randomAngle(r)));
  }
  for (const auto& polygon : o.polygons) {
    std::vector<Vec3> q;
    for (const Vec3& p : polygon) q.push_back(place.apply(p));
    s.polygons.push_back(q);
  }
  const auto corner = [&] {
    const auto& polygon = s.polygons[std::size_t(r.below(int(s.polygons.size())))];
    return polygon[std::size_t(r.below(int(polygon.size())))];
  };
  const auto height = [&] { return o.heights[std::size_t(r.below(int(o.heights.size())))]; };

  switch (r.below(6)) {
    case 0:
    case 1:
    case 2:
      s.centre = place.apply({0, 0, 0});
      break;
    case 3:
      s.centre = place.apply({0, 0, r.range(-1, 1)});
      break;
    case 4:
      s.centre = place.apply({r.range(-1, 1), r.range(-1, 1), r.range(-1, 1)});
      break;
    default: {
      s.centre = place.apply({0, 0, 0});
      const Vec3 v = corner();
      component(s.centre, r.below(3)) = component(v, r.below(3));
    }
  }

  const int n = 30 + r.below(30);
  for (int k = 0; k < n; ++k) {
    Vec3 local{r.range(-1.5, 1.5), r.range(-1.5, 1.5), r.range(-1.5, 1.5)};
    Vec3 p;
    switch (r.below(11)) {
      case 0:  // on the object's axis
        p = place.apply({0, 0, local.z});
        break;
      case 1:  // at the height of a cap or ring
        local.z = height();
        p = place.apply(local);
        break;
      case 2:  // on the object's axis at a cap's height
        p = place.apply({0, 0, height()});
        break;
      case 3: {  // one or two coordinates of a corner
        p = place.apply(local);
        const Vec3 v = corner();
        const int i = r.below(3);
        component(p, i) = component(v, i);
        if (r.chance(0.5)) component(p, (i + 1 + r.below(2)) % 3) = component(v, (i + 1) % 3);
        if (r.chance(0.3)) {
          const int j = (i + 1 + r.below(2)) % 3;
          component(p, j) = component(v, j);
        }
        break;
      }
      case 4: {  // on a line through the centre along a model axis (Pipe's axis among them)
        p = s.centre;
        component(p, r.below(3)) += r.range(-2, 2) * place.scale;
        break;
      }
      case 5: {  // on the line from the centre through a corner
        const Vec3 v = corner();
        const double t = r.chance(0.5) ? 2.0 : r.chance(0.5) ? 0.5 : r.range(0.2, 3);
        p = add(s.centre, scaled(sub(v, s.centre), t));
        break;
      }
      case 6: {  // the centre's axis coordinate, the rest anywhere
        p = place.apply(local);
        component(p, c) = component(s.centre, c);
        break;
      }
      case 7: {  // a corner's axis coordinate: a Pipe line level with a cap's corner
        p = place.apply(local);
        component(p, c) = component(corner(), c);
        break;
      }
      default:  // inside, outside and around
        p = place.apply(local);
    }
    s.points.push_back(p);
    Vec3 d;
    if (o.downward) {
      // A cage over the ground: straight down (along a model axis up to the rounding of the
      // turn), or tilted.
      d = r.chance(0.5) ? Vec3{0, 0, -1} : Vec3{0.3 * r.range(-1, 1), 0.3 * r.range(-1, 1), -1};
    } else if (r.chance(0.2)) {
      d = {r.range(-1, 1), r.range(-1, 1), r.range(-1, 1)};
    } else {
      const bool toAxis = r.chance(0.5);
      d = {-local.x + 0.2 * r.range(-1, 1), -local.y + 0.2 * r.range(-1, 1),
           toAxis ? 0.2 * r.range(-1, 1) : -local.z};
    }
    if (dot(d, d) < 1e-6) d = {0, 0, -1};
    s.normals.push_back(place.direction(d));
  }
  return s;
}

}  // namespace veskel::test
