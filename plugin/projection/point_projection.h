// Projection of the selected foreground points onto the target surface, after the point scan
// (capture/point_capture.h) has made each selected point's record: the surface search of every
// record runs on all cores, since each point's result depends only on its own record, the
// settings and the captured lists.
#pragma once

#include <optional>

#include "capture/work_lists.h"
#include "geometry/frames.h"
#include "host/host_api.h"
#include "index/triangle_refs.h"
#include "settings/fit_settings.h"

namespace veskel {

// The nearest height strictly beyond the point along w in the frame's direction, over the
// triangles in list order; nothing when no triangle is hit. Every triangle is tried: the search
// falls back to it where no index serves, and the tests hold the indexed search against it.
std::optional<double> searchEveryTriangle(const FitSettings& settings,
                                          const FramedPoint& framed,
                                          TriangleRefs triangles);

// Projects every record of the point list as the settings say (frame, search or ForeGround
// shortcut, Thickness and NotBack), writing moved, moveDistance, target and, when kept, the
// anchor. With an index the search uses it and the records are shared among threads; results
// are the same either way.
void projectAllPoints(const FitSettings& settings, WorkLists& lists, bool useIndex);

}  // namespace veskel
