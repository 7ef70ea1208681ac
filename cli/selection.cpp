#include "selection.h"

#include <charconv>
#include <cstdint>

namespace veskel::cli {

namespace {

// The whole of `text` as a decimal index without sign.
std::optional<uint64_t> indexValue(std::string_view text) {
  uint64_t value = 0;
  const char* last = text.data() + text.size();
  if (text.empty() || text[0] < '0' || text[0] > '9') return std::nullopt;
  const auto [ptr, ec] = std::from_chars(text.data(), last, value);
  if (ec != std::errc{} || ptr != last) return std::nullopt;
  return value;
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
    const std::string_view item = list.substr(start, comma - start);
    const std::size_t dash = item.find('-');
    const auto first = indexValue(item.substr(0, dash));
    const auto last = dash == std::string_view::npos ? first : indexValue(item.substr(dash + 1));
    if (!first || !last || *first > *last) {
      outError = "--select: \"" + std::string(item) +
                 "\" is not a vertex index or a range A-B (with A <= B)";
      return std::nullopt;
    }
    for (const uint64_t index : {*first, *last}) {
      if (index == 0 || index > pointCount) {
        outError = "--select: vertex " + std::to_string(index) +
                   " is out of range (the --fg file has " + std::to_string(pointCount) +
                   " vertices)";
        return std::nullopt;
      }
    }
    for (uint64_t index = *first; index <= *last; ++index) selected[index - 1] = true;
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return selected;
}

}  // namespace veskel::cli
