// A uniform grid over the stored (u, v) boxes of the target triangles, for the Flat search of
// points whose frame is the capture frame: each cell lists, in list order, every triangle whose
// box [u0, u2] x [min v, max v] overlaps it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "capture/work_lists.h"
#include "projection/fresh_vector.h"
#include "projection/triangle_refs.h"

namespace veskel {

class UvGrid {
 public:
  // Built over the triangles in list order. Every stored u and v must be finite.
  explicit UvGrid(const TriangleRefs& triangles);

  // The triangles, as ascending list indices, whose box may contain (pu, pv) inclusively: a
  // superset of those whose box does. Empty when (pu, pv) lies outside every box. pu and pv
  // must be finite.
  struct Span {
    const uint32_t* begin;
    const uint32_t* end;
  };
  Span candidates(double pu, double pv) const;

 private:
  int cellU(double u) const;
  int cellV(double v) const;

  double loU_ = 0.0, hiU_ = -1.0, loV_ = 0.0, hiV_ = -1.0;
  double scaleU_ = 0.0, scaleV_ = 0.0;
  int nu_ = 1, nv_ = 1;
  std::vector<uint32_t> cellStart_;  // nu * nv + 1 offsets into refs_
  FreshVector<uint32_t> refs_;
};

}  // namespace veskel
