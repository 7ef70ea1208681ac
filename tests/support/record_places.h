// A point record's place in its lists, and its kept anchor, found from the record itself: the
// passes number the records by place, the tests hold on to records.
#pragma once

#include <cstdint>
#include <stdexcept>

#include "capture/work_lists.h"

namespace veskel::test {

// A walk of the store: for the few records of a test's lists.
inline uint32_t placeOf(const WorkLists& lists, const FitPoint& record) {
  for (uint32_t k = 0; k < lists.pointStore.size(); ++k) {
    if (&lists.pointStore[k] == &record) return k;
  }
  throw std::logic_error("not a record of these lists");
}

inline Vec3& anchorOf(WorkLists& lists, const FitPoint& record) {
  if (!lists.anchorsKept) throw std::logic_error("these lists keep no anchors");
  return lists.anchorStore[placeOf(lists, record)];
}

inline const Vec3& anchorOf(const WorkLists& lists, const FitPoint& record) {
  return anchorOf(const_cast<WorkLists&>(lists), record);
}

}  // namespace veskel::test
