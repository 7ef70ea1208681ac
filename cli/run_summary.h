// The summary of a finished run: as one line for people and as one JSON object for programs.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "obj_mesh.h"

namespace veskel::cli {

struct RunSummary {
  std::size_t selected = 0;
  std::size_t moved = 0;     // points whose position changed in any bit
  double largestMove = 0.0;  // the longest straight displacement, model units
  double seconds = 0.0;      // the whole command: read, fit and write
  std::string output;
  std::optional<Position> center;     // the centre --center auto chose
  std::vector<std::string> warnings;  // without the "veskel: warning: " they are shown with
};

// What moved between `before` and `after` (one position per point), counted on all cores.
struct PointMoves {
  std::size_t selected = 0;
  std::size_t moved = 0;          // points whose position changed in any bit
  std::size_t selectedMoved = 0;  // of them, the selected ones
  double largest = 0.0;           // the longest straight displacement of any point
};
PointMoves pointMoves(std::span<const Position> before,
                      std::span<const Position> after,
                      const std::vector<bool>& selected);

// Counts and the largest displacement between `before` and `after` (one position per point).
RunSummary summarize(std::span<const Position> before,
                     std::span<const Position> after,
                     const std::vector<bool>& selected);
// The same from the moves already counted.
RunSummary summarize(const PointMoves& moves);

// "veskel: 8 selected, 5 moved, largest move 0.25, 0.003 s; wrote OUT", with "; center X,Y,Z"
// before "; wrote" when the centre was chosen.
std::string summaryLine(const RunSummary& summary);

// {"selected":8,"moved":5,"largestMove":0.25,"seconds":0.003,"output":"OUT","warnings":[]},
// with "center":[X,Y,Z] before "warnings" when the centre was chosen; numbers but the seconds
// in shortest round-trip text.
std::string summaryJson(const RunSummary& summary);

}  // namespace veskel::cli
