#include "index/uv_grid.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <limits>
#include <thread>

#include "base/parallel_blocks.h"
#include "geometry/float_bounds.h"

namespace veskel {

namespace {

// The box of both.
UvBox join(const UvBox& a, const UvBox& b) {
  return {std::min(a.loU, b.loU), std::max(a.hiU, b.hiU), std::min(a.loV, b.loV),
          std::max(a.hiV, b.hiV)};
}

class StoredBoxes final : public UvGrid::Boxes {
 public:
  StoredBoxes(const TriangleRefs& triangles, std::optional<UvBox> extent)
      : triangles_(triangles), extent_(extent) {}
  int boxesOf(std::size_t k, UvBox* out, uint32_t& triangle) const override {
    const TargetTriangle& t = *triangles_[k];
    triangle = static_cast<uint32_t>(k);
    out[0] = {floatDown(t.u[0]), floatUp(t.u[2]), floatDown(std::min({t.v[0], t.v[1], t.v[2]})),
              floatUp(std::max({t.v[0], t.v[1], t.v[2]}))};
    return 1;
  }
  std::optional<UvBox> extent() const override { return extent_; }
  // A record's 80 bytes and four outward roundings against 12 bytes of cells kept.
  bool keepCells() const override { return true; }

 private:
  const TriangleRefs& triangles_;
  std::optional<UvBox> extent_;
};

// The grid is made coarser when the triangles of some window of this many list far more
// references than they are.
constexpr std::size_t kWindow = 16384;

// Triangles per block of the build: enough for a block to be worth a thread, few enough that
// a grid over some tens of thousands still keeps several cores busy; a power of two, so that
// blocks tile the windows.
std::size_t blockOf(std::size_t n) {
  const std::size_t share = n / (4 * std::max(1u, std::thread::hardware_concurrency()));
  return std::bit_floor(std::clamp<std::size_t>(share, 1024, kWindow));
}

}  // namespace

// Over the stored boxes, one cell per four triangles: most triangles then lie in one cell,
// which keeps the lists short to build, and a cell still proposes about a dozen triangles on
// an even mesh. With four times as many points as triangles or more, the queries outweigh the
// build, and one cell per triangle halves what each proposes for twice the references.
UvGrid::UvGrid(const TriangleRefs& triangles, std::size_t queries, std::optional<UvBox> extent)
    : UvGrid(triangles.size(),
             StoredBoxes(triangles, extent),
             queries / 4 >= triangles.size() ? 1.0 : 4.0,
             8.0) {}

UvGrid::Cells UvGrid::cellsOf(const UvBox& b) const {
  return {cellU(b.loU), cellU(b.hiU), cellV(b.loV), cellV(b.hiV)};
}

template <typename F>
void UvGrid::forCells(const Cells* cells, int count, F&& f) const {
  for (int b = 0; b < count; ++b) {
    const Cells& c = cells[b];
    for (int j = c.j0; j <= c.j1; ++j) {
      for (int i = c.i0; i <= c.i1; ++i) {
        bool earlier = false;  // already met through an earlier box of the triangle
        for (int e = 0; e < b; ++e) {
          earlier = earlier ||
                    (i >= cells[e].i0 && i <= cells[e].i1 && j >= cells[e].j0 && j <= cells[e].j1);
        }
        if (!earlier) f(std::size_t(j) * nu_ + i);
      }
    }
  }
}

UvGrid::UvGrid(std::size_t n,
               const Boxes& boxes,
               double trianglesPerCell,
               double maxRefsPerTriangle) {
  if (n == 0) {
    cellStart_.assign(2, 0);
    return;
  }
  // The bounds of all boxes, unless known.
  const std::size_t block = blockOf(n);
  const std::size_t blocks = (n + block - 1) / block;
  UvBox all{INFINITY, -INFINITY, INFINITY, -INFINITY};
  if (const std::optional<UvBox> known = boxes.extent()) {
    all = *known;
  } else {
    all = reduceBlocks(
        n, block, all,
        [&](UvBox& b, std::size_t i) {
          UvBox some[Boxes::kMost];
          uint32_t triangle;
          for (int k = 0, count = boxes.boxesOf(i, some, triangle); k < count; ++k) {
            b = join(b, some[k]);
          }
        },
        [](UvBox& whole, const UvBox& b) { whole = join(whole, b); });
  }
  loU_ = all.loU;
  hiU_ = all.hiU;
  loV_ = all.loV;
  hiV_ = all.hiV;

  // About one cell per trianglesPerCell triangles, shaped like the extent.
  const double extentU = hiU_ - loU_;
  const double extentV = hiV_ - loV_;
  double cells = std::max(1.0, std::floor(double(n) / trianglesPerCell));
  std::vector<uint32_t> count;
  std::vector<double> blockRefs(blocks);
  // What the last count found of each item, for the fill, where the source asks for it: its
  // triangle and the cells of its one box, or none, or a mark to make its several boxes again.
  struct Found {
    uint32_t triangle;
    uint16_t i0, i1, j0, j1;  // i0 > i1: no cells, or with j0 > j1 the mark
  };
  FreshVector<Found> found;
  if (boxes.keepCells()) found.resize(n);
  bool foundFits = false;  // kept, and the cell numbers within 16 bits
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
    foundFits = !found.empty() && nu_ <= 65536 && nv_ <= 65536;
    parallelBlocks(n, block, [&](std::size_t begin, std::size_t end) {
      double refs = 0.0;
      UvBox some[Boxes::kMost];
      Cells spans[Boxes::kMost];
      uint32_t triangle;
      for (std::size_t k = begin; k < end; ++k) {
        const int boxCount = boxes.boxesOf(k, some, triangle);
        for (int b = 0; b < boxCount; ++b) {
          const Cells& c = spans[b] = cellsOf(some[b]);
          refs += double(c.i1 - c.i0 + 1) * double(c.j1 - c.j0 + 1);
        }
        if (foundFits) {
          const Cells c = boxCount == 1 ? spans[0] : Cells{1, 0, boxCount == 0 ? 0 : 1, 0};
          found[k] = {triangle, uint16_t(c.i0), uint16_t(c.i1), uint16_t(c.j0), uint16_t(c.j1)};
        }
        // Counting may stop only when a coarser grid follows: the last grid counts every
        // triangle, or its lists would be shorter than the fill below.
        if (cells > 1.0 && refs > maxRefsPerTriangle * double(kWindow)) continue;
        forCells(spans, boxCount, [&](std::size_t cell) {
          std::atomic_ref<uint32_t>(count[cell]).fetch_add(1, std::memory_order_relaxed);
        });
      }
      blockRefs[begin / block] = refs;
    });
    // The references of each window, its blocks' together.
    const std::size_t perWindow = kWindow / block;
    double refs = 0.0;
    for (std::size_t w = 0; w < blocks; w += perWindow) {
      double inWindow = 0.0;
      for (std::size_t b = w; b < std::min(blocks, w + perWindow); ++b) inWindow += blockRefs[b];
      refs = std::max(refs, inWindow);
    }
    if (refs <= maxRefsPerTriangle * double(kWindow) || cells <= 1.0) break;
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
  parallelBlocks(n, block, [&](std::size_t begin, std::size_t end) {
    UvBox some[Boxes::kMost];
    Cells spans[Boxes::kMost];
    uint32_t triangle;
    for (std::size_t k = begin; k < end; ++k) {
      int boxCount = 1;
      const Found* f = foundFits ? &found[k] : nullptr;  // nothing kept: found is empty
      if (f != nullptr && !(f->i0 > f->i1 && f->j0 > f->j1)) {
        triangle = f->triangle;
        spans[0] = {f->i0, f->i1, f->j0, f->j1};
      } else {
        boxCount = boxes.boxesOf(k, some, triangle);
        for (int b = 0; b < boxCount; ++b) spans[b] = cellsOf(some[b]);
      }
      forCells(spans, boxCount, [&](std::size_t cell) {
        const uint32_t at =
            std::atomic_ref<uint32_t>(count[cell]).fetch_add(1, std::memory_order_relaxed);
        refs_[at] = triangle;
      });
    }
  });
  parallelBlocks(cellCount, blockOf(cellCount), [&](std::size_t begin, std::size_t end) {
    for (std::size_t c = begin; c < end; ++c) {
      std::sort(refs_.begin() + cellStart_[c], refs_.begin() + cellStart_[c + 1]);
    }
  });
}

}  // namespace veskel
