#include "capture/zoom_polygon.h"

#include <cassert>
#include <cmath>

namespace veskel {

void zoomPolygonCorners(Vec3* corners, int n, double zoomPolygon) {
  assert(n >= 1 && "a polygon to enlarge has corners");
  // The centroid of the corners as given, before any of them moves.
  Vec3 c;
  for (int i = 0; i < n; ++i) {
    c.x += corners[i].x;
    c.y += corners[i].y;
    c.z += corners[i].z;
  }
  c.x /= n;
  c.y /= n;
  c.z /= n;

  // The square through the general power function, as the enlargement is defined.
  const double z2 = std::pow(zoomPolygon, 2.0);
  for (int i = 0; i < n; ++i) {
    Vec3& p = corners[i];
    const double dx = p.x - c.x;
    const double dy = p.y - c.y;
    const double dz = p.z - c.z;
    Vec3 push;
    if (dx != 0.0) {
      const double a = dy / dx;
      const double b = dz / dx;
      double s = std::sqrt(z2 / (a * a + b * b + 1));
      if (dx < 0.0) {
        s = -s;
      }
      push = {s, a * s, b * s};
    } else if (dy != 0.0) {
      const double c1 = dz / dy;
      double t = std::sqrt(z2 / (c1 * c1 + 1));
      if (dy < 0.0) {
        t = -t;
      }
      push = {0.0, t, c1 * t};
    } else {
      // Along z the setting keeps its sign; a corner on the centroid (dz = 0) goes along +z.
      push = {0.0, 0.0, dz < 0.0 ? -zoomPolygon : zoomPolygon};
    }
    p.x += push.x;
    p.y += push.y;
    p.z += push.z;
  }
}

}  // namespace veskel
