#include "terminal_progress.h"

#include <algorithm>
#include <cstdio>

#include "modeler/progress_line.h"

namespace modeler {

namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
// The clock is read about this often while steps come fast, and after at most so many steps.
constexpr auto kClockInterval = std::chrono::milliseconds(1);
constexpr int kMostUnclocked = 1024;

// Everything runs on the host's thread, so one flag tells whether stderr ends in a bar.
bool lineOnScreen = false;

void writeLine(const std::string& text) {
  std::fputs("\r", stderr);
  std::fputs(text.c_str(), stderr);
  std::fputs("\033[K", stderr);
  std::fflush(stderr);
  lineOnScreen = true;
}

}  // namespace

void eraseProgressLine() {
  if (!lineOnScreen) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  lineOnScreen = false;
}

void TerminalProgress::begin(std::string title, std::string stage, int64_t total) {
  title_ = std::move(title);
  stage_ = std::move(stage);
  total_ = total;
  count_ = 0;
  started_ = std::chrono::steady_clock::now();
  clockedAt_ = started_;
  clockEvery_ = 1;
  stepsUntilClock_ = 1;
  draw(started_);
}

// Reading the clock costs about as much as a scan's step itself: while the line is on screen
// it is read once every few steps, as many as came within about a millisecond before, and at
// every step when steps are slower than that.
void TerminalProgress::advance(int64_t count) {
  count_ = count;
  if (drawn_ && --stepsUntilClock_ > 0) return;
  const auto now = std::chrono::steady_clock::now();
  clockEvery_ = now - clockedAt_ < kClockInterval ? std::min(2 * clockEvery_, kMostUnclocked)
                                                  : std::max(clockEvery_ / 2, 1);
  clockedAt_ = now;
  stepsUntilClock_ = clockEvery_;
  if (!drawn_ || now - drawnAt_ >= kRedrawInterval) draw(now);
}

void TerminalProgress::end() {
  if (!drawn_) return;
  eraseProgressLine();
  drawn_ = false;
}

void TerminalProgress::draw(std::chrono::steady_clock::time_point now) {
  const std::chrono::duration<double> elapsed = now - started_;
  writeLine(progressLine(ProgressView{.title = title_,
                                      .stage = stage_,
                                      .count = count_,
                                      .total = total_,
                                      .seconds = elapsed.count()}));
  drawn_ = true;
  drawnAt_ = now;
}

}  // namespace modeler
