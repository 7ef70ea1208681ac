// The built `veskel` command, run as a user runs it, on small files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <regex>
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

// A 5 x 3 sheet of quads: vertex k (1-based) at x = (k - 1) % 5, y = (k - 1) / 5 and
// z = 0.1 y, except vertex 7, at (1, 1), which lies deep at z = -3.
std::string sheetObj() {
  std::string text = "# sheet\n";
  for (int k = 0; k < 15; ++k) {
    const int x = k % 5;
    const int y = k / 5;
    // shortestText gives the heights 0.1 and 0.2 in digits that read back to the same doubles.
    // Index 6 counts from 0 and is vertex 7.
    text += "v " + std::to_string(x) + " " + std::to_string(y) + " " +
            (k == 6 ? std::string("-3") : shortestText(0.1 * y)) + "\n";
  }
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 4; ++x) {
      // The 1-based index of the quad's first corner: for x = 1, y = 1 it is 7 and the face reads
      // "7 8 13 12".
      const int a = y * 5 + x + 1;
      text += "f " + std::to_string(a) + " " + std::to_string(a + 1) + " " + std::to_string(a + 6) +
              " " + std::to_string(a + 5) + "\n";
    }
  }
  return text;
}

// A horizontal plane at z = 1 over x from -1 to 1.5: it lies above the sheet's columns x = 0
// and 1 (vertices 1, 2, 6, 7, 11, 12) only.
constexpr char kPlane[] = "v -1 -1 1\nv 1.5 -1 1\nv 1.5 3 1\nv -1 3 1\nf 1 2 3 4\n";
// The indices count from 1 as in an OBJ file, so lookups in a vector of positions take k - 1.
const std::vector<int> kCovered = {1, 2, 6, 7, 11, 12};

// Gives each test a fresh directory with the sheet and the plane, runs the command there, and
// reads the result back as positions so that tests can compare coordinates instead of text.
class VeskelCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    sheet = dir.write("sheet.obj", sheetObj());
    plane = dir.write("plane.obj", kPlane);
    out = dir.file("out.obj");
  }

  static Outcome veskel(const std::vector<std::string>& args) {
    return testing::runCommand(VESKEL_CLI_PATH, args);
  }

  // The sheet fitted to the plane with `settings`; the positions written.
  std::vector<Position> fit(const std::vector<std::string>& settings) const {
    // Each call writes to the same output file and reads it back before returning, so several fits
    // can follow each other in one test.
    std::vector<std::string> args = {"--fg", sheet, "--bg", plane, "-o", out, "--quiet"};
    args.insert(args.end(), settings.begin(), settings.end());
    const Outcome outcome = veskel(args);
    // A failed run is recorded but does not end the test, since ASSERT cannot be used in a
    // function that returns a value. The caller gets an empty vector when the output cannot be
    // read.
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    std::string error;
    const auto mesh = readObj(out, error);
    EXPECT_TRUE(mesh) << error;
    return mesh ? std::vector<Position>(mesh->positions.begin(), mesh->positions.end())
                : std::vector<Position>{};
  }

  // Read from the file rather than computed, so the expected heights are the very doubles the
  // command starts from. Call it while the sheet is still unchanged: after an --in-place run it
  // would give the fitted positions.
  std::vector<Position> sheetPositions() const {
    std::string error;
    const auto mesh = readObj(sheet, error);
    return {mesh->positions.begin(), mesh->positions.end()};
  }

  TempDir dir;
  std::string sheet;
  std::string plane;
  std::string out;
};

