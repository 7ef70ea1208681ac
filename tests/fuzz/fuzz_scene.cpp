/*
 * Turns a fuzz input into one repeatable run, with the scene, the panel settings and a text
 * description built side by side from the same bytes. A single reader passes through all the
 * steps, so the order of the reads is the input format: a read added, dropped or moved changes
 * what the bytes after it mean. Choices are taken modulo a table's size or a limit, which keeps
 * indices in range for any byte.
 */
#include "fuzz_scene.h"

#include <array>
#include <cstdio>
#include <limits>

#include "byte_reader.h"

namespace veskel::fuzz {

namespace {

constexpr double kMax = std::numeric_limits<double>::max();

// The first 16 serve as coordinates; settings draw from all of them.
constexpr std::array<double, 24> kValues = {
    0.0,  1.0,   -1.0, 2.0,  -2.0,   0.5,     -0.5,   3.0,   -3.0,   0.25, 10.0,  -0.0,
    1e-8, -1e-8, 1e8,  -1e8, 1e-300, -1e-300, 5e-324, 1e300, -1e300, kMax, -kMax, 1e150,
};
// Index 15 is -1e8, so coordinates stay within 1e8 in magnitude and the extreme values reach
// settings only. A coordinate byte of 17 wraps to index 1, which is 1.0.
constexpr std::size_t kCoordinateValues = 16;

const char* const kModes[] = {"Flat", "Pipe", "Ball", "Fit"};
const char* const kAxes[] = {"Z", "Y", "X"};

// 17 significant digits identify a double exactly, and the longest such text, 24 characters for
// -kMax, fits the buffer.
std::string text(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.17g", value);
  return buffer;
}

modeler::Position coordinates(ByteReader& in) {
  const double x = kValues[in.below(kCoordinateValues)];
  const double y = kValues[in.below(kCoordinateValues)];
  const double z = kValues[in.below(kCoordinateValues)];
  return {x, y, z};
}

std::string positionText(const modeler::Position& p) {
  return "(" + text(p[0]) + ", " + text(p[1]) + ", " + text(p[2]) + ")";
}

void decodeLayer(ByteReader& in,
                 FuzzRun& run,
                 std::size_t layer,
                 std::size_t maxPolygons,
                 std::vector<PointHandle>& points,
                 const char* name) {
  const std::size_t pointCount = in.below(13);
  for (std::size_t i = 0; i < pointCount; ++i) {
    const modeler::Position p = coordinates(in);
    const bool selected = (in.next() & 1) != 0;
    points.push_back(run.scene.addPoint(layer, p, selected));
    run.description += std::string(name) + " point " + std::to_string(i + 1) + " " +
                       positionText(p) + (selected ? " selected\n" : "\n");
  }
  // The limit is exclusive: 7 allows up to 6 polygons.
  const std::size_t polygonCount = in.below(maxPolygons);
  // Without points the count byte is still used up but no polygon bytes are read, and the modulo
  // by zero below is never reached.
  for (std::size_t k = 0; k < polygonCount && !points.empty(); ++k) {
    const std::size_t corners = 1 + in.below(6);
    std::vector<PointHandle> polygon;
    run.description += std::string(name) + " polygon";
    for (std::size_t c = 0; c < corners; ++c) {
      // Indices stay within this layer and may repeat, so a polygon can name one point several
      // times.
      const std::size_t index = in.below(points.size());
      polygon.push_back(points[index]);
      run.description += " " + std::to_string(index + 1);
    }
    run.description += "\n";
    run.scene.addPolygon(layer, polygon);
  }
}

}  // namespace

FuzzRun decodeRun(const uint8_t* data, std::size_t size) {
  ByteReader in(data, size);
  FuzzRun run;
  run.foreground = run.scene.addLayer(modeler::Side::Foreground);
  run.background = run.scene.addLayer(modeler::Side::Background);

  // One byte picks both mode and axis: 7 gives 7 / 3 = 2, Ball, and 7 % 3 = 1, Y.
  const std::size_t fitType = in.below(12);
  const uint8_t switches = in.next();
  const bool minus = (switches & 1) != 0;
  const bool notBack = (switches & 2) != 0;
  const bool foreGround = (switches & 4) != 0;
  // Mode first: its handler ghosts controls, which a script may still set.
  run.panel.chooseText("Mode", kModes[fitType / 3])
      .chooseText("Axis", kAxes[fitType % 3])
      .chooseText("Direction", minus ? "-" : "+")
      .tick("NotBack", notBack)
      .tick("ForeGround", foreGround);
  run.description = std::string("Mode ") + kModes[fitType / 3] + ", Axis " + kAxes[fitType % 3] +
                    ", Direction " + (minus ? "-" : "+") + ", NotBack " + (notBack ? "on" : "off") +
                    ", ForeGround " + (foreGround ? "on" : "off") + "\n";
  for (const char* label : {"Thickness", "ZoomPolygon", "CenterX", "CenterY", "CenterZ", "Magnet",
                            "OverMove", "ForceMove", "ForcePlus", "FallOff"}) {
    const double value = kValues[in.below(kValues.size())];
    run.panel.setNumber(label, value);
    run.description += std::string(label) + " " + text(value) + "\n";
  }
  const uint8_t stop = in.next();
  // Bytes 224 to 255 give steps 1 to 32; lower ones leave stopAtStep at 0.
  if (stop >= 224) {
    run.stopAtStep = stop - 223;
    run.description += "stop at monitor step " + std::to_string(run.stopAtStep) + "\n";
  }
  decodeLayer(in, run, run.foreground, 7, run.foregroundPoints, "foreground");
  decodeLayer(in, run, run.background, 9, run.backgroundPoints, "background");
  return run;
}

}  // namespace veskel::fuzz
