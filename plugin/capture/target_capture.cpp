#include "capture/target_capture.h"

#include <bit>
#include <vector>

#include "base/parallel_blocks.h"
#include "capture/zoom_polygon.h"
#include "geometry/corner_sort.h"
#include "geometry/frames.h"
#include "host/monitor.h"
#include "host/scan_data.h"
#include "settings/fit_settings.h"

namespace veskel {

namespace {

// The triangle of corners q0, q1, q2 in fitType's capture frame, sorted by ascending u, written
// into t.
void writeTargetTriangle(TargetTriangle& t, int32_t fitType, Vec3 q0, Vec3 q1, Vec3 q2) {
  // Sorted in local copies and stored once: the record's memory is new, and reading back what
  // was just written to it would wait for that memory.
  const Vec3 corners[3] = {q0, q1, q2};
  double u[3], v[3], w[3];
  for (int i = 0; i < 3; ++i) {
    const Uvw f = toCaptureFrame(fitType, corners[i]);
    u[i] = f.u;
    v[i] = f.v;
    w[i] = f.w;
  }
  sortCornersByU(u, v, w);
  for (int i = 0; i < 3; ++i) {
    t.u[i] = u[i];
    t.v[i] = v[i];
    t.w[i] = w[i];
  }
}

bool sameSettings(const WorkLists::PendingFans& pending, const FitSettings& settings) {
  return pending.fitType == settings.fitType && std::bit_cast<uint64_t>(pending.zoomPolygon) ==
                                                    std::bit_cast<uint64_t>(settings.zoomPolygon);
}

}  // namespace

TargetTriangle* addTargetTriangle(WorkLists& lists, int32_t fitType, Vec3 q0, Vec3 q1, Vec3 q2) {
  TargetTriangle* t = appendTargetTriangle(lists);
  writeTargetTriangle(*t, fitType, q0, q1, q2);
  return t;
}

// The host's thread only asks for the corners and puts them where the fan will be: cutting
// them into triangles (the frame, the sort, the zoom) is done for all polygons at once after
// the scan, on all cores, and gives each record what addTargetTriangle would have.
int32_t captureTargetPolygon(void* scanData, const PolygonInfo* polygon) {
  const auto& scan = *static_cast<const ScanData*>(scanData);
  if (monitorStepStops(scan.monitor)) {
    return kScanStop;
  }
  const int32_t n = polygon->pointCount;
  if (n < 3) {
    return kScanContinue;
  }
  const FitSettings& settings = fitSettings();
  WorkLists& lists = workLists();
  WorkLists::PendingFans& pending = lists.pendingFans;
  ChunkStore<TargetTriangle>& store = lists.triangleStore;
  if (pending.polygons != 0 && !sameSettings(pending, settings)) {
    finishTargetPolygons(lists);
  }
  const std::size_t first = store.size();
  store.extendTo(first + static_cast<std::size_t>(n) - 2);
  if (pending.polygons == 0) {
    pending.groupStarts.clear();
    pending.corners.clear();
    pending.fitType = settings.fitType;
    pending.zoomPolygon = settings.zoomPolygon;
  }
  if (pending.polygons % WorkLists::kPendingGroup == 0) {
    pending.groupStarts.push_back(first);
  }
  // The records lie one after the other when they are in one chunk, as nearly all polygons'
  // are; the host's function, its state and the corners are read once for the polygon.
  const std::size_t last = first + static_cast<std::size_t>(n) - 3;
  constexpr std::size_t kShift = ChunkStore<TargetTriangle>::kShift;
  TargetTriangle* const inOneChunk = first >> kShift == last >> kShift ? &store[first] : nullptr;
  const MeshEdit& edit = *scan.meshEdit;
  const auto pointInfo = edit.pointInfo;
  const MeshState state = edit.state;
  const PointHandle* const points = polygon->points;
  std::size_t record = 0;
  int slot = 0;
  for (int32_t i = 0; i < n; ++i) {
    const PointInfo* info = pointInfo(state, points[i]);
    TargetTriangle& t = inOneChunk != nullptr ? inOneChunk[record] : store[first + record];
    t.u[slot] = info->position[0];
    t.v[slot] = info->position[1];
    t.w[slot] = info->position[2];
    if (++slot == 3) {
      slot = 0;
      ++record;
    }
  }
  pending.corners.push_back(n);
  // Counted once it is whole: records of a polygon cut short by a failure are left out.
  ++pending.polygons;
  pending.endRecord = store.size();
  return kScanContinue;
}

void finishTargetPolygons(WorkLists& lists) {
  WorkLists::PendingFans& pending = lists.pendingFans;
  if (pending.polygons == 0) {
    return;
  }
  ChunkStore<TargetTriangle>& store = lists.triangleStore;
  const std::size_t end = pending.endRecord;
  const std::vector<std::size_t>& starts = pending.groupStarts;
  const int32_t fitType = pending.fitType;
  const double zoomPolygon = pending.zoomPolygon;
  parallelBlocks(starts.size(), 1, [&](std::size_t g0, std::size_t g1) {
    std::vector<Vec3> corners;
    for (std::size_t g = g0; g < g1; ++g) {
      const std::size_t stop = g + 1 < starts.size() ? starts[g + 1] : end;
      std::size_t polygon = g * WorkLists::kPendingGroup;
      for (std::size_t first = starts[g]; first < stop; ++polygon) {
        const int32_t n = pending.corners[polygon];
        // All corners are read before the first triangle takes their place.
        corners.resize(static_cast<std::size_t>(n));
        for (int32_t c = 0; c < n; ++c) {
          const TargetTriangle& t = store[first + static_cast<std::size_t>(c / 3)];
          corners[c] = Vec3{t.u[c % 3], t.v[c % 3], t.w[c % 3]};
        }
        if (zoomPolygon != 0.0) {
          zoomPolygonCorners(corners.data(), n, zoomPolygon);
        }
        for (int32_t k = 0; k + 2 < n; ++k) {
          const std::size_t at = first + static_cast<std::size_t>(k);
          TargetTriangle& t = store[at];
          writeTargetTriangle(t, fitType, corners[0], corners[k + 1], corners[k + 2]);
        }
        first += static_cast<std::size_t>(n) - 2;
      }
    }
  });
  pending = {};
}

}  // namespace veskel
