#include "capture/work_lists.h"

#include <algorithm>
#include <atomic>

#include "capture/target_capture.h"

namespace veskel {

namespace {

constexpr std::size_t kHandleBlock = 1 << 16;
constexpr std::size_t kMaxHandleBlock = 1 << 22;

// Polygons of at most this many corners are linked on all cores (see linkUsesOnAllCores).
constexpr int32_t kMostCornersOnAllCores = 64;

// Whether corner i of the polygon repeats the handle of an earlier corner: only the first one
// links the polygon.
bool repeatsEarlierCorner(const GuidePolygon& polygon, int32_t i) {
  for (int32_t j = 0; j < i; ++j) {
    if (polygon.pointIds[j] == polygon.pointIds[i]) return true;
  }
  return false;
}

// buildUses when the handles index an array, on all cores: each handle is numbered by its
// cell, each handle's links are filled in no particular order and then put in list order,
// which gives the links the serial ranking would.
void linkUsesOnAllCores(WorkLists& lists, const FreshVector<GuidePolygon*>& polygons) {
  HandleIndex& numbers = lists.useOfHandle;
  constexpr std::size_t kBlock = 4096;
  // The polygons listing each cell's handle.
  FreshVector<uint32_t> count = clearedVector<uint32_t>(numbers.cellCount());
  parallelBlocks(polygons.size(), kBlock, [&](std::size_t begin, std::size_t end) {
    for (std::size_t q = begin; q < end; ++q) {
      const GuidePolygon& polygon = *polygons[q];
      for (int32_t i = 0; i < polygon.pointCount; ++i) {
        if (repeatsEarlierCorner(polygon, i)) continue;
        std::atomic_ref<uint32_t>(count[numbers.cellOf(polygon.pointIds[i])])
            .fetch_add(1, std::memory_order_relaxed);
      }
    }
  });
  // Each listed handle numbered in cell order, its links after those of the one before.
  lists.useBegin.assign(1, 0);
  for (std::size_t c = 0; c < count.size(); ++c) {
    if (count[c] == 0) continue;
    numbers.numberCell(c, static_cast<uint32_t>(lists.useBegin.size() - 1));
    lists.useBegin.push_back(lists.useBegin.back() + count[c]);
  }
  const std::size_t handles = lists.useBegin.size() - 1;
  const std::size_t total = lists.useBegin.back();
  // Each link as (place of its polygon in the list, corner), placed by a cursor per handle.
  FreshVector<std::size_t> cursor(handles);
  parallelBlocks(handles, 65536, [&](std::size_t begin, std::size_t end) {
    for (std::size_t k = begin; k < end; ++k) cursor[k] = lists.useBegin[k];
  });
  FreshVector<uint64_t> places(total);
  parallelBlocks(polygons.size(), kBlock, [&](std::size_t begin, std::size_t end) {
    for (std::size_t q = begin; q < end; ++q) {
      const GuidePolygon& polygon = *polygons[q];
      for (int32_t i = 0; i < polygon.pointCount; ++i) {
        if (repeatsEarlierCorner(polygon, i)) continue;
        const uint32_t k = numbers.find(polygon.pointIds[i]);
        const std::size_t at =
            std::atomic_ref<std::size_t>(cursor[k]).fetch_add(1, std::memory_order_relaxed);
        places[at] = uint64_t{q} << 32 | static_cast<uint32_t>(i);
      }
    }
  });
  GuideLink* const links = newLinkArray(lists, total);
  parallelBlocks(handles, 16384, [&](std::size_t begin, std::size_t end) {
    for (std::size_t k = begin; k < end; ++k) {
      const std::size_t first = lists.useBegin[k], last = lists.useBegin[k + 1];
      uint64_t* chain = places.data() + first;
      std::sort(chain, chain + (last - first));
      for (std::size_t at = first; at < last; ++at) {
        GuideLink& link = links[at];
        const uint64_t place = chain[at - first];
        link.polygon = polygons[place >> 32];
        link.corner = static_cast<int32_t>(place & 0xffffffffu);
        link.last = at + 1 == last;
      }
    }
  });
  lists.usesBuilt = true;
}

// For each handle, the polygons of the complete guide list that list it, in list order, each
// with the first index at which it stands, as one run of links. Handles that index an array
// are linked on all cores; otherwise one pass in list order ranks each polygon among those of
// its handles, and the links then go to their places on all cores. Each handle's links stand
// together, in one array for the build.
void buildUses(WorkLists& lists) {
  HandleIndex& numbers = lists.useOfHandle;
  FreshVector<GuidePolygon*> polygons(lists.guideStore.size());
  parallelBlocks(polygons.size(), 65536, [&](std::size_t begin, std::size_t end) {
    for (std::size_t q = begin; q < end; ++q) polygons[q] = &lists.guideStore[q];
  });
  // The corners and the bounds of their handles, block by block on all cores.
  struct Part {
    std::size_t corners = 0;
    int32_t most = 0;  // corners of the largest polygon
    HandleIndex::KeyBounds bounds;
  };
  constexpr std::size_t kBlock = 16384;
  const Part all = reduceBlocks(
      polygons.size(), kBlock, Part{},
      [&](Part& part, std::size_t q) {
        const GuidePolygon& polygon = *polygons[q];
        part.corners += static_cast<std::size_t>(polygon.pointCount);
        part.most = std::max(part.most, polygon.pointCount);
        for (int32_t i = 0; i < polygon.pointCount; ++i) part.bounds.add(polygon.pointIds[i]);
      },
      [](Part& whole, const Part& part) {
        whole.corners += part.corners;
        whole.most = std::max(whole.most, part.most);
        whole.bounds.merge(part.bounds);
      });
  const std::size_t corners = all.corners;
  const int32_t most = all.most;
  const HandleIndex::KeyBounds& bounds = all.bounds;
  // A handle stands in a few polygons: half the corners bounds the number of handles well.
  numbers.planFor(corners / 2 + 1, bounds);
  // Finding a repeated corner there costs each corner a look at those before it in its
  // polygon: large polygons take the pass below, whose tally finds it at once.
  if (numbers.arrayLayout() && most <= kMostCornersOnAllCores) {
    linkUsesOnAllCores(lists, polygons);
    return;
  }
  // Per handle number: the polygons that list it, and the last one counted (from 1). Per
  // corner in list order: the place of its polygon among those that list its handle, or
  // kRepeat where the handle already stood in the same polygon.
  struct Tally {
    uint32_t count;
    uint32_t lastSeen;
  };
  constexpr uint32_t kRepeat = UINT32_MAX;
  // New memory is first touched on all cores, not by the pass below.
  FreshVector<Tally> tally = clearedVector<Tally>(corners / 2 + 1);
  std::size_t handles = 0;
  FreshVector<uint32_t> rank = clearedVector<uint32_t>(corners);
  FreshVector<std::size_t> firstCorner = clearedVector<std::size_t>(polygons.size());
  std::size_t corner = 0;
  for (std::size_t q = 0; q < polygons.size(); ++q) {
    const GuidePolygon& polygon = *polygons[q];
    const auto seen = static_cast<uint32_t>(q + 1);
    firstCorner[q] = corner;
    for (int32_t i = 0; i < polygon.pointCount; ++i, ++corner) {
      const uint32_t k = numbers.insertFirst(polygon.pointIds[i], static_cast<uint32_t>(handles));
      if (k == handles) {
        if (handles == tally.size()) tally.resize(2 * handles);
        tally[handles++] = {0, 0};
      }
      Tally& t = tally[k];
      if (t.lastSeen == seen) {
        rank[corner] = kRepeat;
      } else {
        t.lastSeen = seen;
        rank[corner] = t.count++;
      }
    }
  }
  lists.useBegin.assign(handles + 1, 0);
  for (std::size_t k = 0; k < handles; ++k) {
    lists.useBegin[k + 1] = lists.useBegin[k] + tally[k].count;
  }
  GuideLink* const links = newLinkArray(lists, lists.useBegin.back());
  parallelBlocks(polygons.size(), 4096, [&](std::size_t begin, std::size_t end) {
    for (std::size_t q = begin; q < end; ++q) {
      GuidePolygon* polygon = polygons[q];
      for (int32_t i = 0; i < polygon->pointCount; ++i) {
        const uint32_t r = rank[firstCorner[q] + static_cast<std::size_t>(i)];
        if (r == kRepeat) continue;
        const uint32_t k = numbers.find(polygon->pointIds[i]);
        const std::size_t at = lists.useBegin[k] + r;
        GuideLink& link = links[at];
        link.polygon = polygon;
        link.corner = i;
        link.last = r + 1 == tally[k].count;
      }
    }
  });
  lists.usesBuilt = true;
}

}  // namespace

WorkLists& workLists() {
  static WorkLists lists;
  return lists;
}

TargetTriangle* appendTargetTriangle(WorkLists& lists) {
  // Pending polygons come first in the list.
  if (lists.pendingFans.polygons != 0) finishTargetPolygons(lists);
  return &lists.triangleStore.emplace_back();
}

GuidePolygon* appendGuidePolygon(WorkLists& lists,
                                 PolygonHandle polygonId,
                                 const PointHandle* points,
                                 int32_t pointCount) {
  GuidePolygon* polygon = &lists.guideStore.emplace_back();
  polygon->polygonId = polygonId;
  polygon->pointCount = pointCount;
  // Each block as large as all before it, within bounds: few blocks for many polygons. New
  // memory is first touched on all cores.
  polygon->pointIds = lists.handleArena.allocate(
      static_cast<std::size_t>(pointCount),
      [](std::size_t total) { return std::clamp(total, kHandleBlock, kMaxHandleBlock); },
      [](std::size_t places) {
        std::unique_ptr<PointHandle[]> block(new PointHandle[places]);
        clearOnAllCores(block.get(), places);
        return block;
      });
  std::copy(points, points + pointCount, polygon->pointIds);
  lists.usesBuilt = false;
  return polygon;
}

GuideLink* newLinkArray(WorkLists& lists, std::size_t n) {
  // Every link is written as it is made, so the array is not cleared first.
  return lists.linkArrays.emplace_back(new GuideLink[n]).get();
}

FitPoint* appendUnlinkedFitPoint(
    WorkLists& lists, PointHandle handle, double x, double y, double z) {
  FitPoint* point = &lists.pointStore.emplace_back();
  point->pointId = handle;
  point->initial = point->target = Vec3{x, y, z};
  if (lists.anchorsKept) lists.anchorStore.emplace_back() = point->initial;
  return point;
}

FitPoint* addFitPoint(WorkLists& lists, PointHandle handle, double x, double y, double z) {
  // The links first: when the uses cannot be indexed, no record is made.
  GuideLink* links = nullptr;
  if (!lists.guideStore.empty()) {
    if (!lists.usesBuilt) {
      buildUses(lists);
    }
    const uint32_t k = lists.useOfHandle.find(handle);
    if (k != HandleIndex::kAbsent && lists.useBegin[k] != lists.useBegin[k + 1]) {
      links = lists.linkArrays.back().get() + lists.useBegin[k];
    }
  }
  FitPoint* point = appendUnlinkedFitPoint(lists, handle, x, y, z);
  point->links = links;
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
  lists.triangleStore.release();
  lists.pendingFans = {};
}

void freeFitPoints(WorkLists& lists) {
  lists.pointStore.release();
  lists.anchorStore.release();
  lists.linkArrays.clear();
  // The handles' places were in the links' last array.
  std::vector<std::size_t>().swap(lists.useBegin);
  lists.usesBuilt = false;
  lists.pointByHandle.release();
  lists.recordsIndexed = 0;
}

void freeGuidePolygons(WorkLists& lists) {
  lists.guideStore.release();
  lists.handleArena = {};
  releaseUses(lists);
}

void releaseUses(WorkLists& lists) {
  lists.useOfHandle.release();
  std::vector<std::size_t>().swap(lists.useBegin);
  lists.usesBuilt = false;
}

void releaseGuides(WorkLists& lists) {
  parallelBlocks(lists.pointStore.size(), 16384, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) lists.pointStore[i].links = nullptr;
  });
  lists.linkArrays.clear();
  freeGuidePolygons(lists);
}

void clearWorkLists(WorkLists& lists) {
  freeTargetTriangles(lists);
  freeFitPoints(lists);
  freeGuidePolygons(lists);
}

}  // namespace veskel
