#include "geometry/frames.h"

#include <cmath>

namespace veskel {

namespace {

// The doubles nearest to pi/2, 3pi/2 and pi, written out so that no product or quotient of a
// rounded pi can slip in.
constexpr double kHalfPi = 0x1.921fb54442d18p+0;
constexpr double kThreeHalfPi = 0x1.2d97c7f3321d2p+2;
constexpr double kPi = 0x1.921fb54442d18p+1;

// First turn, in the (u, w) plane about (cu, cw); v is neither turned nor taken relative to the
// centre. Both results come from the untouched differences.
Uvw turnFirst(const PointFrame& frame, Uvw p) {
  const double du = p.u - frame.cu;
  const double dw = p.w - frame.cw;
  return {du * frame.cos1 - dw * frame.sin1, p.v, du * frame.sin1 + dw * frame.cos1};
}

// Second turn, in the (v, w) plane: v relative to cv, w as the first turn left it.
Uvw turnSecond(const PointFrame& frame, Uvw p) {
  const double dv = p.v - frame.cv;
  return {p.u, dv * frame.cos2 + p.w * frame.sin2, p.w * frame.cos2 - dv * frame.sin2};
}

void setAngle1(PointFrame& frame, double angle) {
  frame.angle1 = angle;
  frame.cos1 = std::cos(angle);
  frame.sin1 = std::sin(angle);
  frame.cosBack1 = std::cos(-angle);
  frame.sinBack1 = std::sin(-angle);
}

void setAngle2(PointFrame& frame, double angle) {
  frame.angle2 = angle;
  frame.cos2 = std::cos(angle);
  frame.sin2 = std::sin(angle);
  frame.cosBack2 = std::cos(-angle);
  frame.sinBack2 = std::sin(-angle);
}

// The direction of a fall-back line: `towardCentre` is the sense along w that reaches the
// centre. A '-' setting keeps its meaning (away from the centre) instead of being replaced.
int32_t fallBackDirection(int32_t given, int32_t towardCentre) {
  if (given == kPlus) {
    return towardCentre;
  }
  return towardCentre == kPlus ? kMinus : kPlus;
}

}  // namespace

double polarAngle(double a, double b) {
  // The divisor is tested for exact zero, so there is no division by zero.
  if (a != 0.0) {
    const double angle = std::atan(b / a);
    return a < 0.0 ? angle + kPi : angle;
  }
  return b > 0.0 ? kHalfPi : kThreeHalfPi;
}

std::optional<FramedPoint> makePointFrame(int32_t fitType,
                                          int32_t direction,
                                          Vec3 centre,
                                          Vec3 position) {
  PointFrame frame;
  frame.frameType = fitType;
  frame.direction = direction;
  Uvw p = toFrame(fitType, position);
  const Uvw c = toFrame(fitType, centre);
  frame.cu = c.u;
  frame.cv = c.v;
  frame.cw = c.w;

  // Ball and Fit points on the axis lines through the centre parallel to model z or y move
  // along that line in a flat frame; the tests are exact and in this order.
  if (isTurnedTwice(fitType)) {
    if (p.u == c.u && p.v == c.v && p.w == c.w) {
      return std::nullopt;
    }
    if (p.u == c.u && p.v == c.v) {
      // The Flat Z order equals the Ball and Fit order: nothing is re-permuted.
      frame.frameType = kFlatZFrame;
      frame.direction = fallBackDirection(direction, c.w > p.w ? kPlus : kMinus);
    } else if (p.u == c.u && p.w == c.w) {
      // Decided on model y, before the re-permutation.
      frame.direction = fallBackDirection(direction, c.v > p.v ? kPlus : kMinus);
      frame.frameType = kFlatYFrame;
      p = toFrame(kFlatYFrame, position);
      const Uvw flatCentre = toFrame(kFlatYFrame, centre);
      frame.cu = flatCentre.u;
      frame.cv = flatCentre.v;
      frame.cw = flatCentre.w;
    }
  }

  if (!isAxisFrame(frame.frameType)) {
    setAngle1(frame, kThreeHalfPi - polarAngle(p.u - frame.cu, p.w - frame.cw));
    p = turnFirst(frame, p);
  }
  if (isTurnedTwice(frame.frameType)) {
    // The angle of (w, dv) with w as the first turn left it.
    setAngle2(frame, kPi - polarAngle(p.w, p.v - frame.cv));
    p = turnSecond(frame, p);
  }
  return FramedPoint{frame, p};
}

Uvw turnIntoFrame(const PointFrame& frame, Uvw p) {
  if (!isAxisFrame(frame.frameType)) {
    p = turnFirst(frame, p);
  }
  if (isTurnedTwice(frame.frameType)) {
    p = turnSecond(frame, p);
  }
  return p;
}

Vec3 frameToModel(const PointFrame& frame, Uvw p) {
  if (isTurnedTwice(frame.frameType)) {
    const double v = p.v * frame.cosBack2 + p.w * frame.sinBack2 + frame.cv;
    const double w = p.w * frame.cosBack2 - p.v * frame.sinBack2;
    p.v = v;
    p.w = w;
  }
  if (!isAxisFrame(frame.frameType)) {
    const double u = p.u * frame.cosBack1 - p.w * frame.sinBack1 + frame.cu;
    const double w = p.u * frame.sinBack1 + p.w * frame.cosBack1 + frame.cw;
    p.u = u;
    p.w = w;
  }
  return toModel(frame.frameType, p);
}

}  // namespace veskel