TEST_F(VeskelCommand, FitsTheSheetAndReportsTheSummary) {
  const Outcome outcome = veskel({"--fg", sheet, "--bg", plane, "-o", out, "--json"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  // A pattern, because the time differs from run to run: three decimals on stderr, six in the
  // JSON. The largest move is 4, from vertex 7 rising from -3 to 1; the other covered points move
  // 0.8 to 1.
  EXPECT_TRUE(std::regex_match(
      outcome.err, std::regex("veskel: warning: 9 of the 15 selected points did not move; "
                              "--missed FILE lists them\n"
                              "veskel: 15 selected, 6 moved, largest move 4, [0-9]+\\.[0-9]{3} "
                              "s; wrote " +
                              out + "\n")))
      << outcome.err;
  EXPECT_TRUE(std::regex_match(
      outcome.out, std::regex("\\{\"selected\":15,\"moved\":6,\"largestMove\":4,\"seconds\":[0-9]+"
                              "\\.[0-9]{6},\"output\":\"" +
                              out +
                              "\",\"warnings\":\\[\"9 of the 15 selected points did not move; "
                              "--missed FILE lists them\"\\]\\}\n")))
      << outcome.out;
  std::string error;
  const auto fitted = readObj(out, error);
  ASSERT_TRUE(fitted) << error;
  std::vector<Position> expected = sheetPositions();
  // All six covered points end on the plane at z = 1 whatever height they started from; the rest,
  // and x and y throughout, stay as read.
  for (const int k : kCovered) expected[k - 1][2] = 1.0;
  EXPECT_EQ(std::vector<Position>(fitted->positions.begin(), fitted->positions.end()), expected);
}

TEST_F(VeskelCommand, QuietPrintsNothing) {
  // Nine of the 15 points do not move here, so both a warning and the summary would be due without
  // -q.
  const Outcome outcome = veskel({"--fg", sheet, "--bg", plane, "-o", out, "-q"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.out, "");
}

// Every failure: its exit status, its one line (after the plug-in's own message, if any) and
// no output file.
TEST_F(VeskelCommand, EachFailureHasItsStatusAndMessageAndWritesNothing) {
  const std::string bad = dir.write("bad.obj", "v 0 0 0\nv 1 x 0\n");
  const std::string noFaces = dir.write("points.obj", "v 0 0 0\nv 1 0 0\n");
  // Too short for the header of a shared library, which is what the loader's "file too short"
  // reports.
  const std::string text = dir.write("text.p", "not a module\n");
  const std::string missing = dir.file("missing.obj");
  const std::string usage = " (see veskel --help)\n";
  // The exit status groups the failures: 1 for a wrong command line or input file, 2 for a plug-in
  // module that cannot be loaded or started, 3 for a run in which the plug-in finds no polygons to
  // work with.
  const struct {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {"no --fg", {"-o", out}, 1, "veskel: --fg is required" + usage},
      {"no -o", {"--fg", sheet}, 1, "veskel: -o,--output is required" + usage},
      {"unknown option",
       {"--fg", sheet, "-o", out, "--bogus"},
       1,
       "veskel: unknown option --bogus" + usage},
      {"trailing character",
       {"--fg", sheet, "-o", out, "--thickness", "0.5m"},
       1,
       "veskel: --thickness: \"0.5m\" is not a finite number" + usage},
      {"nan",
       {"--fg", sheet, "-o", out, "--magnet", "nan"},
       1,
       "veskel: --magnet: \"nan\" is not a finite number" + usage},
      {"infinity",
       {"--fg", sheet, "-o", out, "--fall-off=-inf"},
       1,
       "veskel: --fall-off: \"-inf\" is not a finite number" + usage},
      {"centre of two numbers",
       {"--fg", sheet, "-o", out, "--center", "1,2"},
       1,
       "veskel: --center: \"1,2\" is not three numbers X,Y,Z" + usage},
      {"centre not finite",
       {"--fg", sheet, "-o", out, "--center", "1,1e999,2"},
       1,
       "veskel: --center: \"1e999\" is not a finite number" + usage},
      {"unknown mode",
       {"--fg", sheet, "-o", out, "--mode", "sphere"},
       1,
       "veskel: --mode: \"sphere\" is not one of flat|pipe|ball|fit" + usage},
      {"unknown direction",
       {"--fg", sheet, "-o", out, "--direction", "up"},
       1,
       "veskel: --direction: \"up\" is not one of +|-" + usage},
      {"quiet and progress",
       {"--fg", sheet, "-o", out, "-q", "--progress"},
       1,
       "veskel: --quiet excludes --progress" + usage},
      {"output is the input",
       {"--fg", sheet, "--bg", plane, "-o", sheet},
       1,
       "veskel: -o: \"" + sheet + "\" is the --fg file; give --in-place to overwrite it" + usage},
      {"output is a background",
       {"--fg", sheet, "--bg", plane, "-o", plane, "--in-place"},
       1,
       "veskel: -o: \"" + plane + "\" is a --bg file" + usage},
      {"bad foreground line",
       {"--fg", bad, "--bg", plane, "-o", out},
       1,
       "veskel: " + bad + ":2: malformed number \"x\"\n"},
      {"unreadable background",
       {"--fg", sheet, "--bg", missing, "-o", out},
       1,
       "veskel: " + missing + ": cannot read: No such file or directory\n"},
      {"selection out of range",
       {"--fg", sheet, "--bg", plane, "-o", out, "--select", "2,16"},
       1,
       "veskel: --select: vertex 16 is out of range (the --fg file has 15 vertices)\n"},
      {"bad selection",
       {"--fg", sheet, "--bg", plane, "-o", out, "--select", "3-"},
       1,
       "veskel: --select: \"3-\" is not a vertex index or a range A-B (with A <= B)\n"},
      {"missing module",
       {"--fg", sheet, "--bg", plane, "-o", out, "--plugin", missing},
       2,
       "veskel: " + missing + ": no such file\n"},
      {"not a module",
       {"--fg", sheet, "--bg", plane, "-o", out, "--plugin", text},
       2,
       "veskel: " + text + ": not a loadable module: file too short\n"},
      {"module of another interface version",
       {"--fg", sheet, "--bg", plane, "-o", out, "--plugin", VESKEL_FIXTURE_WRONG_VERSION_PATH},
       2,
       "veskel: " VESKEL_FIXTURE_WRONG_VERSION_PATH ": interface version 3 (expected 2)\n"},
      // The relay fixture's activation, with no body installed, gives its activation count.
      {"activate gives nonzero",
       {"--fg", sheet, "--bg", plane, "-o", out, "--plugin", VESKEL_FIXTURE_RELAY_PATH},
       2,
       "veskel: " VESKEL_FIXTURE_RELAY_PATH ": activate gave 1; nothing written\n"},
      {"no background",
       {"--fg", sheet, "-o", out},
       3,
       "Surface Polygon doesn't exist in the background Layer!\nveskel: give the surface with --bg "
       "FILE; nothing written\n"},
      {"fit without foreground polygons",
       {"--fg", noFaces, "--bg", plane, "-o", out, "--mode", "fit"},
       3,
       "Surface Polygon doesn't exist in the foreground Layer!\nveskel: Fit follows the normals of "
       "the --fg file's faces, and it has none; nothing written\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = veskel(c.args);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.err, c.err);
    EXPECT_EQ(outcome.out, "");
    // Two cases name the sheet or the plane as the output instead, which is why the bytes of those
    // two are checked after the loop.
    EXPECT_FALSE(std::filesystem::exists(out));
  }
  EXPECT_EQ(readBytes(sheet), sheetObj());
  EXPECT_EQ(readBytes(plane), kPlane);
}

TEST_F(VeskelCommand, HelpListsEveryOptionWithItsDefault) {
  const Outcome outcome = veskel({"--help"});
  EXPECT_EQ(outcome.status, 0);
  // The text after "=" is the default that the help shows, such as "flat" for --mode; options
  // without one are flags or values that may be left out or must be given.
  for (const char* option : {"--fg FILE",
                             "--bg FILE",
                             "-o,--output FILE",
                             "--in-place",
                             "--select LIST|@FILE=all",
                             "--select-group NAME",
                             "--mode flat|pipe|ball|fit=flat",
                             "--axis z|y|x=z",
                             "--direction +|-=+",
                             "--thickness D=0",
                             "--not-back",
                             "--zoom-polygon D=0",
                             "--fore-ground",
                             "--center X,Y,Z|auto=0,0,0",
                             "--magnet F=0",
                             "--over-move F=0",
                             "--force-move F=0",
                             "--force-plus F=0",
                             "--fall-off F=1",
                             "--normals recompute|keep=recompute",
                             "--precision N",
                             "--plugin PATH",
                             "--quiet",
                             "--progress",
                             "--json",
                             "--missed FILE"}) {
    EXPECT_NE(outcome.out.find(option), std::string::npos) << option;
  }
}

// Comments, groups, materials, vt/vn, CRLF endings, colours, a trailing comment and a last line
// without a newline all come out as they went in; only the moved points' x y z change.
TEST_F(VeskelCommand, KeepsEveryOtherByteOfTheFile) {
  // The plane reaches x = 1.5, so the first and third vertices move and the second, at x = 5,
  // stays. The extra numbers after z, the uneven spacing and the face with negative indices, which
  // count back from the latest vertex, test that lines are patched and not written anew.
  const std::string input =
      "# made by hand\r\n"
      "mtllib a.mtl\r\n"
      "o Patch\r\n"
      "v 0 0 0.0 0.9 0.1 0.1\r\n"
      "v  5.0\t0\t0 # outside the plane\r\n"
      "v 1 1 0.00 1\r\n"
      "vt 0 0\r\n"
      "vn 0 0 1\r\n"
      "g patch\r\n"
      "usemtl red\r\n"
      "s off\r\n"
      "f 1/1/1 2/1/1 3/1/1\r\n"
      "l 1 2\r\n"
      "f -3//1 -1//1 -2//1";
  // Differs from the input in two places: "0.0" and "0.00" both become "1".
  const std::string expected =
      "# made by hand\r\n"
      "mtllib a.mtl\r\n"
      "o Patch\r\n"
      "v 0 0 1 0.9 0.1 0.1\r\n"
      "v  5.0\t0\t0 # outside the plane\r\n"
      "v 1 1 1 1\r\n"
      "vt 0 0\r\n"
      "vn 0 0 1\r\n"
      "g patch\r\n"
      "usemtl red\r\n"
      "s off\r\n"
      "f 1/1/1 2/1/1 3/1/1\r\n"
      "l 1 2\r\n"
      "f -3//1 -1//1 -2//1";
  const std::string patch = dir.write("patch.obj", input);
  const Outcome outcome = veskel({"--fg", patch, "--bg", plane, "-o", out, "-q"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(readBytes(out), expected);
}

TEST_F(VeskelCommand, MovesOnlyTheSelectedVertices) {
  // The range 2-7 already holds 3, so naming it again changes nothing. Of 2 to 7 only 2, 6 and 7
  // lie under the plane, and a selection with no covered point still ends with status 0.
  const struct {
    const char* list;
    std::vector<int> moved;  // 1-based
  } cases[] = {
      {.list = "all", .moved = kCovered},
      {.list = "1", .moved = {1}},
      {.list = "1,11-12", .moved = {1, 11, 12}},
      {.list = "2-7,3", .moved = {2, 6, 7}},
      {.list = "3-5", .moved = {}},
  };
  const std::vector<Position> before = sheetPositions();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    // Each run starts from the unchanged sheet, so each case starts again from the original
    // positions.
    std::vector<Position> expected = before;
    for (const int k : c.moved) expected[k - 1][2] = 1.0;
    EXPECT_EQ(fit({"--select", c.list}), expected);
  }
}

// Each settings flag reaches the plug-in's panel: the result differs from the same run without
// it.
TEST_F(VeskelCommand, EachSettingChangesTheResult) {
  // Some flags act only beside another: --not-back needs a thickness, --fall-off a force and
  // --fore-ground a zoom distance. Their baseline in `without` holds that other flag, so the
  // difference comes from the flag being tested and not from its companion.
  const struct {
    const char* name;
    std::vector<std::string> with;
    std::vector<std::string> without;
  } cases[] = {
      {"--mode pipe", {"--mode", "pipe"}, {}},
      {"--mode ball", {"--mode", "ball"}, {}},
      {"--mode fit", {"--mode", "fit"}, {}},
      {"--axis y", {"--axis", "y"}, {}},
      {"--axis x", {"--axis", "x"}, {}},
      {"--direction -", {"--direction", "-"}, {}},
      {"--thickness", {"--thickness", "0.25"}, {}},
      {"--not-back", {"--thickness", "2", "--not-back"}, {"--thickness", "2"}},
      {"--zoom-polygon", {"--zoom-polygon", "1"}, {}},
      {"--fore-ground", {"--zoom-polygon", "0.5", "--fore-ground"}, {"--zoom-polygon", "0.5"}},
      {"--center", {"--mode", "ball", "--center", "0.5,1,5"}, {"--mode", "ball"}},
      {"--magnet",
       {"--mode", "fit", "--direction", "-", "--magnet", "1"},
       {"--mode", "fit", "--direction", "-"}},
      {"--over-move", {"--over-move", "0.5"}, {}},
      {"--force-move", {"--force-move", "0.5"}, {}},
      {"--force-plus", {"--force-plus", "0.5"}, {}},
      {"--fall-off", {"--force-plus", "0.5", "--fall-off", "0.25"}, {"--force-plus", "0.5"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both runs write to the same file, but each is read back before the other starts, so the
    // order in which the arguments are evaluated does not matter.
    EXPECT_NE(fit(c.with), fit(c.without));
  }
}

TEST_F(VeskelCommand, SettingsGiveTheirDocumentedPositions) {
  std::vector<Position> thinner = sheetPositions();
  // The thickness keeps the points 0.25 short of the plane: 1 - 0.25 = 0.75.
  for (const int k : kCovered) thinner[k - 1][2] = 0.75;
  EXPECT_EQ(fit({"--thickness", "0.25"}), thinner);

  // ForeGround: every point 0.5 up, no surface needed; the deep vertex is not put back.
  std::vector<Position> lifted = sheetPositions();
  for (Position& position : lifted) position[2] = position[2] + 0.5;
  EXPECT_EQ(fit({"--zoom-polygon", "0.5", "--fore-ground"}), lifted);

  // OverMove: the deep vertex moved 4 against its moved neighbours' 0.9 to 1, so it goes back.
  std::vector<Position> limited = sheetPositions();
  for (const int k : kCovered) limited[k - 1][2] = k == 7 ? -3.0 : 1.0;
  EXPECT_EQ(fit({"--over-move", "0.5"}), limited);
}

// The written text of a fitted coordinate reads back to the very double the plug-in computed:
// with ForeGround in Flat Z, z + 0.1 for every point.
TEST_F(VeskelCommand, WrittenCoordinatesReadBackExactly) {
  std::string text;
  std::vector<double> heights;
  for (int k = 0; k < 200; ++k) {
    // The exponent goes from -20 to 19 and starts over every 40 points, so the heights are of both
    // signs and range from about a millionth to some hundred thousand, with digits that no short
    // decimal gives exactly.
    heights.push_back(std::ldexp(std::sin(k + 1.0), (k % 40) - 20));
    text += "v " + std::to_string(k) + " 0 " + shortestText(heights.back()) + "\n";
  }
  text += "f 1 2 3\n";
  const std::string points = dir.write("points.obj", text);
  const Outcome outcome =
      veskel({"--fg", points, "-o", out, "--zoom-polygon", "0.1", "--fore-ground", "-q"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  std::string error;
  const auto fitted = readObj(out, error);
  ASSERT_TRUE(fitted) << error;
  for (std::size_t k = 0; k < heights.size(); ++k) {
    // Compared with ==, not within a tolerance: one rounded digit in the written text would fail.
    // The right side does the same addition in double as the expected move.
    ASSERT_EQ(fitted->positions[k][2], heights[k] + 0.1) << "vertex " << k + 1;
  }
}

TEST_F(VeskelCommand, OverwritesTheForegroundOnlyWithInPlace) {
  // No -o is given: with --in-place the --fg file is itself the output.
  const Outcome outcome = veskel({"--fg", sheet, "--bg", plane, "--in-place", "-q"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  std::string error;
  const auto fitted = readObj(sheet, error);
  ASSERT_TRUE(fitted) << error;
  EXPECT_EQ(fitted->positions[0][2], 1.0);
  // Neither an out.obj nor a temporary file is left beside the two inputs.
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"plane.obj", "sheet.obj"}));
}

// Ctrl-C, SIGTERM, SIGHUP, SIGPIPE: the host's stop flag is set, the plug-in's next monitor
// step answers stop, nothing moves and nothing is written, no temporary file is left. The
// background file is a pipe, so the signal comes while the command is surely running: after it
// opened the pipe, before it can read to the end.
TEST_F(VeskelCommand, StopSignalsStopTheRunAndWriteNothing) {
  // SIGINT ends like a run that was stopped, with 3. The others give 128 plus the signal's number,
  // as a shell reports a process killed by a signal: 143 for SIGTERM, 129 for SIGHUP, 141 for
  // SIGPIPE.
  const struct {
    int signal;
    int status;
    const char* err;
  } cases[] = {
      {SIGINT, 3, "veskel: stopped; nothing written\n"},
      {SIGTERM, 128 + SIGTERM, "veskel: stopped by SIGTERM; nothing written\n"},
      {SIGHUP, 128 + SIGHUP, "veskel: stopped by SIGHUP; nothing written\n"},
      {SIGPIPE, 128 + SIGPIPE, "veskel: stopped by SIGPIPE; nothing written\n"},
  };
  const std::string surface = dir.file("surface.obj");
  ASSERT_EQ(::mkfifo(surface.c_str(), 0600), 0);
  // Taken after the pipe is made, so that the pipe counts among the names expected at the end of
  // each round.
  const std::vector<std::string> names = dir.names();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signal);
    testing::Command run(VESKEL_CLI_PATH, {"--fg", sheet, "--bg", surface, "-o", out});
    int pipe = -1;
    // Opening the writing end succeeds only once the command has opened the reading end.
    while ((pipe = ::open(surface.c_str(), O_WRONLY | O_NONBLOCK)) < 0) {
      // ENXIO is what a non-blocking open for writing gives while no process reads the pipe;
      // another error would not go away by waiting.
      ASSERT_EQ(errno, ENXIO);
      // If the command ended early, no reader would ever come and the loop would never end.
      ASSERT_FALSE(run.exited()) << "the command ended before it read the background";
      ::usleep(1000);
    }
    // Sent before any byte is in the pipe. While the test holds the writing end open, the command
    // cannot see the end of the file, so it cannot have finished reading the background.
    run.signal(c.signal);
    // Clears O_NONBLOCK, which was needed just for the open, so that the write below waits for
    // room instead of failing.
    ASSERT_EQ(::fcntl(pipe, F_SETFL, 0), 0);
    // One less than the array's size, to leave out the terminating zero. Closing the pipe
    // afterwards gives the command the end of its background file, without which it would wait for
    // more.
    ASSERT_EQ(::write(pipe, kPlane, sizeof kPlane - 1), static_cast<ssize_t>(sizeof kPlane - 1));
    ::close(pipe);
    const Outcome outcome = run.finish();
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.err, c.err);
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_EQ(dir.names(), names);
  }
}

// -o - writes the mesh to stdout and nothing else.
TEST_F(VeskelCommand, DashWritesTheMeshToStdout) {
  const Outcome outcome = veskel({"--fg", sheet, "--bg", plane, "-o", "-", "-q"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  std::string error;
  const auto fitted = parseObj("stdout", outcome.out, error);
  ASSERT_TRUE(fitted) << error;
  // This reference run writes out.obj, which is why that name appears in the list below although
  // the run under test wrote to stdout.
  EXPECT_EQ(std::vector<Position>(fitted->positions.begin(), fitted->positions.end()), fit({}));
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"out.obj", "plane.obj", "sheet.obj"}));
}

// OUT given as a symbolic link: the file it leads to is replaced in its own folder, the link
// stays; the refusal to overwrite the --fg file looks through the link.
TEST_F(VeskelCommand, AnOutputLinkReplacesTheFileItLeadsTo) {
  std::filesystem::create_directory(dir.file("elsewhere"));
  const std::string real = dir.write("elsewhere/real.obj", "# old\n");
  const std::string link = dir.file("link.obj");
  // A relative target is looked up from the link's own folder, not from the folder the command
  // runs in.
  std::filesystem::create_symlink("elsewhere/real.obj", link);
  const Outcome outcome = veskel({"--fg", sheet, "--bg", plane, "-o", link, "-q"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  // Replacing the file at the path as given would have put a plain file where the link was.
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  std::string error;
  const auto written = readObj(real, error);
  ASSERT_TRUE(written) << error;
  // Must come before the --in-place run below, which changes the sheet that fit() starts from.
  EXPECT_EQ(std::vector<Position>(written->positions.begin(), written->positions.end()), fit({}));
  // A temporary file left next to the real file would show here.
  EXPECT_EQ(testing::TempDir::namesIn(dir.file("elsewhere")), std::vector<std::string>{"real.obj"});

  // --in-place through a link to the --fg file updates that file.
  const std::string fgLink = dir.file("fg-link.obj");
  std::filesystem::create_symlink(sheet, fgLink);
  const Outcome refused = veskel({"--fg", sheet, "--bg", plane, "-o", fgLink, "-q"});
  // The path differs from the one given to --fg, so comparing the two names alone would let this
  // through.
  EXPECT_EQ(refused.status, 1) << "a link to the --fg file is the --fg file";
  const Outcome inPlace = veskel({"--fg", fgLink, "--bg", plane, "--in-place", "-q"});
  ASSERT_EQ(inPlace.status, 0) << inPlace.err;
  EXPECT_TRUE(std::filesystem::is_symlink(fgLink));
  // The sheet was unchanged until the --in-place run, so that run had the same input as the first
  // and must give the same positions.
  EXPECT_EQ(readObj(sheet, error)->positions, written->positions);
}

// A file that starts with a UTF-8 byte order mark: --select 1 is its first v line, and the
// output keeps the mark.
TEST_F(VeskelCommand, AByteOrderMarkShiftsNoVertex) {
  const std::string bom = "\xEF\xBB\xBF";
  // sizeof counts the terminating zero, so it gives 8, the length of "# sheet" with its newline.
  // Cutting that off puts a v line right behind the mark; a reader that took the mark as part of
  // the line would miss vertex 1 and number the rest one too low.
  const std::string marked = dir.write("marked.obj", bom + sheetObj().substr(sizeof "# sheet"));
  const Outcome outcome = veskel({"--fg", marked, "--bg", plane, "-o", out, "-q", "--select", "1"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const std::string written = testing::readBytes(out);
  EXPECT_TRUE(written.starts_with(bom + "v ")) << written.substr(0, 20);
  std::string error;
  const auto fitted = readObj(out, error);
  ASSERT_TRUE(fitted) << error;
  const std::vector<Position> before = sheetPositions();
  EXPECT_NE(fitted->positions[0], before[0]);
  // Every point but the first must be as it was, among them vertex 2, which the plane covers too
  // and which would move if the numbering had slipped.
  EXPECT_EQ(std::vector<Position>(fitted->positions.begin() + 1, fitted->positions.end()),
            std::vector<Position>(before.begin() + 1, before.end()));
}

}  // namespace
}  // namespace veskel::cli

namespace veskel::cli {
namespace {

// The examples are read from the source tree; the tests write their results to a temporary
// directory and leave the tree as it is.
std::string examplePath(const std::string& name) {
  return std::string(VESKEL_SOURCE_DIR) + "/examples/" + name;
}

// The committed examples run as the README shows: Flat lifts each sheet point straight up onto
// the surface; Ball puts every box point on the faceted unit sphere (inside it by at most the
// facets' sag).
TEST(VeskelExamples, FitTheSheetAndShrinkTheShell) {
  const testing::TempDir dir;
  std::string error;
  const auto sheet = readObj(examplePath("sheet.obj"), error);
  ASSERT_TRUE(sheet) << error;
  const testing::Outcome flat = testing::runCommand(
      VESKEL_CLI_PATH, {"--fg", examplePath("sheet.obj"), "--bg", examplePath("surface.obj"), "-o",
                        dir.file("flat.obj")});
  ASSERT_EQ(flat.status, 0) << flat.err;
  // The summary is the first thing on stderr: with all 121 points moved there is no warning ahead
  // of it.
  EXPECT_TRUE(flat.err.starts_with("veskel: 121 selected, 121 moved, ")) << flat.err;
  const auto lifted = readObj(dir.file("flat.obj"), error);
  ASSERT_TRUE(lifted) << error;
  // Points are compared by index, which relies on the output keeping the order of the input's v
  // lines.
  for (std::size_t k = 0; k < sheet->positions.size(); ++k) {
    // Exact equality, since Flat along z changes neither x nor y and their text is not written
    // anew.
    EXPECT_EQ(lifted->positions[k][0], sheet->positions[k][0]);
    EXPECT_EQ(lifted->positions[k][1], sheet->positions[k][1]);
    EXPECT_GT(lifted->positions[k][2], 0.3);
  }

  // No --center is given, so the default 0,0,0 applies, and the radius below is measured from that
  // same point.
  const testing::Outcome ball = testing::runCommand(
      VESKEL_CLI_PATH, {"--fg", examplePath("shell.obj"), "--bg", examplePath("sphere.obj"), "-o",
                        dir.file("ball.obj"), "--mode", "ball"});
  ASSERT_EQ(ball.status, 0) << ball.err;
  EXPECT_TRUE(ball.err.starts_with("veskel: 98 selected, 98 moved, ")) << ball.err;
  const auto shrunk = readObj(dir.file("ball.obj"), error);
  ASSERT_TRUE(shrunk) << error;
  for (const Position& p : shrunk->positions) {
    const double radius = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    // The facets are flat and have their corners on the unit sphere, so a point on one lies at
    // radius 1 or a little less. The lower bound allows for the sag in the middle of a facet, the
    // upper one for rounding alone.
    EXPECT_GT(radius, 0.98);
    EXPECT_LT(radius, 1.000001);
  }
}

}  // namespace
}  // namespace veskel::cli
