// The range of coordinates in which the indexed searches are proven to agree with the plain
// ones. Outside it (a coordinate that is not finite, or huge) the rounding bounds behind the
// indexes' margins no longer hold, and the callers use the plain search.
#pragma once

#include <cmath>

namespace veskel {

// Finite and at most `bound` in magnitude, so that no product of two coordinate differences
// overflows.
inline bool wellScaled(double x, double bound) { return std::fabs(x) <= bound; }

}  // namespace veskel
