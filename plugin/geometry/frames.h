// The frames in which points move: a permutation of the model axes chosen by fitType, turned
// about the centre for Pipe (once, in the (u, w) plane) and Ball and Fit (twice) so that the
// point lies on the negative w axis and moves along w alone.
#pragma once

#include <cstdint>
#include <optional>

#include "geometry/fit_type.h"
#include "geometry/vec3.h"

namespace veskel {

// Model (x, y, z) into the fitType's (u, v, w) order, and back.
inline Uvw toFrame(int32_t fitType, Vec3 p) {
  switch (fitType) {
    case makeFitType(Mode::Flat, Axis::Y):
    case makeFitType(Mode::Pipe, Axis::X):
      return {p.z, p.x, p.y};
    case makeFitType(Mode::Flat, Axis::X):
    case makeFitType(Mode::Pipe, Axis::Z):
      return {p.y, p.z, p.x};
    default:
      return {p.x, p.y, p.z};
  }
}

inline Vec3 toModel(int32_t fitType, Uvw f) {
  switch (fitType) {
    case makeFitType(Mode::Flat, Axis::Y):
    case makeFitType(Mode::Pipe, Axis::X):
      return {f.v, f.w, f.u};
    case makeFitType(Mode::Flat, Axis::X):
    case makeFitType(Mode::Pipe, Axis::Z):
      return {f.w, f.u, f.v};
    default:
      return {f.u, f.v, f.w};
  }
}

// The capture frame of fitType: the permutation alone, without turns or centre.
inline Uvw toCaptureFrame(int32_t fitType, Vec3 p) { return toFrame(fitType, p); }

// Angle in radians of the difference (a, b), in (-pi/2, 3pi/2]: arctan(b / a), plus pi for
// a < 0; for a exactly 0, pi/2 when b > 0, else 3pi/2 ((0, 0) gives 3pi/2).
double polarAngle(double a, double b);

// One point's frame. The sines and cosines of the turns are worked out once per point and
// serve every position turned into it.
struct PointFrame {
  int32_t frameType = 0;      // fitType, or kFlatZFrame / kFlatYFrame after a fall-back
  int32_t direction = kPlus;  // a Direction
  double cu = 0.0;
  double cv = 0.0;
  double cw = 0.0;
  double angle1 = 0.0;  // turn in the (u, w) plane
  double angle2 = 0.0;  // turn in the (v, w) plane
  double cos1 = 1.0, sin1 = 0.0, cos2 = 1.0, sin2 = 0.0;
  double cosBack1 = 1.0, sinBack1 = 0.0, cosBack2 = 1.0, sinBack2 = 0.0;  // of -angle
};

struct FramedPoint {
  PointFrame frame;
  Uvw position;  // the point's turned frame coordinates
};

// Sets up the frame of a point at `position` (model) with `centre` (model). Ball and Fit points
// exactly on the line through the centre parallel to model z fall back to Flat Z, those on the
// line parallel to model y to Flat Y, with the direction toward the centre for '+' and away
// from it for '-'. Nothing when a Ball or Fit point coincides with its centre.
std::optional<FramedPoint> makePointFrame(int32_t fitType,
                                          int32_t direction,
                                          Vec3 centre,
                                          Vec3 position);

// A position already permuted into the frame's order, turned exactly as the point was.
Uvw turnIntoFrame(const PointFrame& frame, Uvw p);

// Turned frame coordinates back to model (x, y, z).
Vec3 frameToModel(const PointFrame& frame, Uvw p);

}  // namespace veskel
