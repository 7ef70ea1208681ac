// The summary of a finished run: as one line for people and as one JSON object for programs.
#pragma once

#include <cstddef>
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
};

// Counts and the largest displacement between `before` and `after` (one position per point).
RunSummary summarize(std::span<const Position> before,
                     std::span<const Position> after,
                     const std::vector<bool>& selected);

// "veskel: 8 selected, 5 moved, largest move 0.25, 0.003 s; wrote OUT"
std::string summaryLine(const RunSummary& summary);

// {"selected":8,"moved":5,"largestMove":0.25,"seconds":0.003,"output":"OUT"}; the largest
// move in shortest round-trip text.
std::string summaryJson(const RunSummary& summary);

}  // namespace veskel::cli
