/*
 * Checks the conversion between decimal text and double in both directions. A fixed table and the
 * sign-of-zero cases pin down what parseNumber accepts and which status it gives a refused text.
 * Two seeded random runs then compare doubles bit by bit, one against strtod and one by sending
 * shortestText's output back through parseNumber. That round trip alone would also pass for
 * needlessly long text, so fixed strings check the length.
 */
#include "number_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>

namespace veskel::cli {
namespace {

using Status = ParsedNumber::Status;

TEST(ParseNumber, AcceptsOnlyWholeFiniteDecimals) {
  const struct {
    const char* text;
    Status status;
    double value = 0.0;
  } cases[] = {
      {.text = "1.5", .status = Status::Ok, .value = 1.5},
      {.text = "+2", .status = Status::Ok, .value = 2.0},
      {.text = "-0.25", .status = Status::Ok, .value = -0.25},
      {.text = ".5", .status = Status::Ok, .value = 0.5},
      {.text = "5.", .status = Status::Ok, .value = 5.0},
      {.text = "1E3", .status = Status::Ok, .value = 1000.0},
      {.text = "1e-999", .status = Status::Ok, .value = 0.0},
      {.text = "", .status = Status::Malformed},
      {.text = "+", .status = Status::Malformed},
      {.text = "-", .status = Status::Malformed},
      {.text = ".", .status = Status::Malformed},
      {.text = "1.5x", .status = Status::Malformed},
      {.text = "1e", .status = Status::Malformed},
      {.text = "0x10", .status = Status::Malformed},
      {.text = "--1", .status = Status::Malformed},
      {.text = "+-1", .status = Status::Malformed},
      {.text = " 1", .status = Status::Malformed},
      {.text = "1 ", .status = Status::Malformed},
      {.text = "1,5", .status = Status::Malformed},
      {.text = "nan", .status = Status::NotFinite},
      {.text = "-NaN", .status = Status::NotFinite},
      {.text = "nan(0x1)", .status = Status::NotFinite},
      {.text = "inf", .status = Status::NotFinite},
      {.text = "+Infinity", .status = Status::NotFinite},
      {.text = "1e999", .status = Status::NotFinite},
      {.text = "-1e309", .status = Status::NotFinite},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const ParsedNumber parsed = parseNumber(c.text);
    EXPECT_EQ(parsed.status, c.status);
    // A refused text is judged by its status alone, so those rows leave value at its default.
    if (c.status == Status::Ok) {
      EXPECT_EQ(parsed.value, c.value);
    }
  }
}

TEST(ParseNumber, KeepsTheSignOfZero) {
  // EXPECT_EQ treats -0.0 and 0.0 as equal, so only the sign bit shows a lost minus. The second
  // text underflows to zero and must still keep its sign.
  EXPECT_TRUE(std::signbit(parseNumber("-0").value));
  EXPECT_TRUE(std::signbit(parseNumber("-1e-999").value));
  EXPECT_FALSE(std::signbit(parseNumber("0").value));
}

// glibc's strtod is correctly rounded; the reader must give the same double for every decimal,
// including 17- to 20-digit ones whose nearest double a naive parser misses by an ulp.
TEST(ParseNumber, IsCorrectlyRounded) {
  const uint32_t seed = 20240611;
  SCOPED_TRACE(::testing::Message() << "seed " << seed);
  std::mt19937_64 random(seed);
  std::uniform_int_distribution<int> digitCount(1, 20);
  std::uniform_int_distribution<int> digit(0, 9);
  // The range runs past both ends of double: 5e-330 rounds to zero, 5e-320 is subnormal and 5e309
  // overflows.
  std::uniform_int_distribution<int> exponent(-330, 310);
  for (int k = 0; k < 20000; ++k) {
    std::string text = std::to_string(digit(random)) + ".";
    for (int d = digitCount(random); d > 0; --d) text += static_cast<char>('0' + digit(random));
    text += "e" + std::to_string(exponent(random));
    const double expected = std::strtod(text.c_str(), nullptr);
    // Overflowing decimals such as 2e308 have no finite double to compare; the table above covers
    // their status.
    if (!std::isfinite(expected)) continue;
    const ParsedNumber parsed = parseNumber(text);
    ASSERT_EQ(parsed.status, Status::Ok) << text;
    ASSERT_EQ(std::bit_cast<uint64_t>(parsed.value), std::bit_cast<uint64_t>(expected)) << text;
  }
}

TEST(ShortestText, ReadsBackToTheSameDouble) {
  const uint32_t seed = 7;
  SCOPED_TRACE(::testing::Message() << "seed " << seed);
  std::mt19937_64 random(seed);
  for (int k = 0; k < 20000; ++k) {
    // Random bits, unlike a uniform real range, spread the values over all exponents and both
    // signs. Patterns with all exponent bits set are infinities or NaNs, about 1 in 2048, and are
    // skipped.
    const double value = std::bit_cast<double>(random());
    if (!std::isfinite(value)) continue;
    const std::string text = shortestText(value);
    const ParsedNumber parsed = parseNumber(text);
    ASSERT_EQ(parsed.status, Status::Ok) << text;
    ASSERT_EQ(std::bit_cast<uint64_t>(parsed.value), std::bit_cast<uint64_t>(value)) << text;
  }
}

TEST(ShortestText, IsTheShortestForm) {
  EXPECT_EQ(shortestText(0.1), "0.1");
  // The sum lies one step above the double nearest 0.3, so "0.3" would read back as a different
  // value and all 17 digits are needed.
  EXPECT_EQ(shortestText(0.1 + 0.2), "0.30000000000000004");
  EXPECT_EQ(shortestText(-0.0), "-0");
  EXPECT_EQ(shortestText(3.0), "3");
  EXPECT_EQ(shortestText(1e300), "1e+300");
}

}  // namespace
}  // namespace veskel::cli
