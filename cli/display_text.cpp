/*
 * Text is taken from the front one unit at a time: an ASCII byte, a whole UTF-8 sequence, or bytes
 * that must be escaped. Each pass removes at least one byte, so the loop ends on any input.
 */
#include "display_text.h"

#include <cstdint>

namespace veskel::cli {

namespace {

// The length of the well-formed UTF-8 sequence at the start of `bytes` (shortest form, no
// surrogate, at most U+10FFFF), or 0.
std::size_t sequenceLength(std::string_view bytes) {
  const auto byte = [&](std::size_t k) { return static_cast<uint8_t>(bytes[k]); };
  const uint8_t lead = byte(0);
  std::size_t length = 0;
  uint8_t low = 0x80;
  uint8_t high = 0xBF;
  // C0 and C1 are left out as leads: they could only encode values below U+0080, which fit in one
  // byte.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // The second byte's range carries the limits: E0 9F would be an overlong form, ED A0 is
    // U+D800, a surrogate, and F4 90 is U+110000.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (bytes.size() < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if (byte(k) < 0x80 || byte(k) > 0xBF) return 0;
  }
  return length;
}

void appendEscaped(std::string& text, uint8_t byte) {
  constexpr char kDigits[] = "0123456789abcdef";
  text += "\\x";
  text += kDigits[byte >> 4];
  text += kDigits[byte & 0xF];
}

}  // namespace

std::string displayText(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  while (!bytes.empty()) {
    const auto lead = static_cast<uint8_t>(bytes[0]);
    if (lead < 0x80) {
      if (lead < 0x20 || lead == 0x7F) {
        appendEscaped(text, lead);
      } else {
        text += static_cast<char>(lead);
      }
      bytes.remove_prefix(1);
      continue;
    }
    const std::size_t length = sequenceLength(bytes);
    // U+0080 to U+009F, the C1 controls, are C2 80 to C2 9F.
    const bool c1 = length == 2 && lead == 0xC2 && static_cast<uint8_t>(bytes[1]) <= 0x9F;
    // A bad sequence loses only its first byte, so the next is judged afresh: E2 41 gives \xe2 and
    // then A.
    if (length == 0 || c1) {
      for (std::size_t k = 0; k < (c1 ? 2 : 1); ++k) {
        appendEscaped(text, static_cast<uint8_t>(bytes[k]));
      }
      bytes.remove_prefix(c1 ? 2 : 1);
      continue;
    }
    text.append(bytes.substr(0, length));
    bytes.remove_prefix(length);
  }
  return text;
}

std::string quotedWord(std::string_view word) {
  constexpr std::size_t kMax = 40;
  std::string text = "\"";
  // The cut counts bytes, so it may split a sequence, whose leftover bytes then show as escapes.
  text += displayText(word.substr(0, kMax));
  if (word.size() > kMax) text += "...";
  return text + "\"";
}

}  // namespace veskel::cli
