#include "capture/work_lists.h"

#include <algorithm>

namespace veskel {

namespace {

constexpr std::size_t kHandleBlock = 1 << 16;

struct Use {
  GuidePolygon* polygon;
  int32_t corner;
};

// Links `point` to each polygon in `uses` order, appending one cell per polygon.
void linkPoint(WorkLists& lists, FitPoint& point, const Use* uses, std::size_t n) {
  GuideLink* tail = nullptr;
  for (std::size_t i = 0; i < n; ++i) {
    GuideLink* link = &lists.linkStore.emplace_back();
    link->polygon = uses[i].polygon;
    link->corner = uses[i].corner;
    if (tail == nullptr) {
      point.links = link;
    } else {
      tail->next = link;
    }
    tail = link;
  }
}

FitPoint* newFitPoint(WorkLists& lists, PointHandle handle, double x, double y, double z) {
  FitPoint* point = &lists.pointStore.emplace_back();
  point->pointId = handle;
  point->initial = point->target = point->anchor = Vec3{x, y, z};
  return point;
}

void appendFitPoint(WorkLists& lists, FitPoint* point) { lists.points.append(point); }

// Two passes over the complete guide list: for each handle, the polygons that list it, in list
// order, each with the first index at which it stands, as one chain of links.
void buildUses(WorkLists& lists) {
  HandleIndex& numbers = lists.useOfHandle;
  std::size_t corners = 0;
  for (const GuidePolygon* polygon = lists.guidePolygons.head; polygon != nullptr;
       polygon = polygon->next) {
    corners += static_cast<std::size_t>(polygon->pointCount);
  }
  // A handle stands in a few polygons: half the corners bounds the number of handles well.
  numbers.planFor(corners / 2 + 1, [&](const auto& visit) {
    for (const GuidePolygon* polygon = lists.guidePolygons.head; polygon != nullptr;
         polygon = polygon->next) {
      for (int32_t i = 0; i < polygon->pointCount; ++i) visit(polygon->pointIds[i]);
    }
  });
  std::vector<std::size_t> count;      // per handle number: polygons that list it
  std::vector<std::size_t> lastSeen;   // per handle number: the last polygon counted, from 1
  std::vector<uint32_t> cornerNumber;  // per corner in list order: its handle's number
  cornerNumber.reserve(corners);
  std::size_t polygonNumber = 0;
  for (const GuidePolygon* polygon = lists.guidePolygons.head; polygon != nullptr;
       polygon = polygon->next) {
    ++polygonNumber;
    for (int32_t i = 0; i < polygon->pointCount; ++i) {
      const uint32_t k =
          numbers.insertFirst(polygon->pointIds[i], static_cast<uint32_t>(count.size()));
      if (k == count.size()) {
        count.push_back(0);
        lastSeen.push_back(0);
      }
      cornerNumber.push_back(k);
      if (lastSeen[k] != polygonNumber) {
        lastSeen[k] = polygonNumber;
        ++count[k];
      }
    }
  }
  // The chains follow the links already made (a rebuild leaves earlier records their chains).
  const std::size_t base = lists.linkStore.size();
  lists.useBegin.assign(count.size() + 1, base);
  for (std::size_t k = 0; k < count.size(); ++k) {
    lists.useBegin[k + 1] = lists.useBegin[k] + count[k];
  }
  lists.linkStore.extendTo(lists.useBegin.back());
  std::vector<std::size_t>& fill = count;
  std::copy(lists.useBegin.begin(), lists.useBegin.end() - 1, fill.begin());
  std::fill(lastSeen.begin(), lastSeen.end(), 0);
  polygonNumber = 0;
  std::size_t corner = 0;
  for (GuidePolygon* polygon = lists.guidePolygons.head; polygon != nullptr;
       polygon = polygon->next) {
    ++polygonNumber;
    for (int32_t i = 0; i < polygon->pointCount; ++i) {
      const uint32_t k = cornerNumber[corner++];
      if (lastSeen[k] != polygonNumber) {
        lastSeen[k] = polygonNumber;
        const std::size_t at = fill[k]++;
        GuideLink& link = lists.linkStore[at];
        link.polygon = polygon;
        link.corner = i;
        link.next = at + 1 < lists.useBegin[k + 1] ? &lists.linkStore[at + 1] : nullptr;
      }
    }
  }
  lists.usesBuilt = true;
}

}  // namespace

PointHandle* WorkLists::HandleArena::allocate(std::size_t n) {
  if (used + n > capacity) {
    capacity = std::max(n, kHandleBlock);
    blocks.push_back(std::make_unique<PointHandle[]>(capacity));
    used = 0;
  }
  PointHandle* array = blocks.back().get() + used;
  used += n;
  return array;
}

WorkLists& workLists() {
  static WorkLists lists;
  return lists;
}

TargetTriangle* appendTargetTriangle(WorkLists& lists) {
  TargetTriangle* triangle = &lists.triangleStore.emplace_back();
  lists.triangles.append(triangle);
  return triangle;
}

GuidePolygon* appendGuidePolygon(WorkLists& lists,
                                 PolygonHandle polygonId,
                                 const PointHandle* points,
                                 int32_t pointCount) {
  GuidePolygon* polygon = &lists.guideStore.emplace_back();
  polygon->polygonId = polygonId;
  polygon->pointCount = pointCount;
  polygon->pointIds = lists.handleArena.allocate(static_cast<std::size_t>(pointCount));
  std::copy(points, points + pointCount, polygon->pointIds);
  lists.guidePolygons.append(polygon);
  lists.usesBuilt = false;
  return polygon;
}

FitPoint* addFitPoint(WorkLists& lists, PointHandle handle, double x, double y, double z) {
  FitPoint* point = newFitPoint(lists, handle, x, y, z);
  if (lists.guidePolygons.head != nullptr) {
    if (!lists.usesBuilt) {
      buildUses(lists);
    }
    const uint32_t k = lists.useOfHandle.find(handle);
    if (k != HandleIndex::kAbsent && lists.useBegin[k] != lists.useBegin[k + 1]) {
      point->links = &lists.linkStore[lists.useBegin[k]];
    }
  }
  appendFitPoint(lists, point);
  return point;
}

FitPoint* addFitPointLiteral(WorkLists& lists, PointHandle handle, double x, double y, double z) {
  FitPoint* point = newFitPoint(lists, handle, x, y, z);
  std::vector<Use> uses;
  for (GuidePolygon* polygon = lists.guidePolygons.head; polygon != nullptr;
       polygon = polygon->next) {
    for (int32_t i = 0; i < polygon->pointCount; ++i) {
      if (polygon->pointIds[i] == handle) {
        uses.push_back({polygon, i});
        break;
      }
    }
  }
  linkPoint(lists, *point, uses.data(), uses.size());
  appendFitPoint(lists, point);
  return point;
}

void recordMove(FitPoint& point, double distance) {
  point.moveDistance = distance;
  point.moved = 1;
}

uint32_t findFitPointIndex(const WorkLists& lists, PointHandle handle) {
  // Records made since the last look-up are indexed first, in list order, so the first record
  // of a handle keeps it.
  if (lists.recordsIndexed < lists.pointStore.size()) {
    if (lists.recordsIndexed == 0) {
      lists.pointByHandle.planFor(lists.pointStore.size(), [&](const auto& visit) {
        for (std::size_t i = 0; i < lists.pointStore.size(); ++i) {
          visit(lists.pointStore[i].pointId);
        }
      });
    }
    for (std::size_t i = lists.recordsIndexed; i < lists.pointStore.size(); ++i) {
      lists.pointByHandle.insertFirst(lists.pointStore[i].pointId, static_cast<uint32_t>(i));
    }
    lists.recordsIndexed = lists.pointStore.size();
  }
  const uint32_t index = lists.pointByHandle.find(handle);
  return index == HandleIndex::kAbsent ? kNoRecord : index;
}

FitPoint* findFitPoint(const WorkLists& lists, PointHandle handle) {
  const uint32_t index = findFitPointIndex(lists, handle);
  // The lists own their records; a reader may change a record it found, never the lists.
  return index == kNoRecord ? nullptr : const_cast<FitPoint*>(&lists.pointStore[index]);
}

void freeTargetTriangles(WorkLists& lists) {
  lists.triangles = {};
  lists.triangleStore.release();
  lists.scratchCorners = {};
}

void freeFitPoints(WorkLists& lists) {
  lists.points = {};
  lists.pointStore.release();
  lists.linkStore.release();
  // The handles' chains were in the links.
  lists.useBegin = {};
  lists.usesBuilt = false;
  lists.pointByHandle.release();
  lists.recordsIndexed = 0;
}

void freeGuidePolygons(WorkLists& lists) {
  lists.guidePolygons = {};
  lists.guideStore.release();
  lists.handleArena = {};
  lists.useOfHandle.release();
  lists.useBegin = {};
  lists.usesBuilt = false;
}

void clearWorkLists(WorkLists& lists) {
  freeTargetTriangles(lists);
  freeFitPoints(lists);
  freeGuidePolygons(lists);
}

}  // namespace veskel
