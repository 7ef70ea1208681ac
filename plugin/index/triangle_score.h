// The magnet's score of a target triangle for a point: the distance to its centroid plus the
// distance from there to the point's foot on its plane, with the parts it is formed from. The
// plain scan of the Fit direction and the centroid index both choose by it.
#pragma once

#include <cmath>

#include "capture/work_lists.h"
#include "geometry/vec3.h"

namespace veskel {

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

}  // namespace veskel
