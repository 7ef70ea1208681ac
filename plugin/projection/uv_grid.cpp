#include "projection/uv_grid.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "projection/float_bounds.h"
#include "projection/parallel_blocks.h"

namespace veskel {

namespace {

// The box that the quick test (u range) and the first two steps of insideTriangle (v range)
// accept, both inclusive, rounded outward to floats: a box that contains a position still does.
struct UvBox {
  float loU, hiU, loV, hiV;
};

UvBox boxOf(const TargetTriangle& t) {
  return {floatDown(t.u[0]), floatUp(t.u[2]), floatDown(std::min({t.v[0], t.v[1], t.v[2]})),
          floatUp(std::max({t.v[0], t.v[1], t.v[2]}))};
}

// Triangles far larger than a cell would be listed in many cells; past this many references
// per triangle in some block of triangles the grid is made coarser.
constexpr double kMaxRefsPerTriangle = 8.0;
constexpr std::size_t kBlock = 16384;

}  // namespace

// A cell index is floor((x - lo) * scale) clamped to the grid. Each step is monotone in x
// (rounded subtraction and multiplication by a positive constant, floor, clamp), so lo <= p <=
// hi implies cell(lo) <= cell(p) <= cell(hi): a box that contains p inclusively is listed in
// p's cell, with no margin, whatever the rounding. A subnormal extent gives an infinite scale,
// and then 0 times it is NaN: that position, the grid's lowest, goes to cell 0 (a NaN cast to
// an integer is undefined).
int UvGrid::cellU(double u) const {
  if (nu_ == 1) return 0;
  const double cell = std::floor((u - loU_) * scaleU_);
  return cell > 0.0 ? static_cast<int>(std::min(cell, double(nu_ - 1))) : 0;
}

int UvGrid::cellV(double v) const {
  if (nv_ == 1) return 0;
  const double cell = std::floor((v - loV_) * scaleV_);
  return cell > 0.0 ? static_cast<int>(std::min(cell, double(nv_ - 1))) : 0;
}

UvGrid::UvGrid(const TriangleRefs& triangles) {
  const std::size_t n = triangles.size();
  if (n == 0) {
    cellStart_.assign(2, 0);
    return;
  }
  // The boxes are made again in each pass rather than kept: that is cheaper than the memory
  // they would take, 16 bytes a triangle.
  const std::size_t blocks = (n + kBlock - 1) / kBlock;
  std::vector<UvBox> bounds(blocks);
  parallelBlocks(n, kBlock, [&](std::size_t begin, std::size_t end) {
    UvBox b{INFINITY, -INFINITY, INFINITY, -INFINITY};
    for (std::size_t i = begin; i < end; ++i) {
      const UvBox box = boxOf(*triangles[i]);
      b = {std::min(b.loU, box.loU), std::max(b.hiU, box.hiU), std::min(b.loV, box.loV),
           std::max(b.hiV, box.hiV)};
    }
    bounds[begin / kBlock] = b;
  });
  loU_ = loV_ = INFINITY;
  hiU_ = hiV_ = -INFINITY;
  for (const UvBox& b : bounds) {
    loU_ = std::min(loU_, double(b.loU));
    hiU_ = std::max(hiU_, double(b.hiU));
    loV_ = std::min(loV_, double(b.loV));
    hiV_ = std::max(hiV_, double(b.hiV));
  }

  // About one cell per four triangles, shaped like the extent: most triangles then lie in one
  // cell, which keeps the lists short to build, and a cell still proposes few triangles.
  const double extentU = hiU_ - loU_;
  const double extentV = hiV_ - loV_;
  double cells = std::max(1.0, std::floor(double(n) / 4.0));
  std::vector<uint32_t> count;
  std::vector<double> blockRefs(blocks);
  for (;;) {
    if (extentU > 0.0 && extentV > 0.0 && std::isfinite(extentU) && std::isfinite(extentV)) {
      nu_ = int(std::clamp(std::sqrt(cells * extentU / extentV), 1.0, 65536.0));
      nv_ = int(std::clamp(cells / nu_, 1.0, 65536.0));
    } else {
      nu_ = extentU > 0.0 && std::isfinite(extentU) ? int(std::clamp(cells, 1.0, double(1 << 24)))
                                                    : 1;
      nv_ = extentV > 0.0 && std::isfinite(extentV) ? int(std::clamp(cells, 1.0, double(1 << 24)))
                                                    : 1;
    }
    scaleU_ = nu_ > 1 ? nu_ / extentU : 0.0;
    scaleV_ = nv_ > 1 ? nv_ / extentV : 0.0;
    count.assign(std::size_t(nu_) * nv_, 0);
    parallelBlocks(n, kBlock, [&](std::size_t begin, std::size_t end) {
      double refs = 0.0;
      for (std::size_t k = begin; k < end; ++k) {
        const UvBox b = boxOf(*triangles[k]);
        const int i0 = cellU(b.loU), i1 = cellU(b.hiU), j0 = cellV(b.loV), j1 = cellV(b.hiV);
        refs += double(i1 - i0 + 1) * double(j1 - j0 + 1);
        // Counting may stop only when a coarser grid follows: the last grid counts every
        // triangle, or its lists would be shorter than the fill below.
        if (cells > 1.0 && refs > kMaxRefsPerTriangle * double(kBlock)) continue;
        for (int j = j0; j <= j1; ++j) {
          for (int i = i0; i <= i1; ++i) {
            std::atomic_ref<uint32_t>(count[std::size_t(j) * nu_ + i])
                .fetch_add(1, std::memory_order_relaxed);
          }
        }
      }
      blockRefs[begin / kBlock] = refs;
    });
    double refs = 0.0;
    for (double r : blockRefs) refs = std::max(refs, r);
    if (refs <= kMaxRefsPerTriangle * double(kBlock) || cells <= 1.0) break;
    cells = std::max(1.0, std::floor(cells / 4.0));
  }

  // Fill; a cell's list is filled in no particular order and then sorted, so that each cell
  // lists its triangles in list order.
  const std::size_t cellCount = count.size();
  cellStart_.resize(cellCount + 1);
  uint32_t sum = 0;
  for (std::size_t c = 0; c < cellCount; ++c) {
    cellStart_[c] = sum;
    sum += count[c];
    count[c] = cellStart_[c];  // now the fill cursor
  }
  cellStart_.back() = sum;
  refs_.resize(sum);
  parallelBlocks(n, kBlock, [&](std::size_t begin, std::size_t end) {
    for (std::size_t k = begin; k < end; ++k) {
      const UvBox b = boxOf(*triangles[k]);
      for (int j = cellV(b.loV), j1 = cellV(b.hiV); j <= j1; ++j) {
        for (int i = cellU(b.loU), i1 = cellU(b.hiU); i <= i1; ++i) {
          const uint32_t at = std::atomic_ref<uint32_t>(count[std::size_t(j) * nu_ + i])
                                  .fetch_add(1, std::memory_order_relaxed);
          refs_[at] = static_cast<uint32_t>(k);
        }
      }
    }
  });
  parallelBlocks(cellCount, kBlock, [&](std::size_t begin, std::size_t end) {
    for (std::size_t c = begin; c < end; ++c) {
      std::sort(refs_.begin() + cellStart_[c], refs_.begin() + cellStart_[c + 1]);
    }
  });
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
