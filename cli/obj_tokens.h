// The words of one OBJ line, as the reader tells them, for the reader and for the writer that
// finds the v lines of a text again.
#pragma once

#include <cstring>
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

// The mark some editors put before a text's first line; no part of the first statement.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Calls onPoint(x, z) for each v line of [first, last), in order, with its first and third
// tokens: from the start of x to the end of z stands what the writer rewrites of a moved point.
template <typename OnPoint>
void forEachVLine(const char* first, const char* last, OnPoint&& onPoint) {
  const char* lineStart = first;
  while (lineStart != last) {
    const char* newline = static_cast<const char*>(
        std::memchr(lineStart, '\n', static_cast<std::size_t>(last - lineStart)));
    const char* const lineEnd = newline ? newline : last;
    Tokens tokens(lineStart, lineEnd);
    if (tokens.next() == "v") {
      const std::string_view x = tokens.next();
      tokens.next();
      onPoint(x, tokens.next());
    }
    lineStart = newline ? newline + 1 : last;
  }
}

}  // namespace veskel::cli
