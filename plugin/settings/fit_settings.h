// The one record of user choices that steers a run. It lives in module memory: defaults at
// load, replaced as a whole when the options panel is confirmed, read by every stage of a run.
#pragma once

#include <cstdint>

namespace veskel {

enum class Mode : int32_t { Flat = 0, Pipe = 1, Ball = 2, Fit = 3 };
enum class Axis : int32_t { Z = 0, Y = 1, X = 2 };

struct FitSettings {
  int32_t fitType = 0;    // mode * 3 + axis, 0..11
  int32_t direction = 0;  // 0 '+', 1 '-'
  double thickness = 0.0;
  double zoomPolygon = 0.0;
  double center[3] = {0.0, 0.0, 0.0};
  double magnet = 0.0;
  double forceMove = 0.0;
  double forcePlus = 0.0;
  double overMove = 0.0;
  double fallOff = 1.0;
  int32_t notBack = 0;
  int32_t foreGround = 0;
};

constexpr int32_t modeOf(int32_t fitType) { return fitType / 3; }
constexpr int32_t axisOf(int32_t fitType) { return fitType % 3; }
constexpr int32_t makeFitType(int32_t mode, int32_t axis) { return mode * 3 + axis; }
constexpr bool isFitMode(int32_t fitType) { return fitType >= 9; }

// The ForeGround shortcut: points move zoomPolygon along their lines, with no surface at all.
constexpr bool foreGroundShortcut(const FitSettings& s) {
  return s.zoomPolygon != 0.0 && s.foreGround != 0;
}

// The module's settings record.
FitSettings& fitSettings();

}  // namespace veskel
