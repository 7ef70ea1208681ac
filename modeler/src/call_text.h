// The argument text of a logged call: the arguments joined by commas, numbers as the shortest
// text that reads back to the same value, handles as their integer value, a null text as "".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace modeler {

std::string numberText(double value);
std::string numberText(int64_t value);
std::string handleText(const void* handle);

inline std::string argPart(double value) { return numberText(value); }
inline std::string argPart(int32_t value) { return numberText(int64_t{value}); }
inline std::string argPart(int64_t value) { return numberText(value); }
inline std::string argPart(std::string_view text) { return std::string(text); }
inline std::string argPart(const char* text) { return text != nullptr ? text : ""; }
inline std::string argPart(const std::string& text) { return text; }

template <typename... Parts>
std::string argText(const Parts&... parts) {
  std::string text;
  bool first = true;
  ((text += (first ? "" : ","), text += argPart(parts), first = false), ...);
  return text;
}

}  // namespace modeler
