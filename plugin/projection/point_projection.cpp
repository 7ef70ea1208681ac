#include "projection/point_projection.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "base/parallel_blocks.h"
#include "geometry/corner_sort.h"
#include "geometry/hit_bounds.h"
#include "geometry/triangle_hit.h"
#include "index/surface_index.h"
#include "projection/fit_direction.h"

namespace veskel {

namespace {

// The triangle's corners in the point's frame, sorted by ascending u. Flat without a fall-back
// reads the stored corners as they are.
struct FramedTriangle {
  double u[3];
  double v[3];
  double w[3];
};

void cornersIntoFrame(int32_t fitType,
                      const PointFrame& frame,
                      const TargetTriangle& t,
                      FramedTriangle& out) {
  for (int i = 0; i < 3; ++i) {
    const Vec3 model = toModel(fitType, Uvw{t.u[i], t.v[i], t.w[i]});
    const Uvw turned = turnIntoFrame(frame, toFrame(frame.frameType, model));
    out.u[i] = turned.u;
    out.v[i] = turned.v;
    out.w[i] = turned.w;
  }
  sortCornersByU(out.u, out.v, out.w);
}

// The nearest height found so far, as the search loops keep it: infinite, beyond every height
// in the direction of search, until a hit is taken (a hit's height is finite). A plain double,
// where an optional written in two parts and read back whole stalls that load.
double noHeightYet(int32_t direction) { return direction == kPlus ? INFINITY : -INFINITY; }

std::optional<double> foundHeight(double best) {
  return std::isfinite(best) ? std::optional<double>(best) : std::nullopt;
}

// The side test and the one pass on a triangle's corners, or with the parts a prepared
// triangle has worked out from its corners alone: the same decisions and heights.
template <typename Corners>
bool insideOf(const Corners& t, const Uvw& p) {
  return insideTriangle(p.u, p.v, t.u, t.v);
}
bool insideOf(const PreparedTriangle& t, const Uvw& p) {
  return insideTriangle(p.u, p.v, t.u, t.v, t.lines);
}
template <typename Corners>
HitPass onePassOf(const Corners& t, const Uvw& p, double& h) {
  return hitHeightOnePass(p.u, p.v, t.u, t.v, t.w, h);
}
HitPass onePassOf(const PreparedTriangle& t, const Uvw& p, double& h) {
  return hitHeightOnePass(p.u, p.v, t, h);
}

// The side test, the hit test and the choice of one triangle, corners in the point's frame:
// a FramedTriangle, the stored record itself when its frame is the point's, or its prepared
// form. `best` as noHeightYet gives it.
template <typename Corners>
void considerTriangle(const Corners& t, const Uvw& p, int32_t direction, double& best) {
  if (direction == kPlus) {
    if (t.w[0] < p.w && t.w[1] < p.w && t.w[2] < p.w) return;
  } else {
    if (t.w[0] > p.w && t.w[1] > p.w && t.w[2] > p.w) return;
  }
  if (!insideOf(t, p)) return;
  // A triangle edge-on to the line is a segment seen along it, with no plane to interpolate
  // and side tests that rounding can swap: never a hit. Both checks in one pass where it
  // settles them. (Its height comes back apart from the outcome: an optional returned from a
  // call is stored in two parts and read back whole, which stalls that load on every hit.)
  double h;
  const HitPass pass = onePassOf(t, p, h);
  if (pass == HitPass::NoHit) return;
  if (pass == HitPass::Unsettled) {
    if (edgeOnInUv(t.u, t.v)) return;
    const std::optional<double> checked = checkedHeight(p.u, p.v, t.u, t.v, t.w);
    if (!checked) return;
    h = *checked;
  }
  if (!std::isfinite(h)) return;
  // Strictly beyond the point; of equal heights the first met stays. Any finite height is
  // nearer than none.
  if (direction == kPlus) {
    if (h > p.w && h < best) best = h;
  } else {
    if (h < p.w && h > best) best = h;
  }
}

// Flat without a fall-back compares the stored corners as they are.
bool inStoredFrame(const FitSettings& settings, const PointFrame& frame) {
  return isAxisFrame(frame.frameType) && frame.frameType == settings.fitType;
}

// One triangle of the surface search: the Flat quick test, the corners into the frame, then
// the side test, the hit test and the choice.
void visitTriangle(int32_t fitType,
                   bool storedFrame,
                   const FramedPoint& framed,
                   const TargetTriangle& stored,
                   double& best) {
  const PointFrame& frame = framed.frame;
  const Uvw& p = framed.position;
  if (storedFrame) {
    // Flat quick test on the stored u range, both ends inclusive.
    if (!(stored.u[0] <= p.u && stored.u[2] >= p.u)) return;
    considerTriangle(stored, p, frame.direction, best);
    return;
  }
  FramedTriangle t;
  cornersIntoFrame(fitType, frame, stored, t);
  // The u range, both ends inclusive, in every frame: in the turned ones no side test bounds u
  // where a triangle is nearly edge-on.
  if (!(t.u[0] <= p.u && t.u[2] >= p.u)) return;
  considerTriangle(t, p, frame.direction, best);
}

}  // namespace

std::optional<double> searchEveryTriangle(const FitSettings& settings,
                                          const FramedPoint& framed,
                                          TriangleRefs triangles) {
  const bool storedFrame = inStoredFrame(settings, framed.frame);
  double best = noHeightYet(framed.frame.direction);
  for (std::size_t k = 0; k < triangles.size(); ++k) {
    visitTriangle(settings.fitType, storedFrame, framed, *triangles[k], best);
  }
  return foundHeight(best);
}

namespace {

// The Flat loop below over the triangles' prepared forms, in the same order, its quick tests on
// the span's boxes: the same bounds, and for the finite stored v of the grid and the finite
// position it serves, the least and largest v reject exactly what the three do.
double searchPrepared(const PreparedTriangle* prepared,
                      const SurfaceIndex::Span& span,
                      const Uvw& p,
                      int32_t direction) {
  double best = noHeightYet(direction);
  const FlatBox* box = span.boxes;
  for (const uint32_t* i = span.begin; i != span.end; ++i, ++box) {
    if (!(box->loU <= p.u && box->hiU >= p.u) || p.v < box->loV || p.v > box->hiV) continue;
    considerTriangle(prepared[*i], p, direction, best);
  }
  return best;
}

// The search over a span of candidates, in list order: the nearest height as noHeightYet
// gives it.
// The candidates' records lie far apart: asked for all at once, their loads overlap.
void prefetchRecords(const SurfaceIndex& index, const SurfaceIndex::Span& span) {
  for (const uint32_t* i = span.begin; i != span.end; ++i) {
    const char* record = reinterpret_cast<const char*>(index.triangles[*i]);
    __builtin_prefetch(record);
    __builtin_prefetch(record + sizeof(TargetTriangle) - 1);
  }
}

// visitTriangle's Flat path over the stored records, one loop for the span: most candidates
// fail the quick test.
double searchStored(const SurfaceIndex& index,
                    const SurfaceIndex::Span& span,
                    const Uvw& p,
                    int32_t direction) {
  prefetchRecords(index, span);
  double best = noHeightYet(direction);
  for (const uint32_t* i = span.begin; i != span.end; ++i) {
    const TargetTriangle& stored = *index.triangles[*i];
    if (!(stored.u[0] <= p.u && stored.u[2] >= p.u)) continue;
    // The first two steps of insideTriangle, here rather than after a call: a position
    // beyond the v range is never inside.
    const double* v = stored.v;
    if ((p.v < v[0] && p.v < v[1] && p.v < v[2]) || (p.v > v[0] && p.v > v[1] && p.v > v[2])) {
      continue;
    }
    considerTriangle(stored, p, direction, best);
  }
  return best;
}

// The Flat search of a point in the capture frame over the grid's span: on the prepared
// triangles where the index has them, else on the records.
double searchFlat(const SurfaceIndex& index,
                  const SurfaceIndex::Span& span,
                  const Uvw& p,
                  int32_t direction) {
  return span.boxes != nullptr ? searchPrepared(index.prepared(), span, p, direction)
                               : searchStored(index, span, p, direction);
}

double searchSpan(const FitSettings& settings,
                  const SurfaceIndex& index,
                  SurfaceIndex::Span span,
                  const FramedPoint& framed) {
  if (inStoredFrame(settings, framed.frame)) {
    return searchFlat(index, span, framed.position, framed.frame.direction);
  }
  prefetchRecords(index, span);
  double best = noHeightYet(framed.frame.direction);
  for (const uint32_t* i = span.begin; i != span.end; ++i) {
    visitTriangle(settings.fitType, /*storedFrame=*/false, framed, *index.triangles[*i], best);
  }
  return best;
}

// What a worker keeps from one point's search for the next: its list of candidates, and how
// far beyond its point the last hit lay (0: no hit), which its neighbour's is usually close to.
struct SearchState {
  std::vector<uint32_t> scratch;
  double lastReach = 0.0;
};

// The surface search over the index's candidates, which are visited in list order exactly as
// the plain search visits them; every triangle left out is one the plain search skips. A
// point on a turned line first searches the stretch of it up to a little beyond the last
// point's reach, which only the time depends on: a hit that cannot be shown to be the nearest
// of the whole line sends it to the whole line.
std::optional<double> searchSurface(const FitSettings& settings,
                                    const WorkLists& lists,
                                    const SurfaceIndex* index,
                                    SearchState& state,
                                    const FramedPoint& framed,
                                    const Vec3& position) {
  if (index == nullptr)
    return searchEveryTriangle(settings, framed, TriangleRefs(lists.triangleStore));
  // Flat lines, and the Flat fall-backs of Ball and Fit points, are searched whole at once.
  const bool turned = !isAxisFrame(framed.frame.frameType);
  SurfaceIndex::Stretch stretch{turned ? 1.25 * state.lastReach : 0.0};
  for (;;) {
    SurfaceIndex::Span span{};
    const bool indexed =
        turned ? index->lineCandidates(framed, position, state.scratch, span, &stretch)
               : index->candidates(framed, position, state.scratch, span);
    if (!indexed) return searchEveryTriangle(settings, framed, TriangleRefs(lists.triangleStore));
    const double best = searchSpan(settings, *index, span, framed);
    if (!turned) return foundHeight(best);
    // How far beyond the point the hit lies; infinite without one.
    const double w = framed.position.w;
    const double reach = framed.frame.direction == kPlus ? best - w : w - best;
    if (!stretch.applied || reach <= stretch.sure) {
      state.lastReach = std::isfinite(reach) && reach > 0.0 ? reach : 0.0;
      return foundHeight(best);
    }
    stretch.reach = 0.0;  // the whole line
  }
}

// A record's centre and frame, before its search.
struct Framed {
  Vec3 position;
  Vec3 centre;
  std::optional<FramedPoint> framed;  // none: a Ball or Fit point at its centre
};

// The frame of a record whose centre is known.
Framed frameAround(const FitSettings& settings, const FitPoint& point, Vec3 centre) {
  const int32_t direction = isFitMode(settings.fitType) ? kPlus : settings.direction;
  // The frame made in its place: assigned from the returned one, it was copied in wide loads
  // of what the call had just written in narrower stores, a load that waits until those
  // stores retire, on every point.
  return Framed{point.initial, centre,
                makePointFrame(settings.fitType, direction, centre, point.initial)};
}

// With the magnet, every record's centre is made before the casts (projectAllPoints, with the
// centroid index); a frame made here finds its nearest centroid, if any, by the plain scan.
Framed frameOf(const FitSettings& settings, const WorkLists& lists, const FitPoint& point) {
  if (isFitMode(settings.fitType)) {
    return frameAround(settings, point,
                       fitCentre(point, point.initial, settings.direction, settings.magnet,
                                 TriangleRefs(lists.triangleStore)));
  }
  return frameAround(settings, point,
                     Vec3{settings.center[0], settings.center[1], settings.center[2]});
}

// The move of a record at `p` in its frame, whose direction is `direction`, to the surface
// found at height `best` in that frame; `toModel` takes a position in the frame to the model.
// `anchor` is its anchor when kept.
template <typename ToModel>
void finishAt(const FitSettings& settings,
              int32_t direction,
              const Uvw& p,
              double best,
              ToModel toModelOf,
              const Vec3& centre,
              FitPoint& point,
              Vec3* anchor) {
  const double keep = settings.notBack != 0 ? settings.thickness : 0.0;
  double distance;
  double newW;
  if (direction == kPlus) {
    if (!(p.w < best - keep)) return;
    distance = (best - p.w) - settings.thickness;
    newW = best - settings.thickness;
  } else {
    if (!(p.w > best + keep)) return;
    distance = (p.w - best) - settings.thickness;
    newW = best + settings.thickness;
  }
  const Vec3 target = toModelOf(Uvw{p.u, p.v, newW});
  // A place beyond the range of doubles (a ZoomPolygon or Thickness near the largest double)
  // is no place: such a point stays where it is instead of going to infinity.
  if (!std::isfinite(distance) || !std::isfinite(target.x) || !std::isfinite(target.y) ||
      !std::isfinite(target.z)) {
    return;
  }
  recordMove(point, distance);
  // One coordinate at a time: the target was just stored in narrower parts than a whole copy
  // loads, a load that would wait until those stores retire.
  point.target.x = target.x;
  point.target.y = target.y;
  point.target.z = target.z;
  if (anchor != nullptr) *anchor = centre;
}

// The move of a framed record to the surface found at `best` (if any).
void finishOne(const FitSettings& settings,
               const Framed& f,
               const std::optional<double>& best,
               FitPoint& point,
               Vec3* anchor) {
  if (!best) {
    return;
  }
  const PointFrame& frame = f.framed->frame;
  finishAt(
      settings, frame.direction, f.framed->position, *best,
      [&](const Uvw& q) { return frameToModel(frame, q); }, f.centre, point, anchor);
}

std::optional<double> shortcutOf(const FitSettings& settings, const FramedPoint& framed) {
  const Uvw& p = framed.position;
  return framed.frame.direction == kPlus ? p.w + settings.zoomPolygon : p.w - settings.zoomPolygon;
}

// The search and the move of a framed record.
void searchAndFinish(const FitSettings& settings,
                     const WorkLists& lists,
                     const SurfaceIndex* index,
                     SearchState& state,
                     const Framed& f,
                     FitPoint& point,
                     Vec3* anchor) {
  if (!f.framed) {
    return;  // a Ball or Fit point at its centre stays where it is
  }
  const std::optional<double> best =
      foreGroundShortcut(settings)
          ? shortcutOf(settings, *f.framed)
          : searchSurface(settings, lists, index, state, *f.framed, f.position);
  finishOne(settings, f, best, point, anchor);
}

void projectOne(const FitSettings& settings,
                const WorkLists& lists,
                const SurfaceIndex* index,
                SearchState& state,
                FitPoint& point,
                Vec3* anchor) {
  searchAndFinish(settings, lists, index, state, frameOf(settings, lists, point), point, anchor);
}

// projectOne for a Flat point. Its frame is the capture frame's permutation alone, with no
// turn and no fall-back (makePointFrame), its search that of the grid (searchSurface,
// SurfaceIndex::candidates, searchSpan), and frameToModel of such a frame is toModel: the same
// steps on the same values, without making the frame. A point the grid does not serve (or an
// index without one) takes the general path.
void projectFlatOne(const FitSettings& settings,
                    const WorkLists& lists,
                    const SurfaceIndex& index,
                    SearchState& state,
                    FitPoint& point,
                    Vec3* anchor) {
  const Uvw p = toFrame(settings.fitType, point.initial);
  SurfaceIndex::Span span{};
  if (!index.flatCandidates(p, span)) {
    projectOne(settings, lists, &index, state, point, anchor);
    return;
  }
  const double best = searchFlat(index, span, p, settings.direction);
  if (!std::isfinite(best)) return;  // no hit
  const int32_t fitType = settings.fitType;
  finishAt(
      settings, settings.direction, p, best, [&](const Uvw& q) { return toModel(fitType, q); },
      Vec3{settings.center[0], settings.center[1], settings.center[2]}, point, anchor);
}

// Records per block a worker takes at a time: small enough to even out the load of points
// whose searches cost more, large enough that the shared counter is rarely touched.
constexpr std::size_t kBlock = 256;

}  // namespace

void projectAllPoints(const FitSettings& settings, WorkLists& lists, bool useIndex) {
  if (!useIndex) {
    SearchState state;
    for (std::size_t i = 0; i < lists.pointStore.size(); ++i) {
      projectOne(settings, lists, nullptr, state, lists.pointStore[i], anchorAt(lists, i));
    }
    return;
  }
  // One team of threads serves the index build and the projection (and, in a run, the scans
  // before them), started when some part of the work is large enough to share.
  std::optional<TeamOnDemand> teams;
  if (TeamOnDemand::ofThisThread() == nullptr) teams.emplace();
  // The records in list order are those of their store.
  ChunkStore<FitPoint>& records = lists.pointStore;
  const bool magnet = isFitMode(settings.fitType) && settings.magnet != 0.0;
  // With the magnet, each record's guide sum first (its frame's only use of the guide polygons
  // and links), into the array its centre will take. When no pass reads the guides and links
  // after projection, they go now, before the indexes are built.
  std::unique_ptr<Vec3[], void (*)(Vec3*)> centres(nullptr, [](Vec3* p) { ::operator delete(p); });
  if (magnet) {
    centres.reset(static_cast<Vec3*>(::operator new(records.size() * sizeof(Vec3))));
    parallelBlocks(records.size(), kBlock, [&](std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i < end; ++i) {
        centres[i] = guideSum(records[i], settings.direction);
      }
    });
    if (!lists.anchorsKept) releaseGuides(lists);
  }
  // Built once for the run, after the background scan and before any point is projected.
  std::unique_ptr<SurfaceIndex> index;
  if (!foreGroundShortcut(settings) && !lists.triangleStore.empty() && !records.empty()) {
    index = std::make_unique<SurfaceIndex>(settings, lists);
  }

