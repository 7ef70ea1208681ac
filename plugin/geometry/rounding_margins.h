// The margins by which the indexes widen a bound beyond the rounding of the steps that formed
// it, by name, each with the proof it rests on. gamma(n) bounds the relative error of n rounded
// operations; each margin lies well above gamma(n) for the n its proof counts (the
// static_asserts check that), so that an index proposes every candidate the exact tests could
// accept. The hit test's own bounds stay with their derivation in hit_bounds.cpp.
#pragma once

namespace veskel {

// The unit roundoffs: half an ulp of 1 in a double and in a float.
constexpr double kDoubleRoundoff = 0x1p-53;
constexpr double kFloatRoundoff = 0x1p-24;

// The relative error bound of n rounded operations, n u / (1 - n u), for results that neither
// underflow nor overflow: |computed / exact - 1| <= gamma(n).
constexpr double gamma(int n, double u = kDoubleRoundoff) { return n * u / (1.0 - n * u); }

// Relative, for a sum of two or three terms that must not round inward, where no other margin
// is added (triangle_bvh_query.cpp, the axes along which the line does not move).
constexpr double kSumMargin = 0x1p-51;
static_assert(gamma(3) < kSumMargin);

// Relative, for one rounded quotient moved outward (centre_grid.cpp, step 2 of the proof at its
// top).
constexpr double kQuotientMargin = 0x1p-50;
static_assert(gamma(4) < kQuotientMargin);

// Relative to the magnitudes of the coordinates involved, for the differences, products and
// roots of a box end or a line's distance from the centre (centre_grid.cpp, step 1 of the proof
// at its top, and lineCandidates).
constexpr double kCoordinateMargin = 0x1p-44;
static_assert(gamma(64) < kCoordinateMargin);

// Relative, for a bound formed by a short chain of double operations (sums, products, a root):
// the centroid index's slot spread and radius and its centroid slab (setSlot in
// centroid_index_build.cpp), the move of a point from where cached bounds were formed
// (nearestEntry in centroid_index_query.cpp; the proof above slotBounds there), the centre
// grid's reach (centre_grid.cpp).
constexpr double kFewStepsMargin = 0x1p-40;
static_assert(gamma(1 << 12) < kFewStepsMargin);

// The pad of a turned frame's search line, relative to the bound B of its turned coordinates:
// above the 2^-43 B by which a hit may lie off its triangle, the turns' error (3 d, d = 16 u B)
// and the line's (16 u B) (surface_index.cpp, the proof at its top).
constexpr double kLinePadPerBound = 0x1p-36;
static_assert(0x1p-43 + gamma(64) < kLinePadPerBound);

// Relative, of the magnet's score bounds against a computed score: both lie within a few units
// in the last place of the largest coordinate involved (centroid_index_query.cpp, the proof
// above slotBounds, and the bounds cached in nearestEntry).
constexpr double kScoreMargin = 0x1p-30;
static_assert(gamma(1 << 20) < kScoreMargin);

// Relative, for a line test's constants in floats (triangle_bvh_query.cpp, the proof above
// Tests): x i' is off by about 2 e m |i| and the subtraction rounds by e, e the float roundoff.
constexpr double kFloatLineMargin = 0x1p-21;
static_assert(gamma(4, kFloatRoundoff) < kFloatLineMargin);

// Relative, for a few float roundings; absolute for the components of a unit vector normalised
// in doubles and rounded to floats: the centroid index's normal boxes and float axis
// (leafSummary in centroid_index_build.cpp, slotBounds in centroid_index_query.cpp), the
// widening of a line test's shift (triangle_bvh_query.cpp).
constexpr double kFloatStepsMargin = 0x1p-20;
static_assert(gamma(8, kFloatRoundoff) < kFloatStepsMargin);

// Absolute, far above the few 2^-149 that float products lose where they underflow
// (triangle_bvh_query.cpp).
constexpr double kFloatUnderflowMargin = 0x1p-140;

// Absolute, above the absolute terms of the line pad's proof (surface_index.cpp: 2^-900 added
// to d for underflow, times the proof's factors).
constexpr double kLinePadFloor = 0x1p-880;

// Absolute, far above the few 2^-1074 that double products lose where they underflow; also the
// floor of a length that divides, where a smaller length only makes the bound smaller.
constexpr double kUnderflowMargin = 0x1p-1000;

}  // namespace veskel
