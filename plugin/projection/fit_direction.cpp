#include "projection/fit_direction.h"

#include <algorithm>
#include <cmath>

#include "geometry/fit_type.h"
#include "geometry/scale_guard.h"
#include "index/centroid_index.h"
#include "index/triangle_score.h"

namespace veskel {

namespace {

constexpr double kNoScore = -1.0;  // no triangle taken yet; a score is never negative

double length(double x, double y, double z) { return std::sqrt(x * x + y * y + z * z); }

// The centre of fitCentre from the point's guideSum s, with the nearest centroid from
// `nearest`.
template <typename Nearest>
Vec3 centreFromSum(Vec3 s, Vec3 p, double magnet, int direction, Nearest nearest) {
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
  if (direction == kPlus) {
    return {centre.x + g.x, centre.y + g.y, centre.z + g.z};
  }
  return {centre.x - g.x, centre.y - g.y, centre.z - g.z};
}

template <typename Nearest>
Vec3 fitCentreWith(const FitPoint& point, Vec3 p, int direction, double magnet, Nearest nearest) {
  return centreFromSum(guideSum(point, direction), p, magnet, direction, nearest);
}

}  // namespace

Vec3 guideSum(const FitPoint& point, int direction) {
  // Each guide polygon that uses the point counts once; the link's corner is not needed.
  Vec3 s;
  for (const GuideLink* link = point.links; link != nullptr; link = nextLink(link)) {
    const double* n = link->polygon->normal;
    if (direction == kPlus) {
      s = {s.x + n[0], s.y + n[1], s.z + n[2]};
    } else {
      s = {s.x - n[0], s.y - n[1], s.z - n[2]};
    }
  }
  return s;
}

std::optional<Vec3> nearestCentroid(Vec3 p, TriangleRefs triangles) {
  const TargetTriangle* best = nullptr;
  double bestScore = kNoScore;
  for (std::size_t k = 0; k < triangles.size(); ++k) {
    const TargetTriangle* t = triangles[k];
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
    const FitPoint& point, Vec3 p, int direction, double magnet, TriangleRefs triangles) {
  return fitCentreWith(point, p, direction, magnet, [&] { return nearestCentroid(p, triangles); });
}

void fitCentres(const FitPoint* const* points,
                std::size_t n,
                int direction,
                double magnet,
                TriangleRefs triangles,
                const CentroidIndex* index,
                Vec3* centres) {
  // centres[i] holds point i's guideSum until its centre is written there.
  if (magnet == 0.0 || index == nullptr || !index->usable()) {
    // No pull, or no index to find it with: the plain scan.
    for (std::size_t i = 0; i < n; ++i) {
      const Vec3 p = points[i]->initial;
      centres[i] = centreFromSum(centres[i], p, magnet, direction,
                                 [&] { return nearestCentroid(p, triangles); });
    }
    return;
  }
  // The points the index serves, searched in packets; the others by the plain scan.
  constexpr std::size_t kRun = 64;
  Vec3 at[kRun];
  std::optional<Vec3> nearest[kRun];
  std::size_t served[kRun];
  for (std::size_t begin = 0; begin < n; begin += kRun) {
    const std::size_t end = std::min(n, begin + kRun);
    std::size_t count = 0;
    for (std::size_t i = begin; i < end; ++i) {
      const Vec3 p = points[i]->initial;
      if (wellScaled(p.x, kMagnetScale) && wellScaled(p.y, kMagnetScale) &&
          wellScaled(p.z, kMagnetScale)) {
        at[count] = p;
        served[count++] = i;
      } else {
        centres[i] = centreFromSum(centres[i], p, magnet, direction,
                                   [&] { return nearestCentroid(p, triangles); });
      }
    }
    index->nearestMany(at, count, nearest);
    for (std::size_t k = 0; k < count; ++k) {
      const std::size_t i = served[k];
      centres[i] = centreFromSum(centres[i], at[k], magnet, direction, [&] { return nearest[k]; });
    }
  }
}

}  // namespace veskel
