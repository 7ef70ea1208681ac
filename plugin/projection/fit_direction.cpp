#include "projection/fit_direction.h"

#include <cmath>

#include "projection/centroid_index.h"
#include "projection/scale_guard.h"

namespace veskel {

namespace {

constexpr double kOneThird = 1.0 / 3.0;  // correctly rounded: the double nearest 1/3
constexpr double kNoScore = -1.0;        // no triangle taken yet; a score is never negative

double length(double x, double y, double z) { return std::sqrt(x * x + y * y + z * z); }

// The centre of fitCentre, with the nearest centroid from `nearest`.
template <typename Nearest>
Vec3 fitCentreWith(const FitPoint& point, Vec3 p, int direction, double magnet, Nearest nearest) {
  // Each guide polygon that uses the point counts once; the link's corner is not needed.
  Vec3 s;
  for (const GuideLink* link = point.links; link != nullptr; link = link->next) {
    const double* n = link->polygon->normal;
    if (direction == 0) {
      s = {s.x + n[0], s.y + n[1], s.z + n[2]};
    } else {
      s = {s.x - n[0], s.y - n[1], s.z - n[2]};
    }
  }
  const Vec3 centre{p.x + s.x, p.y + s.y, p.z + s.z};
  if (magnet == 0.0) {
    return centre;
  }

  // Without a triangle, or at the chosen centroid, the pull has no direction: left out.
  const std::optional<Vec3> m = nearest();
  if (!m) {
    return centre;
  }
  const double e = length(s.x, s.y, s.z);
  const double l = length(m->x, m->y, m->z);
  if (l == 0.0) {
    return centre;
  }
  const Vec3 g{magnet * ((e * m->x) / l), magnet * ((e * m->y) / l), magnet * ((e * m->z) / l)};
  if (direction == 0) {
    return {centre.x + g.x, centre.y + g.y, centre.z + g.z};
  }
  return {centre.x - g.x, centre.y - g.y, centre.z - g.z};
}

}  // namespace

Vec3 triangleNormal(const TargetTriangle& t) {
  const double e1u = t.u[1] - t.u[0];
  const double e1v = t.v[1] - t.v[0];
  const double e1w = t.w[1] - t.w[0];
  const double e2u = t.u[2] - t.u[0];
  const double e2v = t.v[2] - t.v[0];
  const double e2w = t.w[2] - t.w[0];
  return {e1v * e2w - e1w * e2v, e1w * e2u - e1u * e2w, e1u * e2v - e1v * e2u};
}

Vec3 triangleCentroid(const TargetTriangle& t) {
  return {(t.u[0] + t.u[1] + t.u[2]) * kOneThird, (t.v[0] + t.v[1] + t.v[2]) * kOneThird,
          (t.w[0] + t.w[1] + t.w[2]) * kOneThird};
}

Vec3 planeFoot(Vec3 p, const TargetTriangle& t) {
  const Vec3 n = triangleNormal(t);
  return planeFootFrom(p, Vec3{t.u[0], t.v[0], t.w[0]}, n, n.x * n.x + n.y * n.y + n.z * n.z);
}

bool triangleHasPlane(const TargetTriangle& t) {
  const Vec3 n = triangleNormal(t);
  return n.x != 0.0 || n.y != 0.0 || n.z != 0.0;
}

double triangleScore(Vec3 p, const TargetTriangle& t) {
  const Vec3 n = triangleNormal(t);
  return scoreFrom(p, triangleCentroid(t), Vec3{t.u[0], t.v[0], t.w[0]}, n,
                   n.x * n.x + n.y * n.y + n.z * n.z);
}

std::optional<Vec3> nearestCentroid(Vec3 p, const TargetTriangle* first) {
  const TargetTriangle* best = nullptr;
  double bestScore = kNoScore;
  for (const TargetTriangle* t = first; t != nullptr; t = t->next) {
    // A triangle without a plane has no score, so it can never be chosen.
    if (!triangleHasPlane(*t)) {
      continue;
    }
    const double s = triangleScore(p, *t);
    // A score that under- or overflowed is no score either: the choice must not rest on it.
    if (!std::isfinite(s)) {
      continue;
    }
    // Strict: of equal scores the earlier triangle stays.
    if (bestScore == kNoScore || bestScore > s) {
      best = t;
      bestScore = s;
    }
  }
  if (best == nullptr) {
    return std::nullopt;
  }
  const Vec3 c = triangleCentroid(*best);
  return Vec3{c.x - p.x, c.y - p.y, c.z - p.z};
}

Vec3 fitCentre(
    const FitPoint& point, Vec3 p, int direction, double magnet, const TargetTriangle* triangles) {
  return fitCentreWith(point, p, direction, magnet, [&] { return nearestCentroid(p, triangles); });
}

Vec3 fitCentre(const FitPoint& point,
               Vec3 p,
               int direction,
               double magnet,
               const TargetTriangle* triangles,
               const CentroidIndex* index) {
  const bool indexed = index != nullptr && index->usable() && wellScaled(p.x, kMagnetScale) &&
                       wellScaled(p.y, kMagnetScale) && wellScaled(p.z, kMagnetScale);
  return fitCentreWith(point, p, direction, magnet,
                       [&] { return indexed ? index->nearest(p) : nearestCentroid(p, triangles); });
}

}  // namespace veskel
