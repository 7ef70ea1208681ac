// The margins by which the indexes widen a bound beyond the rounding of the steps that formed
// it, by name, each with the proof it rests on. gamma(n) bounds the relative error of n rounded
// operations; each margin is a power of two well above gamma(n) for the n its proof counts (the
// static_asserts check that), so that an index proposes every candidate the exact tests could
// accept.
#pragma once

namespace veskel {

// The unit roundoffs: half an ulp of 1 in a double and in a float.
constexpr double kDoubleRoundoff = 0x1p-53;
constexpr double kFloatRoundoff = 0x1p-24;

// The relative error bound of n rounded operations, n u / (1 - n u), for results that neither
// underflow nor overflow: |computed / exact - 1| <= gamma(n).
constexpr double gamma(int n, double u = kDoubleRoundoff) { return n * u / (1.0 - n * u); }

// A relative margin for a bound formed by a short chain of double operations (sums, products, a
// root): the centroid index's slot spread and radius and its centroid slab (setSlot in
// centroid_index_build.cpp), the move of a point from where cached bounds were formed
// (nearestEntry in centroid_index_query.cpp; the proof above slotBounds there).
constexpr double kFewStepsMargin = 0x1p-40;
static_assert(gamma(1 << 12) < kFewStepsMargin);

// An absolute margin for the components and the length of a unit vector that was normalised in
// doubles and then rounded to floats: the centroid index's normal boxes and its float axis
// (leafSummary in centroid_index_build.cpp, slotBounds in centroid_index_query.cpp).
constexpr double kUnitVectorMargin = 0x1p-20;
static_assert(gamma(8, kFloatRoundoff) < kUnitVectorMargin);

// A relative margin of the magnet's score bounds against a computed score: both lie within a
// few units in the last place of the largest coordinate involved (centroid_index_query.cpp, the
// proof above slotBounds, and the bounds cached in nearestEntry).
constexpr double kScoreMargin = 0x1p-30;
static_assert(gamma(1 << 20) < kScoreMargin);

// A floor for a length that divides: a smaller length only makes the bound it divides smaller.
constexpr double kDivisorFloor = 0x1p-1000;

}  // namespace veskel
