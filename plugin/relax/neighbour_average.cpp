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

void add(ChosenSums& sums, const FitPoint& q, const Vec3& anchor) {
  ++sums.count;
  sums.distance += q.moveDistance;
  sums.direction.x += anchor.x - q.initial.x;
  sums.direction.y += anchor.y - q.initial.y;
  sums.direction.z += anchor.z - q.initial.z;
}

// Feeds one occurrence: only those of the lowest qualifying level are summed, so a lower level
// starts the sums afresh. The sums then hold the chosen occurrences in occurrence order, as a
// walk that first found the lowest level and then summed would.
void consider(const FitPoint& point, const FitPoint& q, const Vec3& anchor, ChosenSums& sums) {
  if (point.level != 0 && !(q.level < point.level)) return;
  if (q.moveDistance == 0.0) return;  // exact: only a point that really moved counts
  if (sums.count == 0 || q.level < sums.level) {
    restart(sums, q.level);
  } else if (q.level != sums.level) {
    return;
  }
  add(sums, q, anchor);
}

// The occurrence handles of P in order: per link, the next corner, then the previous one,
// each wrapping round the polygon.
template <typename Visit>
void forEachOccurrence(const FitPoint& point, Visit&& visit) {
  for (const GuideLink* link = point.links; link != nullptr; link = nextLink(link)) {
    const GuidePolygon& polygon = *link->polygon;
    const int32_t n = polygon.pointCount;
    const int32_t c = link->corner;
    const int32_t following = c + 1 >= n ? 0 : c + 1;
    const int32_t preceding = c - 1 < 0 ? n - 1 : c - 1;
    visit(polygon.pointIds[following]);
    visit(polygon.pointIds[preceding]);
  }
}

NeighbourMean finish(const FitPoint& point, Vec3& anchor, const ChosenSums& sums) {
  NeighbourMean result;
  if (sums.count == 0) return result;
  const double k = static_cast<double>(sums.count);
  result.mean = sums.distance / k;
  result.level = sums.level + 1;
  // The anchor stays a position: the point's own start plus the neighbours' mean fitting
  // direction, so the next ring reads the same direction back from it.
  anchor = Vec3{point.initial.x + sums.direction.x / k, point.initial.y + sums.direction.y / k,
                point.initial.z + sums.direction.z / k};
  return result;
}

}  // namespace

NeighbourMean neighbourAverage(WorkLists& lists, uint32_t place) {
  const FitPoint& point = lists.pointStore[place];
  ChosenSums sums;
  forEachOccurrence(point, [&](PointHandle handle) {
    // An occurrence without a record is not selected.
    const uint32_t q = findFitPointIndex(lists, handle);
    if (q != kNoRecord) consider(point, lists.pointStore[q], lists.anchorStore[q], sums);
  });
  return finish(point, lists.anchorStore[place], sums);
}

NeighbourMean neighbourAverage(WorkLists& lists,
                               uint32_t place,
                               std::span<const uint32_t> occurrences) {
  const FitPoint& point = lists.pointStore[place];
  ChosenSums sums;
  for (const uint32_t q : occurrences) {
    consider(point, lists.pointStore[q], lists.anchorStore[q], sums);
  }
  return finish(point, lists.anchorStore[place], sums);
}

NeighbourTable buildNeighbourTable(WorkLists& lists) {
  NeighbourTable table;
  table.records.reserve(lists.pointStore.size());
  for (FitPoint& p : lists.pointStore) table.records.push_back(&p);
  const std::size_t n = table.records.size();
  table.occurrenceBegin.reserve(n + 1);
  std::vector<uint32_t>& listed = table.occurrences;  // per occurrence: the record it names
  std::vector<uint32_t> listedBy;  // per occurrence: the record whose occurrence it is
  for (uint32_t i = 0; i < n; ++i) {
    table.occurrenceBegin.push_back(static_cast<uint32_t>(listed.size()));
    forEachOccurrence(*table.records[i], [&](PointHandle handle) {
      const uint32_t q = findFitPointIndex(lists, handle);
      if (q != kNoRecord) {
        listed.push_back(q);
        listedBy.push_back(i);
      }
    });
  }
  table.occurrenceBegin.push_back(static_cast<uint32_t>(listed.size()));

  // Reverse, by a counting sort on the record named.
  table.dependentBegin.assign(n + 1, 0);
  for (uint32_t q : listed) ++table.dependentBegin[q + 1];
  for (std::size_t i = 0; i < n; ++i) table.dependentBegin[i + 1] += table.dependentBegin[i];
  table.dependents.resize(listed.size());
  std::vector<uint32_t> fill(table.dependentBegin.begin(), table.dependentBegin.end() - 1);
  for (std::size_t k = 0; k < listed.size(); ++k) table.dependents[fill[listed[k]]++] = listedBy[k];
  return table;
}

}  // namespace veskel
