// The direction of a Fit point: the sum of its guide polygons' normals, reversed for '-', and
// optionally bent toward the centroid of the nearest target triangle (Magnet).
#pragma once

#include <cstddef>
#include <optional>

#include "capture/work_lists.h"
#include "geometry/vec3.h"
#include "index/triangle_refs.h"

namespace veskel {

class CentroidIndex;

// Centroid of the best-scoring triangle minus p; ties go to the earlier triangle. Triangles
// without a plane are never chosen; nothing when no triangle can be chosen.
std::optional<Vec3> nearestCentroid(Vec3 p, TriangleRefs triangles);

// The centre of a Fit point at p: p + S (S the signed sum of its linked normals), plus or minus
// the magnet term. The magnet term is left out when there is no triangle to pull toward or when
// p is the chosen centroid (it has no direction there).
Vec3 fitCentre(const FitPoint& point, Vec3 p, int direction, double magnet, TriangleRefs triangles);

// S of fitCentre: the sum of the normals of the point's linked guide polygons, each negated
// for '-'.
Vec3 guideSum(const FitPoint& point, int direction);

// The centres of the n Fit points points[i] at their initial positions, into centres, which
// holds each point's guideSum on entry (so that the links need not be read here): as fitCentre
// with `index`, the nearest centroids of neighbouring points searched together.
void fitCentres(const FitPoint* const* points,
                std::size_t n,
                int direction,
                double magnet,
                TriangleRefs triangles,
                const CentroidIndex* index,
                Vec3* centres);

}  // namespace veskel
