// Enlarging a background polygon before it is cut into triangles.
#pragma once

#include "geometry/vec3.h"

namespace veskel {

// Pushes each of the n corners (model coordinates, changed in place) away from the corners'
// centroid, which is taken once from the corners as they are on entry. A corner that differs
// from the centroid in x or y moves by |zoomPolygon| along the line from the centroid (the
// setting enters squared); one that differs in z alone, or not at all, moves by zoomPolygon with
// its sign along z (away from the centroid for a positive value, toward it for a negative one; a
// corner on the centroid along +z or -z). n >= 1.
void zoomPolygonCorners(Vec3* corners, int n, double zoomPolygon);

}  // namespace veskel
