#include "support/plain_links.h"

namespace veskel {

FitPoint* addFitPointLiteral(WorkLists& lists, PointHandle handle, double x, double y, double z) {
  FitPoint* point = appendUnlinkedFitPoint(lists, handle, x, y, z);
  // One link per polygon that lists the handle, at its first corner, in guide list order.
  GuideLink* tail = nullptr;
  for (GuidePolygon* polygon = lists.guidePolygons.head; polygon != nullptr;
       polygon = polygon->next) {
    for (int32_t i = 0; i < polygon->pointCount; ++i) {
      if (polygon->pointIds[i] != handle) continue;
      GuideLink* link = &lists.linkStore.emplace_back();
      link->polygon = polygon;
      link->corner = i;
      (tail == nullptr ? point->links : tail->next) = link;
      tail = link;
      break;
    }
  }
  return point;
}

}  // namespace veskel
