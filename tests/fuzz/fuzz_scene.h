// Decodes fuzz bytes into one run of the plug-in: a small scene (foreground points and
// polygons, background points and polygons) and every setting of the options panel.
//
// Coordinates come from a small set of values, many of them repeated across points, so that
// points fall on triangle edges, corners and centres, and triangles collapse to lines and
// points. Settings come from a larger set that adds 0's neighbours and huge magnitudes.
//
// Layout, each item one byte (a byte past the end of the input reads as 0):
//   fitType (mod 12); switches (bit 0 direction '-', bit 1 NotBack, bit 2 ForeGround);
//   Thickness, ZoomPolygon, CenterX, CenterY, CenterZ, Magnet, OverMove, ForceMove, ForcePlus,
//   FallOff (each an index into the setting values);
//   a monitor step at which the user stops (a byte of 224 or more stops at step byte - 223);
//   foreground points: count (mod 13), then x, y, z, flags (bit 0 selected) for each;
//   foreground polygons: count (mod 7), then for each its size (1 + byte mod 6) and one index
//   byte per corner (mod the foreground point count; none when there are no points);
//   background points and polygons: the same, the polygon count mod 9.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "modeler/host.h"
#include "modeler/scene.h"

namespace veskel::fuzz {

struct FuzzRun {
  modeler::Scene scene;
  std::size_t foreground = 0;
  std::size_t background = 0;
  modeler::PanelScript panel;
  int64_t stopAtStep = 0;  // 0: the run is not stopped
  std::vector<PointHandle> foregroundPoints;
  std::vector<PointHandle> backgroundPoints;
  std::string description;  // the settings and the scene, for a failure report
};

FuzzRun decodeRun(const uint8_t* data, std::size_t size);

}  // namespace veskel::fuzz
