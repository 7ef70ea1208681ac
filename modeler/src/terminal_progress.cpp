#include "terminal_progress.h"

#include <cstdio>

#include "modeler/progress_line.h"

namespace modeler {

namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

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
  draw(started_);
}

void TerminalProgress::advance(int64_t count) {
  count_ = count;
  const auto now = std::chrono::steady_clock::now();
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
