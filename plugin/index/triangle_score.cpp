/*
 * Works out a triangle's normal and centroid afresh from its corners on each call and feeds them
 * to the header's inline foot and score formulas.
 */
#include "index/triangle_score.h"

namespace veskel {

namespace {

constexpr double kOneThird = 1.0 / 3.0;  // correctly rounded: the double nearest 1/3

}  // namespace

Vec3 triangleNormal(const TargetTriangle& t) {
  const double e1u = t.u[1] - t.u[0];
  const double e1v = t.v[1] - t.v[0];
  const double e1w = t.w[1] - t.w[0];
  const double e2u = t.u[2] - t.u[0];
  const double e2v = t.v[2] - t.v[0];
  const double e2w = t.w[2] - t.w[0];
  // Not normalised: corners (0,0,0), (2,0,0), (0,2,0) give (0,0,4), twice the area as length;
  // planeFootFrom divides by the squared length, so the scale cancels.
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

// Needs triangleHasPlane to hold: a zero normal makes the foot 0/0, and the resulting NaN score
// compares false against any other.
double triangleScore(Vec3 p, const TargetTriangle& t) {
  const Vec3 n = triangleNormal(t);
  return scoreFrom(p, triangleCentroid(t), Vec3{t.u[0], t.v[0], t.w[0]}, n,
                   n.x * n.x + n.y * n.y + n.z * n.z);
}

}  // namespace veskel
