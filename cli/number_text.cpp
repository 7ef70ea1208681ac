#include "number_text.h"

#include <cassert>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace veskel::cli {

namespace {

bool startsWithDigitOrPoint(std::string_view text) {
  return !text.empty() && (std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '.');
}

}  // namespace

ParsedNumber parseNumber(std::string_view text) {
  constexpr ParsedNumber kMalformed{ParsedNumber::Status::Malformed, 0.0};
  constexpr ParsedNumber kNotFinite{ParsedNumber::Status::NotFinite, 0.0};
  std::string_view body = text;
  bool negative = false;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  // from_chars takes no '+' and would read "nan" and "inf" as numbers; deciding the sign and
  // the first character here keeps both out and still lets the rest be parsed in one call.
  if (!startsWithDigitOrPoint(body)) {
    std::string lower;
    for (char c : body)
      lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    if (lower == "nan" || lower == "inf" || lower == "infinity" || lower.starts_with("nan(")) {
      return kNotFinite;
    }
    return kMalformed;
  }
  // "0x10" would stop after the "0"; the left-over check below rejects it.
  double magnitude = 0.0;
  const char* first = body.data();
  const char* last = body.data() + body.size();
  const auto [ptr, ec] = std::from_chars(first, last, magnitude);
  if (ptr != last) return kMalformed;
  if (ec == std::errc::result_out_of_range) {
    // from_chars leaves the value untouched out of range; strtod (C locale: this program never
    // sets one) tells overflow, which is not finite, from underflow, which rounds to zero.
    const std::string copy(body);
    magnitude = std::strtod(copy.c_str(), nullptr);
    if (!std::isfinite(magnitude)) return kNotFinite;
  } else if (ec != std::errc{}) {
    return kMalformed;
  }
  return {ParsedNumber::Status::Ok, negative ? -magnitude : magnitude};
}

char* writeShortest(char* out, double value) {
  assert(std::isfinite(value) && "only finite positions are ever written");
  const auto [ptr, ec] = std::to_chars(out, out + 32, value);
  assert(ec == std::errc{} && "32 characters hold any shortest double");
  return ptr;
}

char* writeDigits(char* out, double value, int digits) {
  assert(digits >= 0 && digits <= kMaxDigits && "digits are checked where they are given");
  if (digits == 0) return writeShortest(out, value);
  assert(std::isfinite(value) && "only finite positions are ever written");
  const auto [ptr, ec] = std::to_chars(out, out + 32, value, std::chars_format::general, digits);
  assert(ec == std::errc{} && "32 characters hold 17 digits and an exponent");
  return ptr;
}

std::string shortestText(double value) {
  char buffer[32];
  return std::string(buffer, writeShortest(buffer, value));
}

}  // namespace veskel::cli
