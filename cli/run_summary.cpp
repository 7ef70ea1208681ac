/*
 * Compares a mesh's positions before and after a fit and renders the result as text. pointMoves
 * counts block by block on several threads and folds the blocks into one PointMoves; summarize
 * copies three of its values into a RunSummary, which summaryLine and summaryJson print. The
 * summary's seconds, output, center and warnings keep their defaults until they are set elsewhere,
 * so that has to happen before printing.
 */
#include "run_summary.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>

#include "base/on_threads.h"
#include "number_text.h"
#include "obj_writer.h"

namespace veskel::cli {

namespace {

std::string jsonString(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would pass the test below
    // 0x20. As unsigned it is copied unchanged.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (byte < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      quoted += escape;
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

// The format must take exactly one double. A text longer than 63 characters is cut, not overrun.
std::string formatted(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string centerText(const Position& center, const char* separator) {
  return shortestText(center[0]) + separator + shortestText(center[1]) + separator +
         shortestText(center[2]);
}

}  // namespace

// Unselected points count in `moved` and `largest` too; only `selectedMoved` is limited to the
// selection. Empty input makes no blocks and returns zeros.
PointMoves pointMoves(std::span<const Position> before,
                      std::span<const Position> after,
                      const std::vector<bool>& selected) {
  assert(before.size() == after.size() && selected.size() == before.size());
  // Each block counts its own; the counts add up, and the largest is the same in any order.
  // Blocks of 262,144 points: a million take four threads, about 2 ms each, where fifteen cost
  // more to start than they save on a busy machine.
  constexpr std::size_t kBlock = std::size_t{1} << 18;
  // Rounded up: 262,145 points need two blocks.
  std::vector<PointMoves> blocks((before.size() + kBlock - 1) / kBlock);
  blocksOnThreads(before.size(), kBlock, [&](std::size_t begin, std::size_t end) {
    // Blocks start at multiples of kBlock, so each has a slot of its own and the counting needs no
    // lock.
    PointMoves& moves = blocks[begin / kBlock];
    for (std::size_t k = begin; k < end; ++k) {
      if (selected[k]) ++moves.selected;
      if (!positionChanged(before[k], after[k])) continue;
      ++moves.moved;
      if (selected[k]) ++moves.selectedMoved;
      const double distance = std::hypot(after[k][0] - before[k][0], after[k][1] - before[k][1],
                                         after[k][2] - before[k][2]);
      // The order of the arguments matters: std::max returns its first when the comparison fails,
      // so a NaN distance leaves the largest as it was instead of replacing it.
      moves.largest = std::max(moves.largest, distance);
    }
  });
  PointMoves all;
  for (const PointMoves& moves : blocks) {
    all.selected += moves.selected;
    all.moved += moves.moved;
    all.selectedMoved += moves.selectedMoved;
    all.largest = std::max(all.largest, moves.largest);
  }
  return all;
}

RunSummary summarize(std::span<const Position> before,
                     std::span<const Position> after,
                     const std::vector<bool>& selected) {
  return summarize(pointMoves(before, after, selected));
}

RunSummary summarize(const PointMoves& moves) {
  RunSummary summary;
  summary.selected = moves.selected;
  summary.moved = moves.moved;
  summary.largestMove = moves.largest;
  return summary;
}

std::string summaryLine(const RunSummary& summary) {
  return "veskel: " + std::to_string(summary.selected) + " selected, " +
         std::to_string(summary.moved) + " moved, largest move " +
         formatted("%.6g", summary.largestMove) + ", " + formatted("%.3f", summary.seconds) +
         " s; " + (summary.center ? "center " + centerText(*summary.center, ",") + "; " : "") +
         "wrote " + summary.output;
}

std::string summaryJson(const RunSummary& summary) {
  std::string warnings;
  for (const std::string& warning : summary.warnings) {
    // A quoted string has at least its two quotes, so even an empty warning leaves the list
    // non-empty and the next one gets its comma.
    warnings += (warnings.empty() ? "" : ",") + jsonString(warning);
  }
  return "{\"selected\":" + std::to_string(summary.selected) +
         ",\"moved\":" + std::to_string(summary.moved) +
         ",\"largestMove\":" + shortestText(summary.largestMove) +
         ",\"seconds\":" + formatted("%.6f", summary.seconds) +
         ",\"output\":" + jsonString(summary.output) +
         (summary.center ? ",\"center\":[" + centerText(*summary.center, ",") + "]" : "") +
         ",\"warnings\":[" + warnings + "]}";
}

}  // namespace veskel::cli
