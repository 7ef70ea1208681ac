// An index over the centroids of the target triangles that have a plane, for the magnet's
// nearest-centroid choice: the same triangle as the plain scan of every triangle, found by
// visiting only the centroids that can still beat the best score.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "capture/work_lists.h"
#include "geometry/vec3.h"
#include "index/triangle_refs.h"

namespace veskel {

// Children per node of the index.
constexpr int kCentroidIndexWidth = 4;

// Points searched together by CentroidIndex::nearestMany.
constexpr int kCentroidPacket = 8;

// One triangle's centroid (triangleCentroid), as the build of a part of the tree gathers them.
struct CentroidIndexEntry {
  double centroid[3];
};

// A node: per child slot, the child's bounds in structure-of-arrays form, so that the bounds
// of all children are formed together.
struct CentroidIndexNode {
  static constexpr int kWidth = kCentroidIndexWidth;
  float lo[3][kWidth], hi[3][kWidth];  // centroid box, rounded outward
  float axis[3][kWidth];  // unit vector along the centre of the box of unit normals, each in
                          // either sense
  float zlo[kWidth], zhi[kWidth];  // the centroids along the axis, rounded outward
  float off[kWidth];       // twice the largest distance of a centroid from its plane, rounded up
  float radius[kWidth];    // half-diagonal of the centroid box, rounded up
  float spread[kWidth];    // |u - axis| at most this for each unit normal u or -u, rounded up
  float extent[kWidth];    // largest magnitude of a centroid box coordinate
  uint32_t child[kWidth];  // inner: node index; leaf: first entry
  uint32_t count[kWidth];  // leaf: entries; inner: 0
  uint32_t children;       // slots in use, from slot 0
};

class CentroidIndex {
 public:
  // Built over the triangles in list order, on all cores; the triangles must outlive the
  // index, which reads them again. usable() is false when some coordinate lies outside the
  // range in which every score is proven finite (never NaN), or for more than
  // kMaxIndexedTriangles triangles; the caller then uses the plain scan.
  explicit CentroidIndex(const TriangleRefs& triangles);
  bool usable() const { return usable_; }

  // As nearestCentroid over the list: the centroid of the triangle with the smallest score
  // minus p, ties to the earlier triangle, triangles without a plane never chosen. p must be
  // well scaled (see scale_guard.h, kMagnetScale). The search starts from the triangle this
  // thread's previous search chose, which only its time depends on.
  std::optional<Vec3> nearest(Vec3 p) const;

  // As nearest for each of the n points at p (each well scaled), into out: neighbouring points
  // searched together, so that a node's bounds are formed for all of them at once.
  void nearestMany(const Vec3* p, std::size_t n, std::optional<Vec3>* out) const;

 private:
  // The tests' view of the choice as a list position (tests/support/centroid_index_probe.h).
  friend struct CentroidIndexProbe;

  using Node = CentroidIndexNode;
  // The entry of the smallest (score, list position), the search started from entry `start`
  // (any value; one beyond the entries starts from none).
  std::optional<uint32_t> nearestEntry(Vec3 p, uint32_t start) const;

  // As nearestEntry for the k points p[0, k) (k at most kCentroidPacket) at once, into out
  // (the largest uint32_t: none).
  void nearestEntries(const Vec3* p, int k, uint32_t start, uint32_t* out) const;

  TriangleRefs triangles_;
  uint32_t entryCount_ = 0;
  // The list position of each entry: the triangles with a plane, in leaf order. Their
  // centroids and scores are formed from the triangles, with the same bits as the plain scan's,
  // so that the index keeps 4 bytes per triangle besides its nodes.
  std::unique_ptr<uint32_t[]> listIndex_;
  std::unique_ptr<Node[]> nodes_;  // the root first
  bool usable_ = false;
};

// The bound of wellScaled for the magnet's coordinates.
constexpr double kMagnetScale = 0x1p64;

}  // namespace veskel
