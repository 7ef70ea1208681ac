#include "index/surface_index.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "base/parallel_blocks.h"
#include "capture/list_order.h"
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
// 2. The v range. Steps 1 and 2 of insideTriangle are exact: a hit needs min v <= pv <= max v of
//    the turned corners. So some corner has a . (q - c) <= pv + d and some >= pv - d, a the v
//    row of R (Pipe: v is not turned at all, a = (0, 1, 0) and the test is exact).
// 3. The edge tests. aboveLine rounds its slope, difference, product and sum, so its value is
//    off by at most 4u |slope (x - x1)| + u |y1|, which, measured across the line, is at most
//    h = 9 u B. A corner farther than h from the line through the other two is therefore put on
//    its true side; if all three altitudes of the turned triangle exceed 1024 h, the corners'
//    sides are all true, and an accepted (pu, pv) lies within h of the correct side of every
//    edge (vertical edges are exact): inside the triangle grown about its incentre by h / r, r
//    the inradius >= altitude / 3, which moves no point by more than 3 h L / (1024 h) < L / 256,
//    L the longest edge. Turned corners and point are off by d, so the untouched triangle comes
//    within L / 256 + 2 d of the point's line measured across it.
// 4. The line. The search line is the w row of R through the point (R^-1 w differs from it by
//    an angle below 8u), so within the scene the two lines are closer than 16 u B. A triangle is
//    reached when its box, grown by L / 128 (kTriangleBoxGrowth) and by the pad
//    2^-36 B >= 2 d + 16 u B, meets the search line.
// 5. Nearly edge-on triangles. An altitude of the turned triangle is at least
//    2 A |n . w| / L - 2 d (A its area, n its unit normal, w the line's unit direction, up to
//    the angle of 4.), so all exceed 1024 h when |n . w| >= (1024 h + 2 d) L / (2 A) + 8u. The
//    others, whose sides rounding may swap so that a far point passes every edge test, are
//    reached when their box meets the slab of 2. and |n . w| <= 2^-38 B L / (2 A) + 2^-28
//    (kNormalSlack covers the rounding of n for non-slivers; slivers are always reached when
//    the slab meets them).
// TriangleBvh proposes every triangle these two rules reach: its own tests run in floats,
// widened beyond their rounding (see triangle_bvh.cpp), and only accept more. For Ball points,
// CentreGrid may propose those of the first rule in its place (see centre_grid.cpp).
// The bounds hold with an absolute term of 2^-900 added to h and d for underflow. A slope that
// overflows (an edge within 2^-900 of vertical) turns aboveLine into the comparison of x with
// x1, which is the true side except within that distance of the edge, so the bounds stand;
// coordinates at most 2^100 (kSurfaceScale) keep B and every other product finite.
constexpr double kPadPerBound = 0x1p-36;
constexpr double kRiskPerBound = 0x1p-38;
constexpr double kAbsolutePad = 0x1p-880;  // above 1024 times the absolute term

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
  if (runsThroughStore(lists.triangleStore, lists.triangles, [](std::size_t) {})) {
    triangles = TriangleRefs(lists.triangleStore);
  } else {
    recordsInListOrder(lists.triangleStore, lists.triangles, walked_);
    triangles = TriangleRefs(std::span<const TargetTriangle* const>(walked_));
  }
  // Which indexes the stored coordinates allow, and their largest magnitude, block by block.
  struct Scan {
    bool finiteUv = true;
    bool scaled = true;
    double largest = 0.0;
  };
  constexpr std::size_t kBlock = 16384;
  std::vector<Scan> scans((triangles.size() + kBlock - 1) / kBlock);
  parallelBlocks(triangles.size(), kBlock, [&](std::size_t begin, std::size_t end) {
    Scan& scan = scans[begin / kBlock];
    for (std::size_t k = begin; k < end; ++k) {
      const TargetTriangle& t = *triangles[k];
      for (int i = 0; i < 3; ++i) {
        scan.finiteUv = scan.finiteUv && std::isfinite(t.u[i]) && std::isfinite(t.v[i]);
        scan.scaled = scan.scaled && wellScaled(t.u[i], kSurfaceScale) &&
                      wellScaled(t.v[i], kSurfaceScale) && wellScaled(t.w[i], kSurfaceScale);
        scan.largest =
            std::max({scan.largest, std::fabs(t.u[i]), std::fabs(t.v[i]), std::fabs(t.w[i])});
      }
    }
  });
  bool finiteUv = true;
  bool scaled = true;
  for (const Scan& scan : scans) {
    finiteUv = finiteUv && scan.finiteUv;
    scaled = scaled && scan.scaled;
    sceneMax_ = std::max(sceneMax_, scan.largest);
  }
  if (fitType <= 2) {
    if (finiteUv) grid_ = std::make_unique<UvGrid>(triangles);
  } else if (scaled) {
    bvh_ = std::make_unique<TriangleBvh>(triangles);
    const Uvw c =
        toCaptureFrame(fitType, Vec3{settings.center[0], settings.center[1], settings.center[2]});
    // The grid costs about what the walks of a third to a half as many points as there are
    // triangles save (1M points onto 2M triangles gain a tenth, 10k onto 2M lose half).
    if (modeOf(fitType) == 2 && 2 * lists.points.count >= triangles.size() &&
        wellScaledPosition(Vec3{c.u, c.v, c.w})) {
      // It serves the queries of points within twice the scene's largest coordinate (whose pad
      // is at most that of such a point) and lines as far again from the centre, which leaves
      // the lines' rounding (a few u of the distance to the centre) far behind.
      const double pad = 4.0 * (2.0 * sceneMax_ + maxAbs(c)) * kPadPerBound + kAbsolutePad;
      centreGrid_ = std::make_unique<CentreGrid>(*bvh_, Vec3{c.u, c.v, c.w}, 2.0 * pad);
    }
  }
  if (isFitMode(fitType) && settings.magnet != 0.0) {
    centroids_ = std::make_unique<CentroidIndex>(triangles);
  }
}

