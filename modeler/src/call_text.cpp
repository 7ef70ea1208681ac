/*
 * Turns numbers and handles into log text with std::to_chars, which ignores the locale and writes
 * no terminator.
 */
#include "call_text.h"

#include <charconv>

namespace modeler {

std::string numberText(double value) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

std::string numberText(int64_t value) {
  // The longest value, -9223372036854775808, takes 20 characters, so the conversion always fits.
  char text[24];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

std::string handleText(const void* handle) {
  char text[24];
  const auto end =
      std::to_chars(text, text + sizeof text, reinterpret_cast<std::uintptr_t>(handle)).ptr;
  return std::string(text, end);
}

}  // namespace modeler
