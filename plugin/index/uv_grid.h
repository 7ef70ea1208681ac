// A uniform grid over float boxes in a plane, a few per triangle: each cell lists, in list
// order, every triangle one of whose boxes overlaps it. Over the stored (u, v) boxes of the
// target triangles it serves the Flat search of points whose frame is the capture frame.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/fresh_vector.h"
#include "capture/work_lists.h"
#include "index/triangle_refs.h"

namespace veskel {

// A box [loU, hiU] x [loV, hiV].
struct UvBox {
  float loU, hiU, loV, hiV;
};

class UvGrid {
 public:
  // Built over the triangles' stored (u, v) boxes, the boxes that the Flat quick test (u range)
  // and the first two steps of insideTriangle (v range) accept, both inclusive, rounded
  // outward to floats: a box that contains a position still does. Every stored u and v must be
  // finite. `queries`, the number of points that will ask, sets how fine the cells are;
  // `extent`, when given, must be the box of all the boxes.
  UvGrid(const TriangleRefs& triangles,
         std::size_t queries,
         std::optional<UvBox> extent = std::nullopt);

  // The boxes of each triangle, as items in any order, made again in each pass of the build
  // rather than kept (cheaper than the memory). Boxes are not empty and hold finite ends.
  class Boxes {
   public:
    static constexpr int kMost = 3;
    virtual ~Boxes() = default;
    // Writes the boxes of item k, at most kMost, and its triangle's list position; returns the
    // count of boxes.
    virtual int boxesOf(std::size_t k, UvBox* out, uint32_t& triangle) const = 0;
    // A box holding every box, when it is known without a pass over them.
    virtual std::optional<UvBox> extent() const { return std::nullopt; }
    // Whether making an item's boxes costs more than keeping its cells from the count to the
    // fill (12 bytes an item while the grid is built).
    virtual bool keepCells() const { return false; }
  };
  // Built over `count` items' boxes, about `trianglesPerCell` items per cell; each triangle
  // has one item, and is listed once in a cell that several of its boxes overlap. Boxes far
  // larger than a cell would be listed in many cells: past `maxRefsPerTriangle` listings per
  // triangle in some window of 16384 items the grid is made coarser.
  UvGrid(std::size_t count, const Boxes& boxes, double trianglesPerCell, double maxRefsPerTriangle);

  // The triangles, as ascending list indices, whose box may contain (pu, pv) inclusively: a
  // superset of those whose box does. Empty when (pu, pv) lies outside every box. pu and pv
  // must be finite.
  struct Span {
    const uint32_t* begin;
    const uint32_t* end;
  };
  Span candidates(double pu, double pv) const;

  // Every cell's list, one after another: a span of candidates lies within it.
  std::span<const uint32_t> lists() const { return {refs_.data(), refs_.size()}; }

 private:
  static int cellOf(double y, int n);  // floor(y) clamped to [0, n - 1]
  int cellU(double u) const;
  int cellV(double v) const;
  struct Cells {
    int i0, i1, j0, j1;
  };
  Cells cellsOf(const UvBox& b) const;
  // Calls f(cell) for each cell of the boxes' cells, once per cell.
  template <typename F>
  void forCells(const Cells* cells, int count, F&& f) const;

  double loU_ = 0.0, hiU_ = -1.0, loV_ = 0.0, hiV_ = -1.0;
  double scaleU_ = 0.0, scaleV_ = 0.0;
  int nu_ = 1, nv_ = 1;
  std::vector<uint32_t> cellStart_;  // nu * nv + 1 offsets into refs_
  FreshVector<uint32_t> refs_;
};

// A cell index is floor((x - lo) * scale) clamped to the grid. Each step is monotone in x
// (rounded subtraction and multiplication by a positive constant, floor, clamp), so lo <= p <=
// hi implies cell(lo) <= cell(p) <= cell(hi): a box that contains p inclusively is listed in
// p's cell, with no margin, whatever the rounding. A subnormal extent gives an infinite scale,
// and then 0 times it is NaN: that position, the grid's lowest, goes to cell 0 (a NaN cast to
// an integer is undefined). Written without floor, for which the baseline target has no
// instruction: floor(y) is 0 or less exactly when y < 1, and from 1 on floor(min(y, n - 1)) =
// min(floor(y), n - 1) (n - 1 is an integer) is the truncation of the cast. Here, not in
// uv_grid.cpp, so that a search inlines its look-up.
inline int UvGrid::cellOf(double y, int n) {
  return y >= 1.0 ? static_cast<int>(std::min(y, double(n - 1))) : 0;
}

inline int UvGrid::cellU(double u) const {
  return nu_ == 1 ? 0 : cellOf((u - loU_) * scaleU_, nu_);
}

inline int UvGrid::cellV(double v) const {
  return nv_ == 1 ? 0 : cellOf((v - loV_) * scaleV_, nv_);
}

inline UvGrid::Span UvGrid::candidates(double pu, double pv) const {
  // A box that contains (pu, pv) lies within the bounds of all boxes.
  if (!(pu >= loU_ && pu <= hiU_ && pv >= loV_ && pv <= hiV_)) {
    return {nullptr, nullptr};
  }
  const std::size_t c = std::size_t(cellV(pv)) * nu_ + cellU(pu);
  return {refs_.data() + cellStart_[c], refs_.data() + cellStart_[c + 1]};
}

}  // namespace veskel
