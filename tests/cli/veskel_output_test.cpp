// What the built `veskel` command writes besides the moved points: fresh normals and the
// number of digits.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "cli/run_command.h"
#include "cli/temp_dir.h"
#include "number_text.h"
#include "obj_reader.h"

namespace veskel::cli {
namespace {

using testing::Outcome;
using testing::readBytes;
using testing::TempDir;

// A plane at z = 1 over x from -1 to 1.5: the points at x = 0 and 1 below it move up onto it.
constexpr char kPlane[] = "v -1 -1 1\nv 1.5 -1 1\nv 1.5 3 1\nv -1 3 1\nf 1 2 3 4\n";

// Two rows of four points at z = 0, x = 0 to 3; points 1, 2, 5, 6 move to z = 1. Face A (1 2
// 6 5) has its own normal 1, flat; faces B (2 3 7 6, which becomes a ramp) and C (3 4 8 7, no
// moved point) share normal 2, C at points 3 and 7 only, and C alone names normal 5 (at points
// 4 and 8); face D (3 4 8, no moved point) has its own normal 3; normal 4 is named by no face;
// face E (1 2 6) names none; face F (1 2 1) has no area and alone names normal 6.
constexpr char kStrip[] =
    "v 0 0 0\nv 1 0 0\nv 2 0 0\nv 3 0 0\n"
    "v 0 1 0\nv 1 1 0\nv 2 1 0\nv 3 1 0\n"
    "vn 0 0 1.0\n"
    "vn 0 0 1\n"
    "vn 0.0 0 1 # own\n"
    "vn 1 0 0\n"
    "vn 0 0 1.00\n"
    "vn 0 1 0\n"
    "s 1\n"
    "f 1//1 2//1 6//1 5//1\n"
    "f 2//2 3//2 7//2 6//2\n"
    "f 3//2 4//5 8//5 7//2\n"
    "f 3//3 4//3 8//3\n"
    "f 1 2 6\n"
    "f 1//6 2//6 1//6\n";

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

class VeskelOutput : public ::testing::Test {
 protected:
  Outcome veskel(std::vector<std::string> args) const {
    const std::vector<std::string> files = {"--fg", strip, "--bg", plane, "-o", out};
    args.insert(args.begin(), files.begin(), files.end());
    return testing::runCommand(VESKEL_CLI_PATH, args);
  }

