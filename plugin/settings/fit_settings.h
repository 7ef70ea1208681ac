// The one record of user choices that steers a run. It lives in module memory: defaults at
// load, replaced as a whole when the options panel is confirmed, read by every stage of a run.
#pragma once

#include <cstdint>

#include "geometry/fit_type.h"

namespace veskel {

struct FitSettings {
  int32_t fitType = 0;        // mode * 3 + axis, 0..11
  int32_t direction = kPlus;  // a Direction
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

// The ForeGround shortcut: points move zoomPolygon along their lines, with no surface at all.
constexpr bool foreGroundShortcut(const FitSettings& s) {
  return s.zoomPolygon != 0.0 && s.foreGround != 0;
}

// The module's settings record.
FitSettings& fitSettings();

}  // namespace veskel
