// The plain form of addFitPoint's linking: every guide polygon's handles searched in order. The
// reference the indexed form is compared with.
#pragma once

#include "capture/work_lists.h"

namespace veskel {

FitPoint* addFitPointLiteral(WorkLists& lists, PointHandle handle, double x, double y, double z);

}  // namespace veskel
