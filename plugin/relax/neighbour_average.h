// The neighbour rule of both relaxation passes: the points next to a point along the edges of
// the guide polygons that contain it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "capture/work_lists.h"

namespace veskel {

struct NeighbourMean {
  double mean = 0.0;
  std::optional<int32_t> level;  // lowest chosen level + 1, when an occurrence qualifies
};

// Walks the neighbour occurrences of P, the record at `place` (per link: the next corner, then
// the previous), keeps those with a record, a nonzero moveDistance and, once P has a level, a
// lower level; chooses those of the lowest level, gives their mean distance and level + 1, and
// sets P's anchor to P's initial position plus the chosen neighbours' mean (anchor - initial).
// The lists must keep anchors.
NeighbourMean neighbourAverage(WorkLists& lists, uint32_t place);

// The same rule over occurrences already looked up: the places of the records of P's
// occurrences in order, those without a record left out.
NeighbourMean neighbourAverage(WorkLists& lists,
                               uint32_t place,
                               std::span<const uint32_t> occurrences);

// Every record's occurrences looked up once, and who lists whom, for passes that sweep the
// records many times. Records are numbered in list order.
struct NeighbourTable {
  std::vector<FitPoint*> records;
  std::vector<uint32_t> occurrenceBegin;  // record i's occurrences: [begin[i], begin[i + 1])
  std::vector<uint32_t> occurrences;      // records by place
  std::vector<uint32_t> dependentBegin;   // the records whose occurrences include record i
  std::vector<uint32_t> dependents;

  std::span<const uint32_t> occurrencesOf(uint32_t i) const {
    return {occurrences.data() + occurrenceBegin[i], occurrences.data() + occurrenceBegin[i + 1]};
  }
  std::span<const uint32_t> dependentsOf(uint32_t i) const {
    return {dependents.data() + dependentBegin[i], dependents.data() + dependentBegin[i + 1]};
  }
};

NeighbourTable buildNeighbourTable(WorkLists& lists);

}  // namespace veskel
