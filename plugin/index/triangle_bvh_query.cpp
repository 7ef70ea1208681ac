#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "geometry/float_bounds.h"
#include "geometry/rounding_margins.h"
#include "index/triangle_bvh.h"
#include "index/triangle_bvh_lanes.h"

namespace veskel {

using namespace lanes;

// The query's tests run in single precision, on all children of a node (or all triangles of
// a packet) side by side, and each accepts whatever its exact counterpart on the stored float
// boxes accepts. Let e = 2^-24 (the unit roundoff of floats), m the largest magnitude of a box
// coordinate along an axis. The double arithmetic that makes the query's constants rounds far
// below these margins, except where a pad of 0 leaves none: those sums are enlarged by 2^-51
// of their terms first.
// - Line, along an axis where the line moves (i = 1 / d): the box [l - P, h + P] meets
//   o + t d for t from (x - o) i - P |i| to (y - o) i + P |i|, x and y the ends of the box
//   that the sign of i picks. x i' (i' = i rounded to float) is off from x i by 2.0001 e m |i|
//   and the subtraction of the constant (o i + S) rounded up rounds by e ((m + |o|) |i| + S),
//   so S = (P + 2^-21 (m + |o|)) |i| (1 + 2^-20) + 2^-140 puts the computed end below the
//   true one (2^-140 covers underflow); the other end alike. An axis with |i| above 2^100 or
//   (m + |o| + P) |i| above 2^120, whose products could leave the float range, is not tried,
//   which only accepts more. Where the line does not move: l <= o + P and h >= o - P, both
//   sides rounded outward.
// - A stretch [from, to] of the line: the parameter interval starts as from rounded down and
//   to rounded up, so the computed interval still holds the exact one.
// The margins by name: 2^-51 kSumMargin, 2^-21 kFloatLineMargin, 2^-20 kFloatStepsMargin,
// 2^-140 kFloatUnderflowMargin (geometry/rounding_margins.h).
constexpr double kLargestInverse = 0x1p100;
constexpr double kLargestReach = 0x1p120;

// A query's tests in floats (see the bounds above), their constants folded, rounded outward
// and spread over the lanes once. An axis along which the line does not move is a containment
// test (kStill has its bit), and so is an axis that is not tried, between infinite ends. The
// signs of the line's components pick which end of a box gives each bound.
class TriangleBvh::Tests {
 public:
  Tests(const LineQuery& q, const float (&extent)[3])
      : from_(everyLane(floatDown(q.from))), to_(everyLane(floatUp(q.to))) {
    const double o[3] = {q.origin.x, q.origin.y, q.origin.z};
    const double d[3] = {q.direction.x, q.direction.y, q.direction.z};
    for (int k = 0; k < 3; ++k) {
      const double m = double(extent[k]);
      if (d[k] == 0.0) {
        still_ |= 1u << k;
        const double round = kSumMargin * (std::fabs(o[k]) + q.pad);
        oPlus_[k] = everyLane(floatUp(o[k] + q.pad + round));
        oMinus_[k] = everyLane(floatDown(o[k] - q.pad - round));
        continue;
      }
      const double inverse = 1.0 / d[k];
      const double reach = (m + std::fabs(o[k]) + q.pad) * std::fabs(inverse);
      if (!(std::fabs(inverse) <= kLargestInverse && reach <= kLargestReach)) {
        still_ |= 1u << k;
        oPlus_[k] = everyLane(INFINITY);
        oMinus_[k] = everyLane(-INFINITY);
        continue;
      }
      endsOf(inverse > 0.0, k, lineFrom_[k], lineTo_[k]);
      inverse_[k] = everyLane(static_cast<float>(inverse));
      const double widen = (q.pad + kFloatLineMargin * (m + std::fabs(o[k]))) * std::fabs(inverse) *
                               (1.0 + kFloatStepsMargin) +
                           kFloatUnderflowMargin;
      fromShift_[k] = everyLane(floatUp(o[k] * inverse + widen));
      toShift_[k] = everyLane(floatDown(o[k] * inverse - widen));
    }
  }

  // Bit k set where axis k is a containment test.
  uint32_t stillAxes() const { return still_; }