  // Each record depends only on itself, the settings and the lists, so the records are shared
  // out in blocks; the host is not called from here.
  // Flat: every point's frame is the capture frame.
  const bool flat = index && isAxisFrame(settings.fitType);
  if (magnet) {
    // Every frame's centre, the nearest centroids of neighbouring points searched together,
    // then the surface searches: each kind of search runs from point to point, where
    // neighbours take much the same paths through its index. Between the two the centroid
    // index goes and the tree is built, so that they are not held at once.
    parallelBlocks(records.size(), kBlock, [&](std::size_t begin, std::size_t end) {
      std::vector<const FitPoint*> points(end - begin);
      for (std::size_t i = begin; i < end; ++i) points[i - begin] = &records[i];
      fitCentres(points.data(), end - begin, settings.direction, settings.magnet,
                 TriangleRefs(lists.triangleStore), index ? index->centroids() : nullptr,
                 &centres[begin]);
    });
    if (index) index->centresMade();
    parallelBlocks(records.size(), kBlock, [&](std::size_t begin, std::size_t end) {
      SearchState state;
      for (std::size_t i = begin; i < end; ++i) {
        searchAndFinish(settings, lists, index.get(), state,
                        frameAround(settings, records[i], centres[i]), records[i],
                        anchorAt(lists, i));
      }
    });
    return;
  }
  parallelBlocks(records.size(), kBlock, [&](std::size_t begin, std::size_t end) {
    SearchState state;
    if (flat) {
      for (std::size_t i = begin; i < end; ++i) {
        projectFlatOne(settings, lists, *index, state, records[i], anchorAt(lists, i));
      }
      return;
    }
    for (std::size_t i = begin; i < end; ++i) {
      projectOne(settings, lists, index.get(), state, records[i], anchorAt(lists, i));
    }
  });
}

}  // namespace veskel
