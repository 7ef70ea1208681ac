// The three lists one activation fills: target triangles of the background surface, guide
// polygons of the foreground, and one record per selected foreground point. Each keeps the
// host's scan order: each list is its store. Records live in chunked stores (stable addresses, no
// allocation per record) and are released only as whole lists.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/arena.h"
#include "base/chunk_store.h"
#include "capture/handle_index.h"
#include "geometry/vec3.h"
#include "host/host_api.h"

namespace veskel {

struct TargetTriangle {
  double u[3];
  double v[3];
  double w[3];
};

struct GuidePolygon {
  PolygonHandle polygonId;
  double normal[3];  // the host's normal, negated
  int32_t pointCount;
  PointHandle* pointIds;
};

// A record's links stand together in one array, in guide list order, so the next link is the
// one after it unless this is the last (no pointer: 16 bytes a link, not 24).
struct GuideLink {
  GuidePolygon* polygon;
  int32_t corner;  // first index of the point in the polygon's pointIds
  bool last;       // the record's last link
};

// The link after this one among its record's links, or null.
inline const GuideLink* nextLink(const GuideLink* link) { return link->last ? nullptr : link + 1; }

struct FitPoint {
  PointHandle pointId;
  int32_t moved;  // 0 not moved, 1 moved by projection, -1 given up by the force pass
  int32_t level;
  double moveDistance;
  Vec3 initial;
  Vec3 target;
  GuideLink* links;
};

struct WorkLists {
  // Storage. A chunk store never moves its records, so pointers to them stay valid.
  // The target triangles: their list is their store, in scan order.
  ChunkStore<TargetTriangle> triangleStore;
  // The guide polygons: their list is their store, in scan order.
  ChunkStore<GuidePolygon> guideStore;
  // The point records: their list is their store, in scan order (no chain, so no pointer in
  // each record).
  ChunkStore<FitPoint> pointStore;
  // The records' anchors by list place, for the passes that read them (over-move, force): each
  // the centre of its record's line once projection moved it, the mean of its neighbours' once
  // a pass did. Kept only when anchorsKept is set before the records are made (each starts as
  // its record's position); else empty, and projection leaves them out.
  bool anchorsKept = false;
  ChunkStore<Vec3> anchorStore;
  // The links, an array per build of the handles' links (a record's links are contiguous, in
  // one of them). A rebuild leaves earlier records the arrays they point into.
  std::vector<std::unique_ptr<GuideLink[]>> linkArrays;
  // The guide polygons' handle arrays, carved from large zeroed blocks.
  Arena<PointHandle> handleArena;

  // First record per handle, by its place in pointStore, which is its place in the list. Only
  // the passes look records up, so it is filled on the first look-up, in list order, and kept
  // up to date on later ones.
  mutable HandleIndex pointByHandle;
  mutable std::size_t recordsIndexed = 0;

  // The links of each handle, one per guide polygon that lists it, in guide list order with
  // the first corner: built once from the complete guide list before the first point record is
  // made, in the last of linkArrays. The handle's number in useOfHandle picks its links, at
  // places [useBegin[k], useBegin[k + 1]) of that array, none when the two are equal; every
  // record of the handle shares them (links are never changed once made).
  HandleIndex useOfHandle;
  std::vector<std::size_t> useBegin;
  bool usesBuilt = false;

  // Background polygons captured during the scan but not yet cut into triangles: the host's
  // scan calls run on one thread, the cutting after it on all cores (finishTargetPolygons).
  // Each pending polygon of n corners holds, in the n - 2 records of triangleStore its fan will
  // take, its corners as the host gave them: corner c as (u, v, w)[c % 3] of its (c / 3)-th
  // record, n in `corners`, one a pending polygon. They are cut with the settings they were
  // captured under.
  struct PendingFans {
    std::size_t polygons = 0;
    std::size_t endRecord = 0;  // past the last pending polygon's
    // The first record of every kPendingGroup-th pending polygon: a group's polygons are cut
    // in turn by one thread, from records no other group has.
    std::vector<std::size_t> groupStarts;
    std::vector<int32_t> corners;
    int32_t fitType = 0;
    double zoomPolygon = 0.0;
  };
  static constexpr std::size_t kPendingGroup = 4096;
  PendingFans pendingFans;
};

// The module's lists.
WorkLists& workLists();

// A fresh zero-filled triangle appended at the end of the triangle list.
TargetTriangle* appendTargetTriangle(WorkLists& lists);

// A new guide polygon with a copy of the handles, appended; its normal is left (0, 0, 0).
GuidePolygon* appendGuidePolygon(WorkLists& lists,
                                 PolygonHandle polygonId,
                                 const PointHandle* points,
                                 int32_t pointCount);

// A new point record for a selected point: moved 0, level 0, distance 0, initial = target =
// position (and its anchor, when kept), linked to every guide polygon that lists the handle
// (one link per polygon, at its first occurrence, in guide list order). The guide list must be
// complete.
FitPoint* addFitPoint(WorkLists& lists, PointHandle handle, double x, double y, double z);

// A new array of n links, uninitialised, kept with the lists until the records go.
GuideLink* newLinkArray(WorkLists& lists, std::size_t n);

// The same record without links, appended: the part of addFitPoint that makes the record.
FitPoint* appendUnlinkedFitPoint(
    WorkLists& lists, PointHandle handle, double x, double y, double z);

// Projection moved the point by d along its line.
void recordMove(FitPoint& point, double distance);

// The first record in list order with this handle, or null.
FitPoint* findFitPoint(const WorkLists& lists, PointHandle handle);

// The anchor of the record at `place`, or null when anchors are not kept.
inline Vec3* anchorAt(WorkLists& lists, std::size_t place) {
  return lists.anchorsKept ? &lists.anchorStore[place] : nullptr;
}

// The same record's place in the point list (0 for the head), or kNoRecord.
constexpr uint32_t kNoRecord = UINT32_MAX;
uint32_t findFitPointIndex(const WorkLists& lists, PointHandle handle);

void freeTargetTriangles(WorkLists& lists);
void freeFitPoints(WorkLists& lists);
void freeGuidePolygons(WorkLists& lists);
// The index that links a new record to its guide polygons, once the records are all made (the
// links stay; a record made later has the index built again).
void releaseUses(WorkLists& lists);
// The guide polygons and the records' links, once nothing will read them again (a Fit run's
// frames have their guide sums and no pass runs): every record's links become null.
void releaseGuides(WorkLists& lists);
// Triangles, then points, then guide polygons.
void clearWorkLists(WorkLists& lists);

}  // namespace veskel
