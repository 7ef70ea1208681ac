// Exact arithmetic on sums of doubles (expansions), for the few decisions of the hit test that
// rounding cannot settle: the sign of an orientation, whether a triangle is edge-on, the height
// of a sliver's plane. An expansion is a sum of doubles, ordered by increasing magnitude, whose
// bits do not overlap, with no zero components; its sign is the sign of its largest component.
// Every operation is exact as long as no product underflows or overflows: callers check that
// their inputs lie in a range where the products of at most three of them stay normal (see
// inExactRange).
#pragma once

#include <cstdint>

namespace veskel {

class Expansion {
 public:
  // Enough for a product of three differences of doubles whose exponents span the whole exact
  // range, compressed after each step.
  static constexpr int kCapacity = 192;

  Expansion() = default;
  explicit Expansion(double x);

  // The exact a - b.
  static Expansion difference(double a, double b);

  Expansion operator+(const Expansion& other) const;
  Expansion operator-(const Expansion& other) const;
  Expansion operator*(const Expansion& other) const;
  Expansion negated() const;

  // -1, 0 or +1: the sign of the exact sum.
  int sign() const;
  // The double nearest the sum up to one unit in the last place.
  double approximate() const;
  // False once an operation needed more than kCapacity components; the value is then unusable.
  bool valid() const { return valid_; }

 private:
  void grow(double b);  // adds b exactly
  void compress();

  double c_[kCapacity];
  int32_t n_ = 0;
  bool valid_ = true;
};

// True when x is 0 or 2^-300 <= |x| <= 2^200: then every difference of two such values is a
// multiple of 2^-352, a product of three differences a multiple of 2^-1056 below 2^606, and
// the error terms of their products are normal doubles, so Expansion arithmetic on them is
// exact.
bool inExactRange(double x);

}  // namespace veskel
