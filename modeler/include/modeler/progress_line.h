// The line the terminal progress bar shows for a monitor: title, stage, a bar, count/total,
// percentage and rate. Pure text, so that its layout is tested without a terminal or a clock.
#pragma once

#include <cstdint>
#include <string>

namespace modeler {

struct ProgressView {
  std::string title;
  std::string stage;     // may be empty
  int64_t count = 0;     // steps so far
  int64_t total = 0;     // 0 or less: unknown, so no bar and no percentage
  double seconds = 0.0;  // since the stage began; 0 or less: no rate
};

// For example "Veskel  points  [#####---------------]  250/1000  25%  500/s". The percentage
// is rounded down and the bar and percentage stop at full when the count passes the total; the
// rate is steps per second, rounded to the nearest whole number.
std::string progressLine(const ProgressView& view);

}  // namespace modeler
