// The command line of `veskel`: what the user asked for, checked for form. Values that need
// the files (selection indices) are checked later, against the files.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "obj_mesh.h"
#include "obj_writer.h"

namespace veskel::cli {

// One field per control of the plug-in's options panel; a field left empty keeps what the
// panel loaded. Choices hold the panel's item text.
struct FitFlags {
  std::optional<std::string> mode;       // " Flat ", " Pipe ", " Ball ", "Fit"
  std::optional<std::string> axis;       // " Z ", " Y ", " X "
  std::optional<std::string> direction;  // " + ", " - "
  std::optional<double> thickness;
  bool notBack = false;
  std::optional<double> zoomPolygon;
  bool foreGround = false;
  std::optional<Position> center;
  bool centerAuto = false;  // --center auto: the centre of the background's box, set before the run
  std::optional<double> magnet;
  std::optional<double> overMove;
  std::optional<double> forceMove;
  std::optional<double> forcePlus;
  std::optional<double> fallOff;
};

struct Options {
  std::string foreground;
  std::vector<std::string> backgrounds;
  // glTF: --fg-node NAME (in order, one layer) and --bg-node NAME (for every glTF --bg file).
  std::vector<std::string> foregroundNodes;
  std::vector<std::string> backgroundNodes;
  std::string output;  // the --fg file itself with --in-place and no -o
  bool inPlace = false;
  // --select LIST or @FILE, and --select-group NAME: their union; neither given selects all.
  std::string select;
  std::vector<std::string> selectGroups;
  std::string plugin;  // empty: VESKEL.p beside the executable
  bool quiet = false;
  bool progress = false;
  bool json = false;
  std::string missed;      // --missed FILE: the selected points that did not move; empty: none
  ObjWriteSettings write;  // --normals, --precision
  FitFlags fit;
};

// The options, or the exit status to end with at once: 0 after --help, 1 after a usage error,
// which has been printed as one line on stderr.
std::variant<Options, int> parseCommandLine(int argc, char** argv);

}  // namespace veskel::cli
