/*
 * Checks parseJson on three points: numbers are read to the exact double, each value remembers its
 * place in the source text, and bad text yields one message that starts with a line number. The
 * places matter to code that edits a file by replacing stretches of it, and jsonString is checked
 * as the way back from a string to JSON text.
 */
#include "json_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace veskel::cli {
namespace {

// Every number is the double nearest its text, as a glTF matrix entry or bound must be: a
// value one step from another reads as that step, subnormals and negative zero included.
TEST(ParseJson, ReadsEveryNumberExactly) {
  // Too small a number is not an error: 1e-400 reads as 0, whereas 1e999 is refused in the table
  // of bad text below.
  const struct {
    const char* text;
    double value;
  } cases[] = {{"0.1", 0.1},
               {"0.30000000000000004", 0.1 + 0.2},
               {"-0", -0.0},
               {"1.7976931348623157e308", std::numeric_limits<double>::max()},
               {"4.9406564584124654e-324", std::numeric_limits<double>::denorm_min()},
               {"1e-400", 0.0},
               {"0.9238795325112867", 0.9238795325112867},
               {"2.0000000000000004", std::nextafter(2.0, 3.0)},
               {"123456789012345678901234567890", 1.2345678901234568e29}};
  for (const auto& c : cases) {
    std::string error;
    const auto value = parseJson(std::string("[") + c.text + "]", error);
    ASSERT_TRUE(value) << c.text << ": " << error;
    ASSERT_EQ(value->items.size(), 1u);
    EXPECT_EQ(value->items[0].number, c.value) << c.text;
    // Needed beside the comparison above, because -0.0 == 0.0 holds and a lost sign would pass
    // unseen.
    EXPECT_EQ(std::signbit(value->items[0].number), std::signbit(c.value)) << c.text;
  }
}

TEST(ParseJson, KeepsWhereEachValueStands) {
  const std::string text = "{\"a\": [1, {\"b\": \"x\\u00e9\\ud83d\\ude00\"}], \"c\" : true }";
  std::string error;
  const auto value = parseJson(text, error);
  ASSERT_TRUE(value) << error;
  const JsonValue* a = value->find("a");
  ASSERT_NE(a, nullptr);
  // begin and end are offsets into the raw text, with end one past the last character, so the
  // escapes appear here as written.
  EXPECT_EQ(text.substr(a->begin, a->end - a->begin), "[1, {\"b\": \"x\\u00e9\\ud83d\\ude00\"}]");
  const JsonValue* b = a->items[1].find("b");
  ASSERT_NE(b, nullptr);
  // The decoded string is UTF-8. The surrogate pair d83d de00 joins to U+1F600, which takes the
  // four bytes F0 9F 98 80.
  EXPECT_EQ(b->string, "x\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(text.substr(b->begin, b->end - b->begin), "\"x\\u00e9\\ud83d\\ude00\"");
  EXPECT_TRUE(value->find("c")->boolean);
  EXPECT_EQ(value->find("d"), nullptr);
  EXPECT_EQ(jsonString("a\"b\\c\n"), "\"a\\\"b\\\\c\\u000a\"");
}

TEST(ParseJson, BadTextIsOneLineWithItsLine) {
  // The line is that of the offending character, counted from 1. In "[01]" the number ends after
  // the 0, so the complaint is about the 1 where a comma or bracket should be.
  const struct {
    const char* text;
    const char* message;
  } cases[] = {{"[1,]", "1: unexpected character where a value should be"},
               {"[01]", "1: expected ',' or ']' in an array"},
               {"{\n\"a\" 1}", "2: expected ':' after a member name"},
               {"[1e999]", "1: number too large for a double"},
               {"[-]", "1: malformed number"},
               {"[\"\\x\"]", "1: unknown escape in a string"},
               {"[\"\\ud83d\"]", "1: a lone surrogate in a \\u escape"},
               {"[\"a\nb\"]", "1: a control character inside a string"},
               {"[tru]", "1: unexpected word where a value should be"},
               {"{} {}", "1: text after the JSON value"},
               {"", "1: the text ends where a value should be"}};
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(parseJson(c.text, error)) << c.text;
    EXPECT_EQ(error, c.message) << c.text;
  }
  // The brackets are never closed, so this message also shows that the depth limit stops the
  // parser before it reaches the end of the text.
  std::string deep(300, '[');
  std::string error;
  EXPECT_FALSE(parseJson(deep, error));
  EXPECT_EQ(error, "1: nested too deep");
}

}  // namespace
}  // namespace veskel::cli
