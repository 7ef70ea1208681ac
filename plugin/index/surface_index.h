// The indexes of one run's target surface, built once after the background scan: they
// propose, for each point, the triangles its surface search must look at. The exact tests of
// the search then decide on those candidates in list order, so results, ties and edge
// ownership are those of the search over every triangle.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "base/fresh_vector.h"
#include "capture/work_lists.h"
#include "geometry/frames.h"
#include "geometry/hit_bounds.h"
#include "index/centre_grid.h"
#include "index/centroid_index.h"
#include "index/triangle_bvh.h"
#include "index/triangle_refs.h"
#include "index/uv_grid.h"
#include "settings/fit_settings.h"

namespace veskel {

// A Flat candidate's quick tests by their bounds: the stored u range (u[0], u[2]) and the
// least and largest stored v, exact, which for finite values reject exactly what the tests on
// the three corners reject.
struct FlatBox {
  double loU, hiU, loV, hiV;
};

struct SurfaceIndex {
  // Indexes over the triangle list for the settings' fitType (and, for Fit with a magnet, the
  // centroids). An index is left out where its proof does not cover the stored coordinates.
  SurfaceIndex(const FitSettings& settings, const WorkLists& lists);

  // The candidates of the point at model `position` with frame `framed`: ascending list
  // indices, a superset of the triangles the search could take. `scratch` holds them when
  // they are not a stored list. False when no index covers this point: search every triangle.
  // With the Flat grid's prepared triangles (prepared()), `boxes` holds each candidate's stored
  // u range and v range, one box per candidate in the span's order; else null.
  struct Span {
    const uint32_t* begin;
    const uint32_t* end;
    const FlatBox* boxes = nullptr;
  };
  bool candidates(const FramedPoint& framed,
                  const Vec3& position,
                  std::vector<uint32_t>& scratch,
                  Span& out) const;

  // The same for a point in the capture frame itself (Flat, its frame the capture frame's
  // permutation), at `p` in that frame.
  bool flatCandidates(const Uvw& p, Span& out) const;

  // The same for a point off the capture frame's grid, along its line. With a stretch whose
  // reach is above 0, a point on a turned line is given only the candidates of the stretch of
  // its line from just behind it to `reach` beyond it in its direction (stretch.applied). A
  // nearest hit then found within stretch.sure of the point, in its direction, is the nearest
  // of the whole line, the same one the whole line gives; beyond that, or with no hit, the
  // point must be searched again without the stretch.
  struct Stretch {
    double reach = 0.0;
    bool applied = false;
    double sure = 0.0;
  };
  bool lineCandidates(const FramedPoint& framed,
                      const Vec3& position,
                      std::vector<uint32_t>& scratch,
                      Span& out,
                      Stretch* stretch = nullptr) const;

  const CentroidIndex* centroids() const { return centroids_.get(); }
  // Fit with the magnet: every frame's centre is made, so the centroid index goes, and the
  // line searches' tree, not held beside it, is built now (on the calling thread's team; call
  // it from outside the projection's blocks).
  void centresMade();
  // Whether the line searches' tree has been built yet (Ball builds it when a line needs it).
  bool treeBuilt() const { return builtTree_.load() != nullptr; }

  // The triangles' prepared hit tests in list order, for the Flat search in the capture frame
  // when many more points than triangles will ask; null otherwise.
  const PreparedTriangle* prepared() const {
    return prepared_.empty() ? nullptr : prepared_.data();
  }

  int32_t fitType;
  TriangleRefs triangles;  // list order

 private:
  // The BVH query of a point off the capture frame's grid; false when no index covers it.
  bool lineQueryOf(const FramedPoint& framed,
                   Vec3 position,
                   LineQuery& query,
                   Stretch* stretch) const;
  // The tree, built by the first search that needs it (from any thread): in Ball, where the
  // centre grid serves the lines, often none does, and the tree is never held.
  const TriangleBvh& bvh() const;
  void buildTree() const;  // on the calling thread's team
  std::unique_ptr<UvGrid> grid_;
  bool lines_ = false;  // the line searches are indexed (by the tree, and the centre grid)
  mutable std::once_flag bvhBuilt_;
  mutable std::unique_ptr<TriangleBvh> bvh_;
  // The tree once built, for the searches' look: std::call_once writes thread-local state on
  // every call.
  mutable std::atomic<const TriangleBvh*> builtTree_{nullptr};
  std::unique_ptr<CentreGrid> centreGrid_;  // Ball: all lines pass through its centre
  std::unique_ptr<CentroidIndex> centroids_;
  double sceneMax_ = 0.0;  // largest stored coordinate magnitude (found for the line searches)
  FreshVector<PreparedTriangle> prepared_;
  FreshVector<FlatBox> boxes_;  // with prepared_: one per entry of the grid's lists
};

// The bound of wellScaled for coordinates searched along a turned line.
constexpr double kSurfaceScale = 0x1p100;

}  // namespace veskel
