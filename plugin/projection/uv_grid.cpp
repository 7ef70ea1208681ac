#include "projection/uv_grid.h"

#include <algorithm>
#include <cmath>

namespace veskel {

namespace {

struct UvBox {
  double loU, hiU, loV, hiV;
};

// The box that the quick test (u range) and the first two steps of insideTriangle (v range)
// accept, both inclusive.
UvBox boxOf(const TargetTriangle& t) {
  return {t.u[0], t.u[2], std::min({t.v[0], t.v[1], t.v[2]}), std::max({t.v[0], t.v[1], t.v[2]})};
}

// Triangles far larger than a cell would be listed in many cells; past this many references
// per triangle the grid is made coarser.
constexpr double kMaxRefsPerTriangle = 8.0;

}  // namespace

// A cell index is floor((x - lo) * scale) clamped to the grid. Each step is monotone in x
// (rounded subtraction and multiplication by a positive constant, floor, clamp), so lo <= p <=
// hi implies cell(lo) <= cell(p) <= cell(hi): a box that contains p inclusively is listed in
// p's cell, with no margin, whatever the rounding.
int UvGrid::cellU(double u) const {
  return static_cast<int>(std::clamp(std::floor((u - loU_) * scaleU_), 0.0, double(nu_ - 1)));
}

int UvGrid::cellV(double v) const {
  return static_cast<int>(std::clamp(std::floor((v - loV_) * scaleV_), 0.0, double(nv_ - 1)));
}

UvGrid::UvGrid(const std::vector<const TargetTriangle*>& triangles) {
  const std::size_t n = triangles.size();
  std::vector<UvBox> boxes(n);
  loU_ = loV_ = INFINITY;
  hiU_ = hiV_ = -INFINITY;
  for (std::size_t i = 0; i < n; ++i) {
    boxes[i] = boxOf(*triangles[i]);
    loU_ = std::min(loU_, boxes[i].loU);
    hiU_ = std::max(hiU_, boxes[i].hiU);
    loV_ = std::min(loV_, boxes[i].loV);
    hiV_ = std::max(hiV_, boxes[i].hiV);
  }
  if (n == 0) {
    cellStart_.assign(2, 0);
    return;
  }

  // About one cell per triangle, shaped like the extent.
  const double extentU = hiU_ - loU_;
  const double extentV = hiV_ - loV_;
  double cells = std::max(1.0, double(n));
  std::vector<uint32_t> count;
  for (;;) {
    if (extentU > 0.0 && extentV > 0.0) {
      nu_ = int(std::clamp(std::sqrt(cells * extentU / extentV), 1.0, 65536.0));
      nv_ = int(std::clamp(cells / nu_, 1.0, 65536.0));
    } else {
      nu_ = extentU > 0.0 ? int(std::min(cells, double(1 << 24))) : 1;
      nv_ = extentV > 0.0 ? int(std::min(cells, double(1 << 24))) : 1;
    }
    scaleU_ = extentU > 0.0 ? nu_ / extentU : 0.0;
    scaleV_ = extentV > 0.0 ? nv_ / extentV : 0.0;
    count.assign(std::size_t(nu_) * nv_ + 1, 0);
    double refs = 0.0;
    for (const UvBox& b : boxes) {
      refs += double(cellU(b.hiU) - cellU(b.loU) + 1) * double(cellV(b.hiV) - cellV(b.loV) + 1);
    }
    if (refs <= kMaxRefsPerTriangle * double(n) || cells <= 1.0) break;
    cells = std::floor(cells / 4.0);
  }

  // Counting pass, then a fill pass in list order, so each cell's list ascends.
  for (const UvBox& b : boxes) {
    for (int j = cellV(b.loV), j1 = cellV(b.hiV); j <= j1; ++j) {
      for (int i = cellU(b.loU), i1 = cellU(b.hiU); i <= i1; ++i) ++count[std::size_t(j) * nu_ + i];
    }
  }
  cellStart_.assign(count.size(), 0);
  uint32_t sum = 0;
  for (std::size_t c = 0; c + 1 < count.size(); ++c) {
    cellStart_[c] = sum;
    sum += count[c];
  }
  cellStart_.back() = sum;
  refs_.resize(sum);
  std::vector<uint32_t> fill(cellStart_.begin(), cellStart_.end() - 1);
  for (std::size_t k = 0; k < n; ++k) {
    const UvBox& b = boxes[k];
    for (int j = cellV(b.loV), j1 = cellV(b.hiV); j <= j1; ++j) {
      for (int i = cellU(b.loU), i1 = cellU(b.hiU); i <= i1; ++i) {
        refs_[fill[std::size_t(j) * nu_ + i]++] = static_cast<uint32_t>(k);
      }
    }
  }
}

UvGrid::Span UvGrid::candidates(double pu, double pv) const {
  // A box that contains (pu, pv) lies within the bounds of all boxes.
  if (!(pu >= loU_ && pu <= hiU_ && pv >= loV_ && pv <= hiV_)) {
    return {nullptr, nullptr};
  }
  const std::size_t c = std::size_t(cellV(pv)) * nu_ + cellU(pu);
  return {refs_.data() + cellStart_[c], refs_.data() + cellStart_[c + 1]};
}

}  // namespace veskel
