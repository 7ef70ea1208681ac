// The fitType and what it is made of: the mode and the axis, the sense of the move along w, and
// the kinds of frame they give a point.
#pragma once

#include <cstdint>

namespace veskel {

enum class Mode : int32_t { Flat = 0, Pipe = 1, Ball = 2, Fit = 3 };
enum class Axis : int32_t { Z = 0, Y = 1, X = 2 };

// The sense of the move along w, as the settings hold it and a point's frame after a fall-back.
enum Direction : int32_t { kPlus = 0, kMinus = 1 };

// fitType = mode * 3 + axis, 0..11.
constexpr int32_t modeOf(int32_t fitType) { return fitType / 3; }
constexpr int32_t axisOf(int32_t fitType) { return fitType % 3; }
constexpr int32_t makeFitType(int32_t mode, int32_t axis) { return mode * 3 + axis; }
constexpr int32_t makeFitType(Mode mode, Axis axis) {
  return makeFitType(static_cast<int32_t>(mode), static_cast<int32_t>(axis));
}
constexpr bool isFitMode(int32_t fitType) { return fitType >= makeFitType(Mode::Fit, Axis::Z); }
constexpr bool isBallMode(int32_t fitType) { return modeOf(fitType) == int32_t(Mode::Ball); }

// A frame type is a fitType, or Flat Z or Flat Y after a Ball or Fit point's fall-back onto an
// axis line. Flat's axis frames only permute the axes; Pipe's frame is also turned once about
// the centre, in the (u, w) plane; Ball's and Fit's twice, the second turn in the (v, w) plane.
constexpr int32_t kFlatZFrame = makeFitType(Mode::Flat, Axis::Z);
constexpr int32_t kFlatYFrame = makeFitType(Mode::Flat, Axis::Y);
constexpr bool isAxisFrame(int32_t frameType) {
  return frameType < makeFitType(Mode::Pipe, Axis::Z);
}
constexpr bool isTurnedOnce(int32_t frameType) { return modeOf(frameType) == int32_t(Mode::Pipe); }
constexpr bool isTurnedTwice(int32_t frameType) {
  return frameType >= makeFitType(Mode::Ball, Axis::Z);
}

}  // namespace veskel
