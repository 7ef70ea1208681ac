#include "geometry/exact_expansion.h"

#include <cmath>

namespace veskel {

namespace {

// s + e == a + b exactly, s the rounded sum (Knuth).
inline void twoSum(double a, double b, double& s, double& e) {
  s = a + b;
  const double bVirtual = s - a;
  const double aVirtual = s - bVirtual;
  e = (a - aVirtual) + (b - bVirtual);
}

// The same when |a| >= |b| or a is 0 (Dekker).
inline void fastTwoSum(double a, double b, double& s, double& e) {
  s = a + b;
  e = b - (s - a);
}

// p + e == a * b exactly when the product neither overflows nor underflows. An explicit fused
// multiply-add: the build forbids contraction, not this call.
inline void twoProduct(double a, double b, double& p, double& e) {
  p = a * b;
  e = std::fma(a, b, -p);
}

}  // namespace

Expansion::Expansion(double x) {
  if (x != 0.0) c_[n_++] = x;
}

Expansion Expansion::difference(double a, double b) {
  Expansion out;
  double s;
  double e;
  twoSum(a, -b, s, e);
  if (e != 0.0) out.c_[out.n_++] = e;
  if (s != 0.0) out.c_[out.n_++] = s;
  return out;
}

void Expansion::grow(double b) {
  // Shewchuk's Grow-Expansion with zero elimination: b runs up through the components, leaving
  // each rounding error behind in increasing order.
  if (!valid_) return;
  double q = b;
  int32_t out = 0;
  for (int32_t i = 0; i < n_; ++i) {
    double s;
    double e;
    twoSum(q, c_[i], s, e);
    q = s;
    if (e != 0.0) c_[out++] = e;
  }
  if (q != 0.0) {
    if (out == kCapacity) {
      valid_ = false;
      return;
    }
    c_[out++] = q;
  }
  n_ = out;
}

void Expansion::compress() {
  // Shewchuk's Compress: the same sum in as few components as it takes, still nonoverlapping
  // and increasing, its largest component within an ulp of the whole.
  if (n_ < 2) return;
  double g[kCapacity];
  int32_t bottom = n_ - 1;
  double q = c_[n_ - 1];
  for (int32_t i = n_ - 2; i >= 0; --i) {
    double s;
    double e;
    fastTwoSum(q, c_[i], s, e);
    if (e != 0.0) {
      g[bottom--] = s;
      q = e;
    } else {
      q = s;
    }
  }
  g[bottom] = q;
  int32_t top = 0;
  for (int32_t i = bottom + 1; i < n_; ++i) {
    double s;
    double e;
    fastTwoSum(g[i], q, s, e);
    q = s;
    if (e != 0.0) c_[top++] = e;
  }
  c_[top++] = q;
  n_ = top;
  if (n_ == 1 && c_[0] == 0.0) n_ = 0;
}

Expansion Expansion::operator+(const Expansion& other) const {
  Expansion out = *this;
  out.valid_ = valid_ && other.valid_;
  for (int32_t i = 0; i < other.n_; ++i) out.grow(other.c_[i]);
  out.compress();
  return out;
}

Expansion Expansion::negated() const {
  Expansion out = *this;
  for (int32_t i = 0; i < n_; ++i) out.c_[i] = -out.c_[i];
  return out;
}

Expansion Expansion::operator-(const Expansion& other) const { return *this + other.negated(); }

Expansion Expansion::operator*(const Expansion& other) const {
  Expansion out;
  out.valid_ = valid_ && other.valid_;
  for (int32_t i = 0; i < n_; ++i) {
    for (int32_t j = 0; j < other.n_; ++j) {
      double p;
      double e;
      twoProduct(c_[i], other.c_[j], p, e);
      out.grow(e);
      out.grow(p);
    }
  }
  out.compress();
  return out;
}

int Expansion::sign() const {
  if (n_ == 0) return 0;
  return c_[n_ - 1] > 0.0 ? 1 : -1;
}

double Expansion::approximate() const {
  Expansion copy = *this;
  copy.compress();
  return copy.n_ == 0 ? 0.0 : copy.c_[copy.n_ - 1];
}

bool inExactRange(double x) {
  const double a = std::fabs(x);
  return a == 0.0 || (a >= 0x1p-300 && a <= 0x1p200);
}

}  // namespace veskel
