#include "relax/neighbour_average.h"

namespace veskel {

namespace {

// The running sums of the occurrences chosen so far, all of one level.
struct ChosenSums {
  int32_t level = 0;
  int32_t count = 0;
  double distance = 0.0;
  Vec3 direction;  // sum of (anchor - initial)
};

void restart(ChosenSums& sums, int32_t level) {
  sums = ChosenSums{};
  sums.level = level;
}

void add(ChosenSums& sums, const FitPoint& q) {
  ++sums.count;
  sums.distance += q.moveDistance;
  sums.direction.x += q.anchor.x - q.initial.x;
  sums.direction.y += q.anchor.y - q.initial.y;
  sums.direction.z += q.anchor.z - q.initial.z;
}

// Feeds one occurrence: only those of the lowest qualifying level are summed, so a lower level
// starts the sums afresh. The sums then hold the chosen occurrences in occurrence order, as a
// walk that first found the lowest level and then summed would.
void consider(const WorkLists& lists, const FitPoint& point, PointHandle handle, ChosenSums& sums) {
  const FitPoint* q = findFitPoint(lists, handle);
  if (q == nullptr) return;  // not selected
  if (point.level != 0 && !(q->level < point.level)) return;
  if (q->moveDistance == 0.0) return;  // exact: only a point that really moved counts
  if (sums.count == 0 || q->level < sums.level) {
    restart(sums, q->level);
  } else if (q->level != sums.level) {
    return;
  }
  add(sums, *q);
}

}  // namespace

NeighbourMean neighbourAverage(const WorkLists& lists, FitPoint& point) {
  ChosenSums sums;
  for (const GuideLink* link = point.links; link != nullptr; link = link->next) {
    const GuidePolygon& polygon = *link->polygon;
    const int32_t n = polygon.pointCount;
    const int32_t c = link->corner;
    // The next corner first, then the previous one, each wrapping round the polygon.
    const int32_t following = c + 1 >= n ? 0 : c + 1;
    const int32_t preceding = c - 1 < 0 ? n - 1 : c - 1;
    consider(lists, point, polygon.pointIds[following], sums);
    consider(lists, point, polygon.pointIds[preceding], sums);
  }

  NeighbourMean result;
  if (sums.count == 0) return result;
  const double k = static_cast<double>(sums.count);
  result.mean = sums.distance / k;
  result.level = sums.level + 1;
  // The anchor stays a position: the point's own start plus the neighbours' mean fitting
  // direction, so the next ring reads the same direction back from it.
  point.anchor =
      Vec3{point.initial.x + sums.direction.x / k, point.initial.y + sums.direction.y / k,
           point.initial.z + sums.direction.z / k};
  return result;
}

}  // namespace veskel
