#include "support/plain_links.h"

#include <algorithm>
#include <vector>

namespace veskel {

FitPoint* addFitPointLiteral(WorkLists& lists, PointHandle handle, double x, double y, double z) {
  FitPoint* point = appendUnlinkedFitPoint(lists, handle, x, y, z);
  // One link per polygon that lists the handle, at its first corner, in guide list order.
  std::vector<GuideLink> found;
  for (GuidePolygon& polygon : lists.guideStore) {
    for (int32_t i = 0; i < polygon.pointCount; ++i) {
      if (polygon.pointIds[i] != handle) continue;
      found.push_back(GuideLink{&polygon, i, false});
      break;
    }
  }
  if (!found.empty()) {
    found.back().last = true;
    point->links = newLinkArray(lists, found.size());
    std::copy(found.begin(), found.end(), point->links);
  }
  return point;
}

}  // namespace veskel
