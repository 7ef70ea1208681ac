/*
 * Turns the text of a --select argument into one flag per vertex, with two scanners that share one
 * item parser. A list given directly is cut at commas alone; the text of a file is cut at commas,
 * blanks and line ends, with its '#' comments dropped. Both hand each piece to selectItem, which
 * checks it and sets its flags. Messages grow from the inside out: selectItem says what is wrong,
 * and its caller puts in front where the item stood.
 */
#include "selection.h"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace veskel::cli {

namespace {

// The whole of `text` as a decimal index without sign.
std::optional<uint64_t> indexValue(std::string_view text) {
  uint64_t value = 0;
  const char* last = text.data() + text.size();
  if (text.empty() || text[0] < '0' || text[0] > '9') return std::nullopt;
  const auto [ptr, ec] = std::from_chars(text.data(), last, value);
  // from_chars stops at the first non-digit and still reports success, so "12x" is refused only
  // because ptr falls short of the end. A value beyond 64 bits comes back as an error, not
  // wrapped.
  if (ec != std::errc{} || ptr != last) return std::nullopt;
  return value;
}

// Marks the vertices of one item, "K" or "A-B"; false with `outError` saying why (without
// naming where the item stands).
bool selectItem(std::string_view item, std::vector<bool>& selected, std::string& outError) {
  // Without a dash, substr takes the whole item and the one index serves as both ends. "5-" leaves
  // an empty second half and "1-2-3" leaves "2-3", which indexValue both refuses.
  const std::size_t dash = item.find('-');
  const auto first = indexValue(item.substr(0, dash));
  const auto last = dash == std::string_view::npos ? first : indexValue(item.substr(dash + 1));
  if (!first || !last || *first > *last) {
    outError = "\"" + std::string(item) + "\" is not a vertex index or a range A-B (with A <= B)";
    return false;
  }
  // Both ends are checked before a flag is set: index 0 would wrap at index - 1, and a huge B
  // would run past the flags.
  for (const uint64_t index : {*first, *last}) {
    if (index == 0 || index > selected.size()) {
      outError = "vertex " + std::to_string(index) + " is out of range (the --fg file has " +
                 std::to_string(selected.size()) + " vertices)";
      return false;
    }
  }
  for (uint64_t index = *first; index <= *last; ++index) selected[index - 1] = true;
  return true;
}

bool separator(char c) {
  return c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

}  // namespace

std::optional<std::vector<bool>> parseSelection(std::string_view list,
                                                std::size_t pointCount,
                                                std::string& outError) {
  if (list == "all") return std::vector<bool>(pointCount, true);
  std::vector<bool> selected(pointCount, false);
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = list.find(',', start);
    // After a trailing comma, as in "7,", start equals the size of the list; substr then gives an
    // empty item, which is refused.
    if (!selectItem(list.substr(start, comma - start), selected, outError)) {
      outError = "--select: " + outError;
      return std::nullopt;
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return selected;
}

std::optional<std::vector<bool>> parseSelectionFile(std::string_view text,
                                                    const std::string& path,
                                                    std::size_t pointCount,
                                                    std::string& outError) {
  std::vector<bool> selected(pointCount, false);
  std::size_t line = 1;
  std::size_t at = 0;
  while (at < text.size()) {
    const char c = text[at];
    if (c == '#') {
      // Stops on the newline, not after it, so that the separator branch below counts the line.
      at = text.find('\n', at);
      if (at == std::string_view::npos) break;
      continue;
    }
    if (separator(c)) {
      line += c == '\n' ? 1 : 0;
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < text.size() && !separator(text[end]) && text[end] != '#') ++end;
    if (!selectItem(text.substr(at, end - at), selected, outError)) {
      outError = path + ":" + std::to_string(line) + ": " + outError;
      return std::nullopt;
    }
    at = end;
  }
  return selected;
}

std::optional<std::vector<bool>> selectionArgument(const std::string& argument,
                                                   std::size_t pointCount,
                                                   std::string& outError) {
  if (!argument.starts_with('@')) return parseSelection(argument, pointCount, outError);
  const std::string path = argument.substr(1);
  const auto cannotRead = [&](int error) {
    outError = path + ": cannot read: " + std::strerror(error);
    return std::nullopt;
  };
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return cannotRead(errno);
  std::string text;
  char buffer[1 << 16];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  // A folder opens, and fails at the first read.
  const int readError = std::ferror(file) ? errno : 0;
  // The reason was copied from errno before this call, which may change it.
  std::fclose(file);
  if (readError != 0) return cannotRead(readError);
  return parseSelectionFile(text, path, pointCount, outError);
}

}  // namespace veskel::cli
