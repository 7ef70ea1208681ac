/*
 * Checks that displayText leaves printable text and valid UTF-8 as they are and writes control
 * characters and malformed bytes as \x with two hex digits, so that shown text cannot steer a
 * terminal.
 */
#include "display_text.h"

#include <gtest/gtest.h>

#include <string>

namespace veskel::cli {
namespace {

TEST(DisplayText, EscapesControlsAndBytesThatAreNoUtf8) {
  // The literal after \x9b is split because a hex escape would swallow the 2 that follows. The
  // string with a zero byte needs its length given, or it would end there.
  const struct {
    std::string bytes;
    std::string shown;
  } cases[] = {
      {"plain text, 1.5e3 # ok", "plain text, 1.5e3 # ok"},
      {"\x1b]0;title\x07", "\\x1b]0;title\\x07"},  // sets a terminal's title
      {"\x1b[2J", "\\x1b[2J"},                     // clears the screen
      {std::string("a\0b", 3), "a\\x00b"},
      {"tab\there\r\n", "tab\\x09here\\x0d\\x0a"},
      {"\x7f", "\\x7f"},
      {"\xc2\x9b"
       "2J",
       "\\xc2\\x9b2J"},  // the C1 control CSI
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"\xc3", "\\xc3"},                             // cut short
      {"\xc0\xaf", "\\xc0\\xaf"},                    // overlong
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},           // a surrogate
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},  // past U+10FFFF
      {"\xff\xfe", "\\xff\\xfe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(displayText(c.bytes), c.shown);
  }
}

}  // namespace
}  // namespace veskel::cli
