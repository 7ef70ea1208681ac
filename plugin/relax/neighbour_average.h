// The neighbour rule of both relaxation passes: the points next to a point along the edges of
// the guide polygons that contain it.
#pragma once

#include <cstdint>
#include <optional>

#include "capture/work_lists.h"

namespace veskel {

struct NeighbourMean {
  double mean = 0.0;
  std::optional<int32_t> level;  // lowest chosen level + 1, when an occurrence qualifies
};

// Walks P's neighbour occurrences (per link: the next corner, then the previous), keeps those
// with a record, a nonzero moveDistance and, once P has a level, a lower level; chooses those
// of the lowest level, gives their mean distance and level + 1, and sets P's anchor to P's
// initial position plus the chosen neighbours' mean (anchor - initial).
NeighbourMean neighbourAverage(const WorkLists& lists, FitPoint& point);

}  // namespace veskel
