#include "run_summary.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>

#include "number_text.h"
#include "obj_writer.h"

namespace veskel::cli {

namespace {

std::string jsonString(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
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

RunSummary summarize(std::span<const Position> before,
                     std::span<const Position> after,
                     const std::vector<bool>& selected) {
  assert(before.size() == after.size() && selected.size() == before.size());
  RunSummary summary;
  summary.selected = static_cast<std::size_t>(std::count(selected.begin(), selected.end(), true));
  for (std::size_t k = 0; k < before.size(); ++k) {
    if (!positionChanged(before[k], after[k])) continue;
    ++summary.moved;
    const double distance = std::hypot(after[k][0] - before[k][0], after[k][1] - before[k][1],
                                       after[k][2] - before[k][2]);
    summary.largestMove = std::max(summary.largestMove, distance);
  }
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
