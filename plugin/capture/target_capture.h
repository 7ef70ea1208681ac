// Capture of the background surface: each background polygon of three or more points becomes a
// fan of target triangles in the capture frame, corners sorted by ascending u.
#pragma once

#include <cstdint>

#include "capture/work_lists.h"
#include "geometry/vec3.h"
#include "host/host_api.h"

namespace veskel {

// Background polygon scan callback: steps the monitor (4 on a stop), skips polygons of fewer
// than three points, and asks the host for the corners of the others, which become pending.
int32_t captureTargetPolygon(void* scanData, const PolygonInfo* polygon);

// Appends the pending polygons' fans to the triangle list, on all cores, in capture order: each
// polygon enlarged by ZoomPolygon when that is not 0, then cut into the fan from corner 0.
// Called once the background scan is through; appending a triangle also calls it first.
void finishTargetPolygons(WorkLists& lists);

// Appends one triangle with its model corners taken into fitType's capture frame and sorted by
// ascending u (equal u keep their order).
TargetTriangle* addTargetTriangle(WorkLists& lists, int32_t fitType, Vec3 q0, Vec3 q1, Vec3 q2);

}  // namespace veskel
