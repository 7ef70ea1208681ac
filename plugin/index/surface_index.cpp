#include "index/surface_index.h"

#include <algorithm>
#include <cmath>

#include "base/parallel_blocks.h"
#include "geometry/fit_type.h"
#include "geometry/float_bounds.h"
#include "geometry/rounding_margins.h"
#include "geometry/scale_guard.h"

namespace veskel {

namespace {

// Why the turned searches may skip a triangle (Pipe, Ball, Fit), with u = 2^-53 the unit
// roundoff and B a bound on every turned coordinate (B = 4 (Q + C), Q the largest coordinate of
// the stored corners and the point, C that of the centre: a turn keeps lengths, so a turned
// coordinate is at most |q - c| <= 2 sqrt 3 (Q + C)).
//
// 1. The turns. Let R be the map made of the computed cos and sin of the frame (nearly
//    orthogonal: cos^2 + sin^2 is 1 within 2u). Each turned coordinate is R (q - c) with an
//    error of at most d = 16 u B, for corners and the point alike.
// 2. A hit lies on its triangle. The hit test accepts a position only within 2^-43 S of the
//    turned triangle seen along w, S the largest turned coordinate of its corners and the point
//    (geometry/hit_bounds.cpp), and S <= B. The turned corners and point are within d of the
//    exact turn of the stored ones, so the point's exact line passes within 2^-43 B + 3 d of
//    the untouched triangle.
// 3. The line. The search line is the w row of R through the point (R^-1 w differs from it by
//    an angle below 8u), so within the scene the two lines are closer than 16 u B. A triangle
//    that can be hit is therefore reached when its box, grown by the pad
//    2^-36 B > 2^-43 B + 3 d + 16 u B, meets the search line.
// 4. A stretch of the line. Let Y be the point of the exact turn of the triangle nearest to the
//    hit (p.u, p.v, h), within 2^-43 B + d of it (2.), X the point of the untouched triangle
//    it turns from, and r the w row of R: r . (X - q) is the exact turn's w of X less that of
//    the point, so it differs from h - p.w by at most 2^-43 B + 2 d. The search line's
//    direction is within 8u of r and |X - q| <= B, so the parameter t of the point of the line
//    nearest X differs from h - p.w by less than 2^-43 B + 2 d + 16 u B < pad / 2 (for '-',
//    from p.w - h along the line taken the other way), and X lies within the pad of the line
//    there (3.). So the stretch t in [-pad, to] (in [-to, pad] for '-'), to at most B, reaches
//    every triangle with a hit beyond the point at most to - pad / 2 from it: a nearest hit
//    found within to - 2 pad of the point (a difference rounded by far less than the pad) is
//    the nearest of the whole line, and no triangle left out has the same height, so the
//    list order still decides ties as over the whole line.
// TriangleBvh proposes every triangle whose grown box the line meets: its own tests run in
// floats, widened beyond their rounding (see triangle_bvh_query.cpp), and only accept more. For
// Ball points and their Flat fall-backs, whose lines pass through the Ball centre, CentreGrid
// may propose them in its place, for the same query (see centre_grid.cpp). The bounds hold with
// an absolute term of 2^-900 added to d for underflow; coordinates at most 2^100 (kSurfaceScale)
// keep B and every other product finite. The pad by name: kLinePadPerBound and kLinePadFloor
// (geometry/rounding_margins.h).

bool wellScaledPosition(const Vec3& p) {
  return wellScaled(p.x, kSurfaceScale) && wellScaled(p.y, kSurfaceScale) &&
         wellScaled(p.z, kSurfaceScale);
}

double maxAbs(const Uvw& p) { return std::max({std::fabs(p.u), std::fabs(p.v), std::fabs(p.w)}); }

// Candidates in ascending list order, the order the search visits them in: usually few, so by
// insertion then.
void sortCandidates(std::vector<uint32_t>& candidates) {
  if (candidates.size() > 32) {
    std::sort(candidates.begin(), candidates.end());
    return;
  }
  for (std::size_t i = 1; i < candidates.size(); ++i) {
    const uint32_t x = candidates[i];
    std::size_t k = i;
    for (; k > 0 && candidates[k - 1] > x; --k) candidates[k] = candidates[k - 1];
    candidates[k] = x;
  }
}

}  // namespace

SurfaceIndex::SurfaceIndex(const FitSettings& settings, const WorkLists& lists)
    : fitType(settings.fitType) {
  // The list is its store.
  triangles = TriangleRefs(lists.triangleStore);
  // Which indexes the stored coordinates allow, block by block: for the line searches (every
  // mode but Flat) their largest magnitude and whether all are well scaled, for the Flat grid
  // whether u and v are finite and their extent.
  struct Scan {
    bool finiteUv = true;
    bool scaled = true;
    double largest = 0.0;
    // The bounds of the stored u ranges (u[0], u[2]) and v, the extent of the Flat grid's boxes.
    double loU = INFINITY, hiU = -INFINITY, loV = INFINITY, hiV = -INFINITY;
  };
  const bool forLines = !isAxisFrame(fitType);
  const auto scanAll = [&] {
    constexpr std::size_t kBlock = 16384;
    return reduceBlocks(
        triangles.size(), kBlock, Scan{},
        [&](Scan& scan, std::size_t k) {
          const TargetTriangle& t = *triangles[k];
          for (int i = 0; i < 3; ++i) {
            scan.finiteUv = scan.finiteUv && std::isfinite(t.u[i]) && std::isfinite(t.v[i]);
          }
          if (forLines) {
            for (int i = 0; i < 3; ++i) {
              scan.scaled = scan.scaled && wellScaled(t.u[i], kSurfaceScale) &&
                            wellScaled(t.v[i], kSurfaceScale) && wellScaled(t.w[i], kSurfaceScale);
              scan.largest =
                  std::max({scan.largest, std::fabs(t.u[i]), std::fabs(t.v[i]), std::fabs(t.w[i])});
            }
            return;
          }
          scan.loU = std::min(scan.loU, t.u[0]);
          scan.hiU = std::max(scan.hiU, t.u[2]);
          scan.loV = std::min({scan.loV, t.v[0], t.v[1], t.v[2]});
          scan.hiV = std::max({scan.hiV, t.v[0], t.v[1], t.v[2]});
        },
        [](Scan& whole, const Scan& scan) {
          whole.finiteUv = whole.finiteUv && scan.finiteUv;
          whole.scaled = whole.scaled && scan.scaled;
          whole.largest = std::max(whole.largest, scan.largest);
          whole.loU = std::min(whole.loU, scan.loU);
          whole.hiU = std::max(whole.hiU, scan.hiU);
          whole.loV = std::min(whole.loV, scan.loV);
          whole.hiV = std::max(whole.hiV, scan.hiV);
        });
  };
  const Scan all = scanAll();
  const bool finiteUv = all.finiteUv;
  const bool scaled = all.scaled;
  sceneMax_ = all.largest;
  // A list too long to number is searched the plain way.
  const bool numbered = triangles.size() <= kMaxIndexedTriangles;
  if (isAxisFrame(fitType)) {
    if (finiteUv && numbered) {
      // The grid's boxes are the stored ranges rounded outward to floats, and rounding is
      // monotone: the bounds of the rounded boxes are the rounded bounds, known from this scan.
      const UvBox extent{floatDown(all.loU), floatUp(all.hiU), floatDown(all.loV),
                         floatUp(all.hiV)};
      grid_ = std::make_unique<UvGrid>(triangles, lists.pointStore.size(), extent);
      // With eight points or more a triangle, each triangle is tested against several: the
      // parts of its hit test that depend on it alone are worked out once, into an array the
      // search reads in place of the records.
      if (lists.pointStore.size() / 8 >= triangles.size()) {
        prepared_.resize(triangles.size());
        parallelBlocks(triangles.size(), 2048, [&](std::size_t begin, std::size_t end) {
          for (std::size_t k = begin; k < end; ++k) {
            const TargetTriangle& t = *triangles[k];
            prepared_[k] = prepareTriangle(t.u, t.v, t.w);
          }
        });
        // The candidates' quick tests read in the order of the cells' lists, so that the loop
        // over a span reads one stretch of memory rather than a record per candidate.
        const std::span<const uint32_t> refs = grid_->lists();
        boxes_.resize(refs.size());
        parallelBlocks(refs.size(), 8192, [&](std::size_t begin, std::size_t end) {
          for (std::size_t k = begin; k < end; ++k) {
            const PreparedTriangle& t = prepared_[refs[k]];
            boxes_[k] = {t.u[0], t.u[2], std::min({t.v[0], t.v[1], t.v[2]}),
                         std::max({t.v[0], t.v[1], t.v[2]})};
          }
        });
      }
    }
  } else if (scaled && numbered) {
    lines_ = true;
    const Uvw c =
        toCaptureFrame(fitType, Vec3{settings.center[0], settings.center[1], settings.center[2]});
    // The grid's build costs about what the walks of a third to a half as many points as there
    // are triangles save: it pays with many points, and loses with few.
    if (isBallMode(fitType) && 2 * lists.pointStore.size() >= triangles.size() &&
        wellScaledPosition(Vec3{c.u, c.v, c.w})) {
      // It serves the queries of points within twice the scene's largest coordinate (whose pad
      // is at most that of such a point) and lines as far again from the centre, which leaves
      // the lines' rounding (a few u of the distance to the centre) far behind.
      const double pad = 4.0 * (2.0 * sceneMax_ + maxAbs(c)) * kLinePadPerBound + kLinePadFloor;
      centreGrid_ = std::make_unique<CentreGrid>(triangles, Vec3{c.u, c.v, c.w}, 2.0 * pad);
    } else if (!(isFitMode(fitType) && settings.magnet != 0.0)) {
      // Every line needs the tree: built now, on the run's team. With the magnet, it is built
      // once the frames' centres are made (centresMade), so that it is never held beside the
      // centroid index.
      buildTree();
    }
  }
  if (isFitMode(fitType) && settings.magnet != 0.0) {
    centroids_ = std::make_unique<CentroidIndex>(triangles);
  }
}

void SurfaceIndex::buildTree() const {
  std::call_once(bvhBuilt_, [&] {
    bvh_ = std::make_unique<TriangleBvh>(triangles);
    builtTree_.store(bvh_.get(), std::memory_order_release);
  });
}

void SurfaceIndex::centresMade() {
  centroids_.reset();
  if (lines_) buildTree();
}

bool SurfaceIndex::candidates(const FramedPoint& framed,
                              const Vec3& position,
                              std::vector<uint32_t>& scratch,
                              Span& out) const {
  const PointFrame& frame = framed.frame;
  if (frame.frameType == fitType && isAxisFrame(fitType)) {
    return flatCandidates(framed.position, out);
  }
  return lineCandidates(framed, position, scratch, out);
}

bool SurfaceIndex::flatCandidates(const Uvw& p, Span& out) const {
  // The grid proposes exactly the boxes that can contain the point.
  if (!grid_ || !std::isfinite(p.u) || !std::isfinite(p.v)) return false;
  const UvGrid::Span span = grid_->candidates(p.u, p.v);
  out = {span.begin, span.end,
         boxes_.empty() || span.begin == nullptr
             ? nullptr
             : boxes_.data() + (span.begin - grid_->lists().data())};
  return true;
}

bool SurfaceIndex::lineCandidates(const FramedPoint& framed,
                                  const Vec3& position,
                                  std::vector<uint32_t>& scratch,
                                  Span& out,
                                  Stretch* stretch) const {
  if (stretch != nullptr) stretch->applied = false;
  LineQuery query;
  if (!lineQueryOf(framed, position, query, stretch)) return false;
  UvGrid::Span line;
  // The grid serves any line that passes near enough its centre, with what the tree would
  // propose for the same query among its lists: Ball's turned lines, and their Flat fall-backs
  // (which run along an axis through the centre).
  if (centreGrid_ && centreGrid_->lineCandidates(query, line)) {
    // The grid's lists serve the whole line.
    if (stretch != nullptr) stretch->applied = false;
    out = {line.begin, line.end};
    return true;
  }
  scratch.clear();
  bvh().query(query, scratch);
  // The search visits its candidates in list order: that order decides ties.
  sortCandidates(scratch);
  out = {scratch.data(), scratch.data() + scratch.size()};
  return true;
}

const TriangleBvh& SurfaceIndex::bvh() const {
  if (const TriangleBvh* built = builtTree_.load(std::memory_order_acquire)) return *built;
  {
    // Asked for from inside the projection's blocks, the build shares its work on a team of
    // its own: the run's team is busy with them (and would give the build to one thread).
    const TeamApart apart;
    buildTree();
  }
  return *bvh_;
}

bool SurfaceIndex::lineQueryOf(const FramedPoint& framed,
                               Vec3 position,
                               LineQuery& query,
                               Stretch* stretch) const {
  const PointFrame& frame = framed.frame;
  if (!lines_) return false;
  const Uvw q = toCaptureFrame(fitType, position);
  if (!wellScaledPosition(Vec3{q.u, q.v, q.w}) ||
      !wellScaledPosition(Vec3{frame.cu, frame.cv, frame.cw})) {
    return false;
  }

  query.origin = {q.u, q.v, q.w};
  if (frame.frameType == kFlatZFrame) {
    // Flat Z fall-back of a Ball or Fit point: the quick test and the v range are exact box
    // tests on the model x and y, so the line along z needs no pad.
    query.direction = {0, 0, 1};
  } else if (frame.frameType == kFlatYFrame) {
    // Flat Y fall-back: exact box tests on model z and x, the line along y.
    query.direction = {0, 1, 0};
  } else {
    // The point's line for the turned frames: see the derivation at the top of this file.
    const double bound =
        4.0 * (std::max(sceneMax_, maxAbs(q)) +
               std::max({std::fabs(frame.cu), std::fabs(frame.cv), std::fabs(frame.cw)}));
    query.pad = bound * kLinePadPerBound + kLinePadFloor;
    // Only a stretch of the line beyond the point: see 4. at the top of this file.
    if (stretch != nullptr && stretch->reach > 0.0 && stretch->reach <= bound) {
      if (frame.direction == kPlus) {
        query.from = -query.pad;
        query.to = stretch->reach;
      } else {
        query.from = -stretch->reach;
        query.to = query.pad;
      }
      stretch->applied = true;
      stretch->sure = stretch->reach - 2.0 * query.pad;
    }
    if (isTurnedOnce(frame.frameType)) {
      query.direction = {frame.sin1, 0, frame.cos1};
    } else {
      query.direction = {frame.sin1 * frame.cos2, -frame.sin2, frame.cos1 * frame.cos2};
    }
  }
  return true;
}

}  // namespace veskel
