// The direction of a Fit point: the sum of its guide polygons' normals, reversed for '-', and
// optionally bent toward the centroid of the nearest target triangle (Magnet).
#pragma once

#include <cmath>
#include <optional>

#include "capture/work_lists.h"
#include "projection/vec3.h"

namespace veskel {

class CentroidIndex;

// The cross product of the edges from corner 0 to corners 1 and 2, in stored coordinates.
Vec3 triangleNormal(const TargetTriangle& t);

// Centroid of a triangle's corners (model order for Fit): each sum times the double nearest 1/3.
Vec3 triangleCentroid(const TargetTriangle& t);

// Foot of the perpendicular from p onto the triangle's plane. Its corners must not lie on one
// line (the divisor would be 0); see triangleHasPlane.
Vec3 planeFoot(Vec3 p, const TargetTriangle& t);

// True when the triangle's corners span a plane (e1 x e2 is not the zero vector).
bool triangleHasPlane(const TargetTriangle& t);

// |centroid - p| + |foot - centroid|: smaller is better.
double triangleScore(Vec3 p, const TargetTriangle& t);

// The foot and the score from the values planeFoot and triangleScore form from the corners:
// corner 0, the normal n of triangleNormal, n2 = n.x * n.x + n.y * n.y + n.z * n.z, and the
// centroid of triangleCentroid. planeFoot and triangleScore are written with these, so a caller
// that keeps the values gets the same bits without the corners.
inline Vec3 planeFootFrom(Vec3 p, Vec3 corner, Vec3 n, double n2) {
  // The terms in this order (u, w, v): the sum is rounded as it is written.
  const double t0 = ((corner.x - p.x) * n.x + (corner.z - p.z) * n.z + (corner.y - p.y) * n.y) / n2;
  return {p.x + t0 * n.x, p.y + t0 * n.y, p.z + t0 * n.z};
}

inline double scoreFrom(Vec3 p, Vec3 centroid, Vec3 corner, Vec3 n, double n2) {
  const Vec3 f = planeFootFrom(p, corner, n, n2);
  const Vec3 a{centroid.x - p.x, centroid.y - p.y, centroid.z - p.z};
  const Vec3 b{f.x - centroid.x, f.y - centroid.y, f.z - centroid.z};
  return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z) +
         std::sqrt(b.x * b.x + b.y * b.y + b.z * b.z);
}

// Centroid of the best-scoring triangle minus p; ties go to the earlier triangle. Triangles
// without a plane are never chosen; nothing when no triangle can be chosen.
std::optional<Vec3> nearestCentroid(Vec3 p, const TargetTriangle* first);

// The centre of a Fit point at p: p + S (S the signed sum of its linked normals), plus or minus
// the magnet term. The magnet term is left out when there is no triangle to pull toward or when
// p is the chosen centroid (it has no direction there).
Vec3 fitCentre(
    const FitPoint& point, Vec3 p, int direction, double magnet, const TargetTriangle* triangles);

// The same centre, with the nearest centroid found through `index` when it is usable for p
// (the same triangle as the plain scan), else by the plain scan of `triangles`.
Vec3 fitCentre(const FitPoint& point,
               Vec3 p,
               int direction,
               double magnet,
               const TargetTriangle* triangles,
               const CentroidIndex* index);

}  // namespace veskel
