/*
 * Checks how a written choice of vertices becomes one flag per vertex, both from the `--select`
 * option and from the text of a list file. Both parsers take the vertex count, five throughout,
 * and return either the flags or nothing with a message in `error`. Items are numbered from 1, and
 * ranges include both ends. The two forms differ in what they tolerate: the option rejects empty
 * items and blanks but accepts "all", while a list file does the reverse.
 */
#include "selection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veskel::cli {
namespace {

TEST(ParseSelection, MarksTheListedVertices) {
  // Index 3 sets the third flag, at position 2. Items add up and may overlap: "2-4,3-3,4" names 3
  // and 4 twice and still marks just 2 to 4, and a range may start and end on the same vertex.
  const struct {
    const char* list;
    std::vector<bool> selected;
  } cases[] = {
      {.list = "all", .selected = {true, true, true, true, true}},
      {.list = "3", .selected = {false, false, true, false, false}},
      {.list = "1-2,5", .selected = {true, true, false, false, true}},
      {.list = "2-4,3-3,4", .selected = {false, true, true, true, false}},
      {.list = "1-5", .selected = {true, true, true, true, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    std::string error;
    const auto selected = parseSelection(c.list, 5, error);
    ASSERT_TRUE(selected) << error;
    EXPECT_EQ(*selected, c.selected);
  }
}

TEST(ParseSelection, RejectsBadListsNamingTheOption) {
  // An item is checked for form first and for range second. "4-2" is in range but reversed, so it
  // counts as malformed; "3-9" is well formed, and the message names its end, 9. The long run of
  // nines exceeds a 64-bit integer and is reported as malformed, not as out of range.
  const struct {
    const char* list;
    const char* error;
  } cases[] = {
      {.list = "", .error = "--select: \"\" is not a vertex index or a range A-B (with A <= B)"},
      {.list = "1,,2",
       .error = "--select: \"\" is not a vertex index or a range A-B (with A <= B)"},
      {.list = "1,", .error = "--select: \"\" is not a vertex index or a range A-B (with A <= B)"},
      {.list = "4-2",
       .error = "--select: \"4-2\" is not a vertex index or a range A-B (with A <= B)"},
      {.list = "1-2-3",
       .error = "--select: \"1-2-3\" is not a vertex index or a range A-B (with A <= B)"},
      {.list = "-1",
       .error = "--select: \"-1\" is not a vertex index or a range A-B (with A <= B)"},
      {.list = "+1",
       .error = "--select: \"+1\" is not a vertex index or a range A-B (with A <= B)"},
      {.list = " 1",
       .error = "--select: \" 1\" is not a vertex index or a range A-B (with A <= B)"},
      {.list = "1x",
       .error = "--select: \"1x\" is not a vertex index or a range A-B (with A <= B)"},
      {.list = "ALL",
       .error = "--select: \"ALL\" is not a vertex index or a range A-B (with A <= B)"},
      {.list = "0", .error = "--select: vertex 0 is out of range (the --fg file has 5 vertices)"},
      {.list = "2,6", .error = "--select: vertex 6 is out of range (the --fg file has 5 vertices)"},
      {.list = "3-9", .error = "--select: vertex 9 is out of range (the --fg file has 5 vertices)"},
      {.list = "99999999999999999999999",
       .error = "--select: \"99999999999999999999999\" is not a vertex index or a range A-B (with "
                "A <= B)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    std::string error;
    EXPECT_FALSE(parseSelection(c.list, 5, error));
    EXPECT_EQ(error, c.error);
  }
}

// A list file: items between commas, blanks and line ends, comments after '#'; errors name the
// file and the line.
TEST(ParseSelectionFile, ReadsItemsBetweenAnySeparators) {
  // An empty text selects nothing here, whereas an empty option is an error. Runs of separators
  // such as ",,\t" count as one, and '#' ends an item even with no blank before it, so "5#five"
  // still selects 5.
  const struct {
    const char* text;
    std::vector<bool> selected;
  } cases[] = {
      {.text = "", .selected = {false, false, false, false, false}},
      {.text = "# none\n", .selected = {false, false, false, false, false}},
      {.text = "1\n2\n", .selected = {true, true, false, false, false}},
      {.text = "1,\r\n 3-4,,\t5", .selected = {true, false, true, true, true}},
      {.text = "2 # two\n#4\n5#five", .selected = {false, true, false, false, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    const auto selected = parseSelectionFile(c.text, "l.txt", 5, error);
    ASSERT_TRUE(selected) << error;
    EXPECT_EQ(*selected, c.selected);
  }
  // One string serves the three failing calls, so each call must replace the earlier message, not
  // add to it.
  std::string error;
  EXPECT_FALSE(parseSelectionFile("1\n# x\n2 x\n", "l.txt", 5, error));
  EXPECT_EQ(error, "l.txt:3: \"x\" is not a vertex index or a range A-B (with A <= B)");
  EXPECT_FALSE(parseSelectionFile("1\n\n3-6\n", "l.txt", 5, error));
  EXPECT_EQ(error, "l.txt:3: vertex 6 is out of range (the --fg file has 5 vertices)");
  // The word is special to the option alone; in a file it is read as an ordinary, malformed item.
  EXPECT_FALSE(parseSelectionFile("all\n", "l.txt", 5, error));
  EXPECT_EQ(error, "l.txt:1: \"all\" is not a vertex index or a range A-B (with A <= B)");
}

}  // namespace
}  // namespace veskel::cli
