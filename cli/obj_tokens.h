// The words of one OBJ line, as the reader tells them, for the reader and for the writer that
// finds the v lines of a text again.
#pragma once

#include <string_view>

namespace veskel::cli {

inline bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

// Walks the tokens of one line; a token that starts with '#' begins a comment, which ends the
// statement.
class Tokens {
 public:
  Tokens(const char* first, const char* last) : at_(first), last_(last) {}

  // The next token, or an empty view at the end of the statement.
  std::string_view next() {
    while (at_ != last_ && isBlank(*at_)) ++at_;
    if (at_ == last_ || *at_ == '#') return {};
    const char* start = at_;
    while (at_ != last_ && !isBlank(*at_)) ++at_;
    return {start, static_cast<std::size_t>(at_ - start)};
  }

 private:
  const char* at_;
  const char* last_;
};

}  // namespace veskel::cli
