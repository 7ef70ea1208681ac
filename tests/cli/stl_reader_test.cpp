/*
 * Feeds STL bytes held in memory to parseStl and checks what comes back for good and for broken
 * input. The good cases use the shared fixture in both its forms and compare the points, the
 * facets as indices into them, and the spans of text that ASCII corners and normals occupy. The
 * broken ones form a table that one parameterised test walks, each entry pairing bytes with the
 * exact message due. Those bytes come from binaryOf, from kFacetStart with a tail added, or from a
 * short literal.
 */
#include "stl_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "cli/binary_bytes.h"
#include "cli/stl_fixture.h"

namespace veskel::cli {
namespace {

using testing::BinaryBytes;

// Both kinds give the same points, shared where corners coincide, in order of first
// appearance, and the facets as polygons of them.
TEST(ReadStl, CornersAtOnePositionAreOnePoint) {
  for (const std::string& bytes : {std::string(testing::kAsciiStl), testing::binaryStl()}) {
    std::string error;
    const auto mesh = parseStl("square.stl", bytes, error);
    ASSERT_TRUE(mesh) << error;
    const std::vector<Position> points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                          {5, 5, 5}, {6, 5, 5}, {5, 6, 5}};
    EXPECT_EQ(mesh->positions, points);
    EXPECT_EQ(mesh->faceStarts, (std::vector<std::size_t>{0, 3, 6, 9}));
    // The second facet repeats points 0 and 2, so only its last corner, (0, 1, 0), is new and
    // takes index 3.
    EXPECT_EQ(mesh->faceVertices, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3, 4, 5, 6}));
    // The loop carries no tag for the form, so the length tells it: the binary fixture has 80 + 4
    // + 3 * 50 = 234 bytes and the ASCII text has more.
    EXPECT_EQ(mesh->binary, bytes.size() != std::string(testing::kAsciiStl).size());
    EXPECT_EQ(mesh->bytes, bytes);
  }
}

TEST(ReadStl, KeepsWhereEachAsciiCornerAndNormalStands) {
  const std::string text = testing::kAsciiStl;
  std::string error;
  const auto mesh = parseStl("square.stl", text, error);
  ASSERT_TRUE(mesh) << error;
  // Spans go by facet corner, not by shared point: three facets give 9 although there are 7
  // points, and index 3 is the first corner of the second facet.
  ASSERT_EQ(mesh->cornerSpans.size(), 9u);
  ASSERT_EQ(mesh->normalSpans.size(), 3u);
  const auto spanText = [&](const CoordinateSpan& span) {
    return text.substr(span.begin, span.end - span.begin);
  };
  EXPECT_EQ(spanText(mesh->cornerSpans[3]), "-0 0 0");
  EXPECT_EQ(spanText(mesh->cornerSpans[5]), "0 1e0 0.0");
  EXPECT_EQ(spanText(mesh->normalSpans[1]), "0 0 1.0");
  EXPECT_EQ(spanText(mesh->normalSpans[2]), "nan nan nan");
}

// The count in the header and the number of facets written are separate arguments, so that they
// can disagree. The length is 84 + 50 * facets, and `corner` is the x of each facet's first
// corner.
std::string binaryOf(uint32_t count, std::size_t facets, float corner = 0.0f) {
  BinaryBytes bytes;
  bytes.text(std::string(80, 'h')).put(count);
  for (std::size_t f = 0; f < facets; ++f) {
    for (int k = 0; k < 3; ++k) bytes.put(0.0f);
    bytes.put(corner).put(0.0f).put(0.0f);
    for (int k = 0; k < 6; ++k) bytes.put(static_cast<float>(k));
    bytes.put(uint16_t{0});
  }
  return bytes.str();
}

struct BadStl {
  std::string bytes;
  std::string message;
};

class BadStlFiles : public ::testing::TestWithParam<BadStl> {};

TEST_P(BadStlFiles, GiveOneLineNamingTheFile) {
  std::string error;
  EXPECT_FALSE(parseStl("bad.stl", GetParam().bytes, error));
  EXPECT_EQ(error, GetParam().message);
}

constexpr char kFacetStart[] = "solid s\nfacet normal 0 0 1\nouter loop\n";

INSTANTIATE_TEST_SUITE_P(
    Table,
    BadStlFiles,
    ::testing::Values(
        BadStl{"v 1 2 3\n",
               "bad.stl: not an STL file: no \"solid\" line, and 8 bytes are too few for a binary "
               "STL's header and facet count"},
        BadStl{binaryOf(2, 1),
               "bad.stl: a binary STL of 2 facets takes 184 bytes, the file has 134"},
        BadStl{binaryOf(1, 1) + "x",
               "bad.stl: a binary STL of 1 facets takes 134 bytes, the file has 135"},
        BadStl{binaryOf(0, 0), "bad.stl: no facets"},
        BadStl{binaryOf(1, 1, std::numeric_limits<float>::quiet_NaN()),
               "bad.stl: facet 1: corner 1 is not finite"},
        BadStl{"solid empty\nendsolid empty\n", "bad.stl: no facets"},
        BadStl{std::string(kFacetStart) + "vertex 0 0 0\nvertex 1 0 0\nendloop\nendfacet\n"
                                          "endsolid s\n",
               "bad.stl:6: a facet needs at least 3 vertices, found 2"},
        BadStl{std::string(kFacetStart) + "vertex 0 0 0\nvertex 1 0 nan\n",
               "bad.stl:5: number is not finite: \"nan\""},
        BadStl{std::string(kFacetStart) + "vertex 0 0 0\nvertex 1 0 1,5\n",
               "bad.stl:5: malformed number \"1,5\""},
        BadStl{std::string(kFacetStart) + "vertex 0 0 0\nvertex 1 0 0\nvertex 1 1 0\n",
               "bad.stl:6: expected \"vertex\" or \"endloop\", found the end of the file"},
        BadStl{std::string(kFacetStart) + "vertex 0 0 0\nvertex 1 0 0\nvertex 1 1 0\nendloop\n"
                                          "endfacet\n",
               "bad.stl:8: the file ends before \"endsolid\""},
        BadStl{"solid s\nfacet normal 0 0 1\ninner loop\n",
               "bad.stl:3: expected \"outer\", found \"inner\""},
        BadStl{"solid s\nfacet normal 0 0\nouter loop\n", "bad.stl:3: malformed number \"outer\""},
        BadStl{std::string(kFacetStart) + "vertex 0 0 0\nvertex 1 0 0\nvertex 1 1 0\nendloop\n"
                                          "endfacet\nendsolid s\nsolid t\nfacet normal 0 0 1\n"
                                          "endsolid t\n",
               "bad.stl:12: expected \"outer\", found \"endsolid\""}));

}  // namespace
}  // namespace veskel::cli
