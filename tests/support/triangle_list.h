// Target triangles for the index tests, in list order: kept in a deque, so that each keeps its
// address while more are added, with their addresses beside them (all of them once chain()
// has run).
#pragma once

#include <cstddef>
#include <deque>
#include <vector>

#include "capture/work_lists.h"
#include "geometry/corner_sort.h"
#include "geometry/vec3.h"

namespace veskel::test {

struct TriangleList {
  std::deque<TargetTriangle> store;
  std::vector<const TargetTriangle*> pointers;

  // The triangle of corners a, b, c, their x, y, z taken as u, v, w.
  void add(Vec3 a, Vec3 b, Vec3 c) {
    store.push_back(TargetTriangle{{a.x, b.x, c.x}, {a.y, b.y, c.y}, {a.z, b.z, c.z}});
    pointers.push_back(&store.back());
  }
  // Lists the triangles in order again, those pushed onto `store` directly among them.
  void chain() {
    pointers.clear();
    for (std::size_t i = 0; i < store.size(); ++i) pointers.push_back(&store[i]);
  }
};

// A triangle as capture stores it for Fit: model order, corners sorted by ascending u.
inline TargetTriangle triangle(Vec3 a, Vec3 b, Vec3 c) {
  TargetTriangle t{{a.x, b.x, c.x}, {a.y, b.y, c.y}, {a.z, b.z, c.z}};
  sortCornersByU(t.u, t.v, t.w);
  return t;
}

}  // namespace veskel::test