  // The infinite line meets a grown box when the parameter intervals of the moving axes
  // overlap and the box contains the line along the others.
  template <uint32_t kStill>
  uint32_t lineHits(const float (&box)[2][3][kWidth]) const {
    Ints hit[kQuarters];
    for (uint32_t h = 0; h < kQuarters; ++h) {
      const uint32_t at = kLanes * h;
      Ints inside = Ints{} == 0;
      Floats tLo = from_;
      Floats tHi = to_;
      for (int k = 0; k < 3; ++k) {
        if (((kStill >> k) & 1) != 0) {
          inside &=
              (lanesAt(&box[0][k][at]) <= oPlus_[k]) & (lanesAt(&box[1][k][at]) >= oMinus_[k]);
        } else {
          const Floats from = lanesAt(endsAt(box, at) + lineFrom_[k]);
          const Floats to = lanesAt(endsAt(box, at) + lineTo_[k]);
          tLo = atLeast(tLo, from * inverse_[k] - fromShift_[k]);
          tHi = atMost(tHi, to * inverse_[k] - toShift_[k]);
        }
      }
      hit[h] = kStill == 7 ? inside : inside & (tLo <= tHi);
    }
    return bitsOf(hit);
  }

 private:
  // Along axis k, the offsets of the lower and upper ends (lowFirst), or the other way round,
  // from the first element of a box [2][3][kWidth].
  static void endsOf(bool lowFirst, int k, std::ptrdiff_t& from, std::ptrdiff_t& to) {
    const std::ptrdiff_t low = k * std::ptrdiff_t{kWidth}, high = low + 3 * std::ptrdiff_t{kWidth};
    from = lowFirst ? low : high;
    to = lowFirst ? high : low;
  }
  static const float* endsAt(const float (&box)[2][3][kWidth], uint32_t lane) {
    return reinterpret_cast<const float*>(&box) + lane;
  }

  // The line's constants of the axes that do not take part stay 0.
  Floats oPlus_[3]{}, oMinus_[3]{}, inverse_[3]{}, fromShift_[3]{}, toShift_[3]{};
  Floats from_, to_;  // the stretch's ends
  // Where in a box the line's ends lie along each axis.
  std::ptrdiff_t lineFrom_[3]{}, lineTo_[3]{};
  uint32_t still_ = 0;
};

void TriangleBvh::query(const LineQuery& q, std::vector<uint32_t>& out) const {
  if (triangleCount_ == 0) return;
  const Tests tests(q, extent_);
  // The line test compiled for each set of containment axes: the turned frames move along
  // all three, Pipe's line not along v, the Flat fall-backs along one.
  switch (tests.stillAxes()) {
    case 0:
      return runWith<0>(tests, out);
    case 1:
      return runWith<1>(tests, out);
    case 2:
      return runWith<2>(tests, out);
    case 3:
      return runWith<3>(tests, out);
    case 4:
      return runWith<4>(tests, out);
    case 5:
      return runWith<5>(tests, out);
    case 6:
      return runWith<6>(tests, out);
    default:
      return runWith<7>(tests, out);
  }
}

template <uint32_t kStill>
void TriangleBvh::runWith(const Tests& tests, std::vector<uint32_t>& out) const {
  // A packet's triangles the line reaches.
  const auto visitPacket = [&](uint32_t p) {
    const Packet& packet = packets_[p];
    const uint32_t lanes = std::min<uint32_t>(kWidth, triangleCount_ - p * kWidth);
    const uint32_t reached = tests.lineHits<kStill>(packet.box) & ((1u << lanes) - 1);
    for (uint32_t bits = reached; bits != 0; bits &= bits - 1) {
      out.push_back(packet.triangle[std::countr_zero(bits)]);
    }
  };

  // Each node on a path splits its packets at least once, at most twice on the same highest
  // differing code bit (the second time at the packet that holds the split) and otherwise
  // in halves, so a path has fewer than 2 * 30 + 32 nodes, and each leaves at most kWidth - 1
  // siblings on the stack. A node's box contains its children's, and every float test is made
  // of monotone roundings, so a test that fails on a child fails on all that lies below it.
  constexpr int kStack = 92 * (kWidth - 1) + kWidth;
  uint32_t stack[kStack];
  int top = 0;
  stack[top++] = root_;
  while (top > 0) {
    const uint32_t at = stack[--top];
    if (at >= kPacket) {
      visitPacket(at - kPacket);
      continue;
    }
    const Node& node = nodes_[at];
    const uint32_t line = tests.lineHits<kStill>(node.box) & ((1u << node.used) - 1);
    // The children reached, usually one or two: packets at once, nodes onto the stack.
    for (uint32_t bits = line; bits != 0; bits &= bits - 1) {
      const uint32_t child = node.child[std::countr_zero(bits)];
      if (child >= kPacket) {
        visitPacket(child - kPacket);
      } else {
        stack[top++] = child;
      }
    }
  }
}

}  // namespace veskel
