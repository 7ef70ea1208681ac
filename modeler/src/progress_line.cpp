/*
 * Formats one line of progress text from a view: title, stage, a bar with count and percentage
 * when the total is known, and a rate when time has passed.
 */
#include "modeler/progress_line.h"

#include <algorithm>
#include <cmath>

#include "call_text.h"

namespace modeler {

namespace {

constexpr int64_t kBarWidth = 20;

}  // namespace

std::string progressLine(const ProgressView& view) {
  std::string line = view.title;
  if (!view.stage.empty()) line += "  " + view.stage;
  if (view.total > 0) {
    // Only the bar and the percentage are clamped: 130 of 100 shows a full bar and 100%, with the
    // count still printed as 130.
    const int64_t done = std::clamp<int64_t>(view.count, 0, view.total);
    // Rounds down, so the bar fills only at the end: 50 of 120 gives 8 marks and 41%.
    const int64_t filled = done * kBarWidth / view.total;
    line += "  [" + std::string(filled, '#') + std::string(kBarWidth - filled, '-') + "]";
    line += "  " + numberText(view.count) + "/" + numberText(view.total);
    line += "  " + numberText(done * 100 / view.total) + "%";
  } else {
    line += "  " + numberText(view.count);
  }
  if (view.seconds > 0.0) {
    const double rate = std::round(static_cast<double>(view.count) / view.seconds);
    line += "  " + numberText(static_cast<int64_t>(rate)) + "/s";
  }
  return line;
}

}  // namespace modeler