bool SurfaceIndex::candidates(const FramedPoint& framed,
                              Vec3 position,
                              std::vector<uint32_t>& scratch,
                              Span& out) const {
  const PointFrame& frame = framed.frame;
  if (frame.frameType == fitType && fitType <= 2) {
    // Flat in the capture frame: the grid proposes exactly the boxes that can contain the point.
    const Uvw& p = framed.position;
    if (!grid_ || !std::isfinite(p.u) || !std::isfinite(p.v)) return false;
    const UvGrid::Span span = grid_->candidates(p.u, p.v);
    out = {span.begin, span.end};
    return true;
  }
  LineQuery query;
  if (!lineQueryOf(framed, position, query)) return false;
  scratch.clear();
  UvGrid::Span line;
  if (gridLine(query, line)) {
    query.line = false;
    bvh_->query(query, scratch);
    withExtra(line, scratch, out);
    return true;
  }
  bvh_->query(query, scratch);
  // The search visits its candidates in list order: that order decides ties.
  sortCandidates(scratch);
  out = {scratch.data(), scratch.data() + scratch.size()};
  return true;
}

bool SurfaceIndex::lineQueryOf(const FramedPoint& framed, Vec3 position, LineQuery& query) const {
  const PointFrame& frame = framed.frame;
  if (!bvh_) return false;
  const Uvw q = toCaptureFrame(fitType, position);
  if (!wellScaledPosition(Vec3{q.u, q.v, q.w}) ||
      !wellScaledPosition(Vec3{frame.cu, frame.cv, frame.cw})) {
    return false;
  }

  query.origin = {q.u, q.v, q.w};
  if (frame.frameType == 0) {
    // Flat Z fall-back of a Ball or Fit point: the quick test and the v range are exact box
    // tests on the model x and y, so the line along z needs no pad.
    query.direction = {0, 0, 1};
  } else if (frame.frameType == 1) {
    // Flat Y fall-back: exact box tests on model z and x, the line along y.
    query.direction = {0, 1, 0};
  } else {
    // The point's line for the turned frames: see the derivation at the top of this file.
    const double bound =
        4.0 * (std::max(sceneMax_, maxAbs(q)) +
               std::max({std::fabs(frame.cu), std::fabs(frame.cv), std::fabs(frame.cw)}));
    const double pad = bound * kPadPerBound + kAbsolutePad;
    query.pad = pad;
    query.edgeOn = true;
    query.riskScale = bound * kRiskPerBound + kAbsolutePad;
    const double pv = framed.position.v;
    if (frame.frameType <= 5) {
      query.direction = {frame.sin1, 0, frame.cos1};
      query.slabNormal = {0, 1, 0};
      query.slabLo = pv;
      query.slabHi = pv;
    } else {
      query.direction = {frame.sin1 * frame.cos2, -frame.sin2, frame.cos1 * frame.cos2};
      query.slabNormal = {frame.sin1 * frame.sin2, frame.cos2, frame.cos1 * frame.sin2};
      const double atCentre = query.slabNormal.x * frame.cu + query.slabNormal.y * frame.cv +
                              query.slabNormal.z * frame.cw;
      query.slabLo = atCentre + pv - pad;
      query.slabHi = atCentre + pv + pad;
    }
    const Vec3& d = query.direction;
    const double length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    query.unitDirection = {d.x / length, d.y / length, d.z / length};
  }
  return true;
}

bool SurfaceIndex::edgeOnQuery(const FramedPoint& framed, Vec3 position, LineQuery& out) const {
  if (framed.frame.frameType == fitType && fitType <= 2) return false;
  return lineQueryOf(framed, position, out) && out.edgeOn;
}

bool SurfaceIndex::groupEdgeOn(const LineQuery* queries,
                               std::size_t count,
                               std::vector<uint32_t>& shared) const {
  shared.clear();
  return bvh_ && bvh_->queryEdgeOnGroup(queries, count, shared);
}

void SurfaceIndex::candidatesWith(const LineQuery& query,
                                  const std::vector<uint32_t>& shared,
                                  std::vector<uint32_t>& scratch,
                                  Span& out) const {
  scratch.clear();
  UvGrid::Span fromGrid;
  if (gridLine(query, fromGrid)) {
    bvh_->queryEdgeOnIn(query, shared.data(), shared.size(), scratch);
    withExtra(fromGrid, scratch, out);
    return;
  }
  LineQuery line = query;
  line.edgeOn = false;
  bvh_->query(line, scratch);
  bvh_->queryEdgeOnIn(query, shared.data(), shared.size(), scratch);
  ascendingOnce(scratch, out);
}

bool SurfaceIndex::gridLine(const LineQuery& query, UvGrid::Span& out) const {
  return query.edgeOn && centreGrid_ && centreGrid_->lineCandidates(query, out);
}

void SurfaceIndex::withExtra(UvGrid::Span line, std::vector<uint32_t>& extra, Span& out) {
  if (extra.empty()) {
    out = {line.begin, line.end};
    return;
  }
  extra.insert(extra.end(), line.begin, line.end);
  ascendingOnce(extra, out);
}

void SurfaceIndex::ascendingOnce(std::vector<uint32_t>& candidates, Span& out) {
  // Sorted as candidates sorts, then each kept once (a triangle may come by both ways).
  sortCandidates(candidates);
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  out = {candidates.data(), candidates.data() + candidates.size()};
}

}  // namespace veskel
