// Four float lanes side by side, for the tests of the triangle BVH's query.
#pragma once

#include <cstdint>
#include <cstring>

#include "index/triangle_bvh.h"

namespace veskel::lanes {

constexpr uint32_t kWidth = TriangleBvh::kWidth;

// Four lanes side by side (the vector extensions of GCC and Clang, which compile to the
// machine's vector instructions where it has them): a node's kWidth children, or a packet's
// triangles, are tried kWidth / 4 lanes at a time. A comparison gives -1 in the lanes where it
// holds and 0 elsewhere.
// These helpers and the query's tests are internal to the query's file, the one that includes
// this header, so how a vector is passed does not matter; GCC warns about it where the machine
// has no vector registers (32-bit x86).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif
using Floats = float __attribute__((vector_size(16)));
using Ints = int32_t __attribute__((vector_size(16)));
constexpr uint32_t kLanes = 4;
constexpr uint32_t kQuarters = kWidth / kLanes;
static_assert(kWidth % kLanes == 0);

inline Floats lanesAt(const float* x) {
  Floats v;
  std::memcpy(&v, x, sizeof v);
  return v;
}

inline Floats everyLane(float x) { return Floats{} + x; }

// The larger and the smaller of acc and x (maxps and minps on SSE).
inline Floats atLeast(Floats acc, Floats x) { return acc < x ? x : acc; }
inline Floats atMost(Floats acc, Floats x) { return x < acc ? x : acc; }

// Bit j set where lane j of the kWidth lanes (quarter j / 4) holds: the sign bits of the
// comparison lanes where the machine can gather them in one instruction.
inline uint32_t bitsOf(const Ints (&m)[kQuarters]) {
#if defined(__SSE__)
  uint32_t bits = 0;
  for (uint32_t h = 0; h < kQuarters; ++h) {
    bits |= uint32_t(__builtin_ia32_movmskps(reinterpret_cast<Floats>(m[h]))) << (kLanes * h);
  }
  return bits;
#else
  Ints x{};
  for (uint32_t h = 0; h < kQuarters; ++h) x |= m[h] & (Ints{1, 2, 4, 8} << int32_t(kLanes * h));
  x |= __builtin_shufflevector(x, x, 2, 3, 0, 1);
  x |= __builtin_shufflevector(x, x, 1, 0, 3, 2);
  return uint32_t(x[0]);
#endif
}

}  // namespace veskel::lanes
