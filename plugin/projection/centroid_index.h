// An index over the centroids of the target triangles that have a plane, for the magnet's
// nearest-centroid choice: the same triangle as the plain scan of every triangle, found by
// visiting only the centroids that can still beat the best score.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "capture/work_lists.h"
#include "projection/vec3.h"

namespace veskel {

struct CentroidIndexNode {
  float lo[3], hi[3];    // centroid box, rounded outward
  float nlo[3], nhi[3];  // unit normals, largest component positive, rounded outward
  float off;             // largest distance of a centroid from its foot's plane, rounded up
  float radius;          // half-diagonal of the centroid box, rounded up
  float spread;          // half-diagonal of the normal box, rounded up
  uint32_t first;        // leaf: first position in order_; inner: left child
  uint32_t count;        // leaf: entries; inner: 0
  uint32_t right;
};

class CentroidIndex {
 public:
  // Built over the triangles in list order. usable() is false when some coordinate lies
  // outside the range in which every score is proven finite or +infinity (never NaN); the
  // caller then uses the plain scan.
  explicit CentroidIndex(const std::vector<const TargetTriangle*>& triangles);
  bool usable() const { return usable_; }

  // As nearestCentroid over the list: the centroid of the triangle with the smallest score
  // minus p, ties to the earlier triangle, triangles without a plane never chosen. p must be
  // well scaled (see scale_guard.h, kMagnetScale).
  std::optional<Vec3> nearest(Vec3 p) const;

 private:
  using Node = CentroidIndexNode;
  std::vector<const TargetTriangle*> triangles_;
  std::vector<uint32_t> order_;  // list indices of triangles with a plane, leaf order
  std::vector<Node> nodes_;
  uint32_t root_ = 0;
  bool usable_ = false;
};

// The bound of wellScaled for the magnet's coordinates.
constexpr double kMagnetScale = 0x1p64;

}  // namespace veskel
