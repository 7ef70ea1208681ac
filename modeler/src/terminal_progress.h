// The terminal front end of one progress monitor: a single line on stderr, redrawn in place at
// most about ten times a second, erased when the stage is done.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace modeler {

class TerminalProgress {
 public:
  // Starts a stage and draws it at once.
  void begin(std::string title, std::string stage, int64_t total);
  // Records the count; redraws only when the last drawing is old enough, as far as the clock,
  // read every few steps while they come fast, tells.
  void advance(int64_t count);
  // Erases the line if this monitor drew it.
  void end();

 private:
  void draw(std::chrono::steady_clock::time_point now);

  std::string title_;
  std::string stage_;
  int64_t total_ = 0;
  int64_t count_ = 0;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point started_{};
  std::chrono::steady_clock::time_point drawnAt_{};
  std::chrono::steady_clock::time_point clockedAt_{};
  int clockEvery_ = 1;       // steps from one reading of the clock to the next
  int stepsUntilClock_ = 1;  // before the next reading
};

// Erases whatever progress line is on stderr, so that a message gets a line of its own.
void eraseProgressLine();

}  // namespace modeler
