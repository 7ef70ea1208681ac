// The centroid index's choice as the list position of the chosen triangle, for the tests that
// compare it with the plain scan's choice.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>

#include "index/centroid_index.h"

namespace veskel {

struct CentroidIndexProbe {
  // The list position of the triangle CentroidIndex::nearest chooses; nothing when no triangle
  // has a plane. Like nearest, each search starts from this thread's previous choice.
  static std::optional<uint32_t> nearestTriangle(const CentroidIndex& index, Vec3 p) {
    thread_local uint32_t last = kNone;
    const std::optional<uint32_t> e = index.nearestEntry(p, last);
    if (!e) return std::nullopt;
    last = *e;
    return index.listIndex_[*e];
  }

  // The same, the search started from the triangle at list position `startTriangle` (one
  // without a plane, or beyond the list, starts from none): the result does not depend on it.
  static std::optional<uint32_t> nearestTriangleFrom(const CentroidIndex& index,
                                                     Vec3 p,
                                                     uint32_t startTriangle) {
    uint32_t start = kNone;
    for (uint32_t j = 0; j < index.entryCount_; ++j) {
      if (index.listIndex_[j] == startTriangle) start = j;
    }
    const std::optional<uint32_t> e = index.nearestEntry(p, start);
    if (!e) return std::nullopt;
    return index.listIndex_[*e];
  }

 private:
  static constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();
};

}  // namespace veskel
