// Decimal text of doubles, both ways: a strict, correctly rounded reader and the shortest
// writer that reads back to the same double. The OBJ reader and the option parser share the
// reader, so a coordinate means the same in a file as on the command line.
#pragma once

#include <string>
#include <string_view>

namespace veskel::cli {

struct ParsedNumber {
  enum class Status { Ok, Malformed, NotFinite };
  Status status;
  double value;  // meaningful only when status is Ok
};

// Reads all of `text` as one decimal number: an optional sign ('+' or '-'), digits with an
// optional point, an optional exponent. The result is the nearest double (std::from_chars).
// Malformed: empty text, any character left over, hexadecimal, a bare sign. NotFinite: "nan",
// "inf", "infinity" in any case and with any sign, and a decimal too large for a double
// (1e999). A decimal too small for the smallest subnormal reads as the correctly rounded zero
// of its sign.
ParsedNumber parseNumber(std::string_view text);

// The shortest decimal text that reads back to exactly `value` (std::to_chars without a
// format), for example "0.1", "-0", "1e+300". `value` must be finite.
std::string shortestText(double value);

// The same text written at `out`, which has room for 32 characters; gives the end.
char* writeShortest(char* out, double value);

// The most significant digits a written number may be asked for: 17 always read back exactly.
inline constexpr int kMaxDigits = 17;

// `value` rounded to `digits` significant digits (1 to kMaxDigits), in the shorter of fixed and
// exponent notation without trailing zeros (printf's %.*g), written at `out` (room for 32
// characters); 0 digits is writeShortest. Gives the end.
char* writeDigits(char* out, double value, int digits);

}  // namespace veskel::cli
