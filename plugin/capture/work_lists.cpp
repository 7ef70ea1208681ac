#include "capture/work_lists.h"

#include <algorithm>

namespace veskel {

namespace {

constexpr std::size_t kHandleBlock = 1 << 16;

// Links `point` to each polygon in `uses` order, appending one cell per polygon.
void linkPoint(WorkLists& lists, FitPoint& point, const WorkLists::Use* uses, std::size_t n) {
  GuideLink* tail = nullptr;
  for (std::size_t i = 0; i < n; ++i) {
    GuideLink* link = &lists.linkStore.emplace_back(GuideLink{});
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
  FitPoint* point = &lists.pointStore.emplace_back(FitPoint{});
  point->pointId = handle;
  point->initial = point->target = point->anchor = Vec3{x, y, z};
  return point;
}

void appendFitPoint(WorkLists& lists, FitPoint* point) {
  lists.points.append(point);
  lists.pointByHandle.try_emplace(point->pointId,
                                  static_cast<uint32_t>(lists.pointStore.size() - 1));
}

// One pass over the complete guide list: for each handle, the polygons that list it, in list
// order, each with the first index at which it stands.
void buildUses(WorkLists& lists) {
  lists.usesByHandle.clear();
  for (GuidePolygon* polygon = lists.guidePolygons.head; polygon != nullptr;
       polygon = polygon->next) {
    for (int32_t i = 0; i < polygon->pointCount; ++i) {
      std::vector<WorkLists::Use>& uses = lists.usesByHandle[polygon->pointIds[i]];
      if (uses.empty() || uses.back().polygon != polygon) {
        uses.push_back({polygon, i});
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
  TargetTriangle* triangle = &lists.triangleStore.emplace_back(TargetTriangle{});
  lists.triangles.append(triangle);
  return triangle;
}

GuidePolygon* appendGuidePolygon(WorkLists& lists,
                                 PolygonHandle polygonId,
                                 const PointHandle* points,
                                 int32_t pointCount) {
  GuidePolygon* polygon = &lists.guideStore.emplace_back(GuidePolygon{});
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
    auto found = lists.usesByHandle.find(handle);
    if (found != lists.usesByHandle.end()) {
      linkPoint(lists, *point, found->second.data(), found->second.size());
    }
  }
  appendFitPoint(lists, point);
  return point;
}

FitPoint* addFitPointLiteral(WorkLists& lists, PointHandle handle, double x, double y, double z) {
  FitPoint* point = newFitPoint(lists, handle, x, y, z);
  std::vector<WorkLists::Use> uses;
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
  auto found = lists.pointByHandle.find(handle);
  return found == lists.pointByHandle.end() ? kNoRecord : found->second;
}

FitPoint* findFitPoint(const WorkLists& lists, PointHandle handle) {
  const uint32_t index = findFitPointIndex(lists, handle);
  // The lists own their records; a reader may change a record it found, never the lists.
  return index == kNoRecord ? nullptr : const_cast<FitPoint*>(&lists.pointStore[index]);
}

void freeTargetTriangles(WorkLists& lists) {
  lists.triangles = {};
  lists.triangleStore.clear();
  lists.triangleStore.shrink_to_fit();
  lists.scratchCorners = {};
}

void freeFitPoints(WorkLists& lists) {
  lists.points = {};
  lists.pointStore.clear();
  lists.pointStore.shrink_to_fit();
  lists.linkStore.clear();
  lists.linkStore.shrink_to_fit();
  lists.pointByHandle = {};
}

void freeGuidePolygons(WorkLists& lists) {
  lists.guidePolygons = {};
  lists.guideStore.clear();
  lists.guideStore.shrink_to_fit();
  lists.handleArena = {};
  lists.usesByHandle = {};
  lists.usesBuilt = false;
}

void clearWorkLists(WorkLists& lists) {
  freeTargetTriangles(lists);
  freeFitPoints(lists);
  freeGuidePolygons(lists);
}

}  // namespace veskel