  TempDir dir;
  std::string strip = dir.write("strip.obj", kStrip);
  std::string plane = dir.write("plane.obj", kPlane);
  std::string out = dir.file("out.obj");
};

// The face normals of the ramp B, (2, 0, 2) (twice its area sqrt 2 times (1, 0, 1) / sqrt 2),
// and of a flat unit square, (0, 0, 2), summed and divided by their length as written.
const std::string kRamp = shortestText(2 / std::hypot(2.0, 0.0, 2.0));
const std::string kRampAndFlat[2] = {shortestText(2 / std::hypot(2.0, 0.0, 4.0)),
                                     shortestText(4 / std::hypot(2.0, 0.0, 4.0))};

// Normal 2 is named at points 2 and 6 by the ramp alone and at points 3 and 7 by the ramp and
// the flat C: the line takes the first, the second gets a line of its own after it, and the
// faces' indices of the normals below follow.
TEST_F(VeskelOutput, RecomputesTheNormalsOfFacesWithMovedPoints) {
  const Outcome outcome = veskel({"--json"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_TRUE(outcome.out.starts_with("{\"selected\":8,\"moved\":4,")) << outcome.out;
  EXPECT_EQ(readBytes(out),
            "v 0 0 1\nv 1 0 1\nv 2 0 0\nv 3 0 0\n"
            "v 0 1 1\nv 1 1 1\nv 2 1 0\nv 3 1 0\n"
            "vn 0 0 1\n"  // the flat face's own, in the shortest text
            "vn " +
                kRamp + " 0 " + kRamp +
                "\n"
                "vn " +
                kRampAndFlat[0] + " 0 " + kRampAndFlat[1] +
                "\n"
                // Without a moved point, named by no face, or only by a face without area: as read.
                "vn 0.0 0 1 # own\n"
                "vn 1 0 0\n"
                "vn 0 0 1.00\n"
                "vn 0 1 0\n"
                "s 1\n"
                "f 1//1 2//1 6//1 5//1\n"
                "f 2//2 3//3 7//3 6//2\n"
                "f 3//3 4//6 8//6 7//3\n"
                "f 3//4 4//4 8//4\n"
                "f 1 2 6\n"
                "f 1//7 2//7 1//7\n");
}

// One normal that the file wrote once for every corner of two faces, which are no longer
// coplanar: each point gets its own, on lines added after it with the line's own ending,
// after its comment; indices written relative to the face count the added lines too.
TEST_F(VeskelOutput, GivesEachPointItsOwnNormalWhereTheFileSharedOne) {
  strip = dir.write("shared.obj",
                    "v 0 0 0\r\nv 1 0 0\r\nv 1 1 0\r\nv 0 1 0\r\nv 2 0 0\r\nv 2 1 0\r\n"
                    "vn 0 0 1 # up\r\nvn 1 0 0\r\n"
                    "f 1//-2 2//-2 3//-2 4//-2\r\nf 2//1 5//1 6//1 3//1\r\n");
  const Outcome outcome = veskel({"-q"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  // Points 1 and 4 (the flat face alone), 2 and 3 (both), 5 and 6 (the ramp alone).
  EXPECT_EQ(readBytes(out),
            "v 0 0 1\r\nv 1 0 1\r\nv 1 1 1\r\nv 0 1 1\r\nv 2 0 0\r\nv 2 1 0\r\n"
            "vn 0 0 1 # up\r\n"
            "vn " +
                kRampAndFlat[0] + " 0 " + kRampAndFlat[1] +
                "\r\n"
                "vn " +
                kRamp + " 0 " + kRamp +
                "\r\n"
                "vn 1 0 0\r\n"
                "f 1//-4 2//-3 3//-3 4//-4\r\nf 2//2 5//3 6//3 3//2\r\n");
  // Read back, every corner names the normal of its point.
  std::string error;
  const auto fitted = readObj(out, error);
  ASSERT_TRUE(fitted) << error;
  const std::vector<uint32_t> named = {0, 1, 1, 0, 1, 2, 2, 1};
  EXPECT_EQ(fitted->cornerNormals, named);
}

TEST_F(VeskelOutput, KeepsEveryNormalWhenAsked) {
  const Outcome outcome = veskel({"-q", "--normals", "keep"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const std::vector<std::string> written = lines(readBytes(out));
  const std::vector<std::string> read = lines(kStrip);
  ASSERT_EQ(written.size(), read.size());
  for (std::size_t k = 8; k < read.size(); ++k) EXPECT_EQ(written[k], read[k]) << k + 1;
  const Outcome bad = veskel({"--normals", "smooth"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err,
            "veskel: --normals: \"smooth\" is not one of recompute|keep (see veskel --help)\n");
}

// A file without normals gets none.
TEST_F(VeskelOutput, AddsNoNormalsToAFileWithout) {
  strip = dir.write("bare.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 3\n");
  const Outcome outcome = veskel({"-q"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(readBytes(out), "v 0 0 1\nv 1 0 1\nv 1 1 1\nf 1 2 3\n");
}

// Every point lifted by 0.123456789 (ForeGround): the coordinates that changed and the
// recomputed normal, (-1, 0, 1) / sqrt 2, take the digits asked for; an unchanged coordinate
// keeps its exact value.
TEST_F(VeskelOutput, PrecisionRoundsTheNumbersWrittenAnew) {
  strip = dir.write("tilted.obj",
                    "v 0 0 0\nv 1 0 1\nv 0 1 0 # kept\nv 1234.5678 0 0\nvn 0 0 1\n"
                    "f 1//1 2//1 3//1\n");
  const struct {
    std::vector<std::string> digits;
    std::string text;
  } cases[] = {
      {{},
       "v 0 0 0.123456789\nv 1 0 1.123456789\nv 0 1 0.123456789 # kept\n"
       "v 1234.5678 0 0.123456789\nvn -0.7071067811865475 0 0.7071067811865475\n"},
      {{"--precision", "1"},
       "v 0 0 0.1\nv 1 0 1\nv 0 1 0.1 # kept\nv 1234.5678 0 0.1\nvn -0.7 0 0.7\n"},
      {{"--precision", "6"},
       "v 0 0 0.123457\nv 1 0 1.12346\nv 0 1 0.123457 # kept\nv 1234.5678 0 0.123457\n"
       "vn -0.707107 0 0.707107\n"},
      {{"--precision", "17"},
       "v 0 0 0.123456789\nv 1 0 1.123456789\nv 0 1 0.123456789 # kept\n"
       "v 1234.5678 0 0.123456789\nvn -0.70710678118654746 0 0.70710678118654746\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.digits.empty() ? "shortest" : c.digits[1]);
    std::vector<std::string> args = {"--zoom-polygon", "0.123456789", "--fore-ground", "--json",
                                     "-q"};
    args.insert(args.end(), c.digits.begin(), c.digits.end());
    const Outcome outcome = veskel(args);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_TRUE(outcome.out.starts_with("{\"selected\":4,\"moved\":4,")) << outcome.out;
    EXPECT_EQ(readBytes(out), c.text + "f 1//1 2//1 3//1\n");
  }
  for (const char* bad : {"0", "18", "6.5", "-3", "six"}) {
    const Outcome outcome = veskel({"--precision", bad});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "veskel: --precision: \"" + std::string(bad) +
                               "\" is not a whole number from 1 to 17 (see veskel --help)\n");
  }
}

}  // namespace
}  // namespace veskel::cli
