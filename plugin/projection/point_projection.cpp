#include "projection/point_projection.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

#include "host/monitor.h"
#include "projection/corner_sort.h"
#include "projection/fit_direction.h"
#include "projection/triangle_hit.h"
#include "shell/scan_data.h"

namespace veskel {

namespace {

constexpr int32_t kPlus = 0;

bool isFlatFrame(int32_t frameType) { return frameType <= 2; }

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

// The side test, the hit test and the choice of one triangle, corners in the point's frame.
void considerTriangle(const FramedTriangle& t,
                      const Uvw& p,
                      int32_t direction,
                      std::optional<double>& best) {
  if (direction == kPlus) {
    if (t.w[0] < p.w && t.w[1] < p.w && t.w[2] < p.w) return;
  } else {
    if (t.w[0] > p.w && t.w[1] > p.w && t.w[2] > p.w) return;
  }
  // Corners on one line seen along w have no plane to interpolate: never a hit.
  if (flatInUv(t.u, t.v)) return;
  if (!insideTriangle(p.u, p.v, t.u, t.v)) return;
  const double h = heightAt(p.u, p.v, t.u, t.v, t.w);
  if (!std::isfinite(h)) return;
  // Strictly beyond the point; of equal heights the first met stays.
  if (direction == kPlus) {
    if (h > p.w && (!best || h < *best)) best = h;
  } else {
    if (h < p.w && (!best || h > *best)) best = h;
  }
}

}  // namespace

int32_t projectPoint(void* scanData, const PointInfo* point) {
  const auto& scan = *static_cast<const ScanData*>(scanData);
  if (monitorStepStops(scan.monitor)) {
    return kScanStop;
  }
  if ((point->flags & kPointSelected) == 0) {
    return kScanContinue;
  }
  addFitPoint(workLists(), point->handle, point->position[0], point->position[1],
              point->position[2]);
  return kScanContinue;
}

std::optional<double> searchSurfaceLiteral(const FitSettings& settings,
                                           const FramedPoint& framed,
                                           const TargetTriangle* triangles) {
  const PointFrame& frame = framed.frame;
  const Uvw& p = framed.position;
  const bool storedFrame = isFlatFrame(frame.frameType) && frame.frameType == settings.fitType;
  std::optional<double> best;
  FramedTriangle t;
  for (const TargetTriangle* stored = triangles; stored != nullptr; stored = stored->next) {
    if (storedFrame) {
      // Flat quick test on the stored u range, both ends inclusive, before any copy.
      if (!(stored->u[0] <= p.u && stored->u[2] >= p.u)) continue;
      std::copy(stored->u, stored->u + 3, t.u);
      std::copy(stored->v, stored->v + 3, t.v);
      std::copy(stored->w, stored->w + 3, t.w);
    } else {
      cornersIntoFrame(settings.fitType, frame, *stored, t);
      if (isFlatFrame(frame.frameType) && !(t.u[0] <= p.u && t.u[2] >= p.u)) continue;
    }
    considerTriangle(t, p, frame.direction, best);
  }
  return best;
}

void projectRecord(const FitSettings& settings,
                   const WorkLists& lists,
                   const SurfaceIndex* index,
                   FitPoint& point) {
  (void)index;
  const Vec3 position = point.initial;
  Vec3 centre;
  int32_t direction;
  if (isFitMode(settings.fitType)) {
    centre = fitCentre(point, position, settings.direction, settings.magnet, lists.triangles.head);
    direction = kPlus;
  } else {
    centre = Vec3{settings.center[0], settings.center[1], settings.center[2]};
    direction = settings.direction;
  }
  const std::optional<FramedPoint> framed =
      makePointFrame(settings.fitType, direction, centre, position);
  if (!framed) {
    return;  // a Ball or Fit point at its centre stays where it is
  }
  const PointFrame& frame = framed->frame;
  const Uvw& p = framed->position;

  std::optional<double> best;
  if (foreGroundShortcut(settings)) {
    best = frame.direction == kPlus ? p.w + settings.zoomPolygon : p.w - settings.zoomPolygon;
  } else {
    best = searchSurfaceLiteral(settings, *framed, lists.triangles.head);
  }
  if (!best) {
    return;
  }

  const double keep = settings.notBack != 0 ? settings.thickness : 0.0;
  double newW;
  if (frame.direction == kPlus) {
    if (!(p.w < *best - keep)) return;
    recordMove(point, (*best - p.w) - settings.thickness);
    newW = *best - settings.thickness;
  } else {
    if (!(p.w > *best + keep)) return;
    recordMove(point, (p.w - *best) - settings.thickness);
    newW = *best + settings.thickness;
  }
  point.target = frameToModel(frame, Uvw{p.u, p.v, newW});
  point.anchor = centre;
}

void projectAllPoints(const FitSettings& settings, WorkLists& lists, bool useIndex) {
  std::vector<FitPoint*> records;
  records.reserve(lists.points.count);
  for (FitPoint* p = lists.points.head; p != nullptr; p = p->next) {
    records.push_back(p);
  }
  const SurfaceIndex* index = nullptr;
  const std::size_t threads =
      useIndex ? std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 256) : 1;
  const std::size_t perThread = (records.size() + threads - 1) / std::max<std::size_t>(threads, 1);
  if (threads <= 1 || records.size() < 256) {
    for (FitPoint* p : records) projectRecord(settings, lists, index, *p);
    return;
  }
  std::vector<std::thread> pool;
  for (std::size_t begin = 0; begin < records.size(); begin += perThread) {
    const std::size_t end = std::min(records.size(), begin + perThread);
    pool.emplace_back([&, begin, end] {
      for (std::size_t i = begin; i < end; ++i) projectRecord(settings, lists, index, *records[i]);
    });
  }
  for (std::thread& t : pool) t.join();
}

}  // namespace veskel
