// What the built `veskel` command tells the user about a run besides its summary: warnings,
// the list of missed points, the centre it chose.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/run_command.h"
#include "cli/temp_dir.h"
#include "number_text.h"

namespace veskel::cli {
namespace {

using testing::Outcome;
using testing::readBytes;
using testing::TempDir;

// A 5 x 3 sheet of quads at z = 0, vertex k (1-based) at x = (k - 1) % 5, y = (k - 1) / 5.
std::string sheetObj(int columns = 5) {
  std::string text;
  for (int k = 0; k < 3 * columns; ++k) {
    text += "v " + std::to_string(k % columns) + " " + std::to_string(k / columns) + " 0\n";
  }
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x + 1 < columns; ++x) {
      // The 1-based index of the quad's corner with the lowest x and y. For x = 1, y = 1 in five
      // columns it is 7 and the face is "7 8 13 12", which turns counter-clockwise seen from +z,
      // so the normals point up.
      const int a = y * columns + x + 1;
      text += "f " + std::to_string(a) + " " + std::to_string(a + 1) + " " +
              std::to_string(a + 1 + columns) + " " + std::to_string(a + columns) + "\n";
    }
  }
  return text;
}

// A horizontal plane at height z over x from -1 to 1.5 and y from -1 to 3: above or below the
// sheet's columns x = 0 and 1 (vertices 1, 2, 6, 7, 11, 12) only.
std::string planeObj(const char* z) {
  // A std::string, because two literals or char pointers cannot be joined with +.
  const std::string h = z;
  return "v -1 -1 " + h + "\nv 1.5 -1 " + h + "\nv 1.5 3 " + h + "\nv -1 3 " + h + "\nf 1 2 3 4\n";
}

// The texts as the JSON summary's array.
std::string jsonArray(const std::vector<std::string>& texts) {
  std::string array = "[";
  // The array holds just "[" until the first text is in, so a size above 1 means a comma is due;
  // an empty list gives "[]". The texts go in unescaped and so must hold no quote or backslash.
  for (const std::string& text : texts) array += (array.size() > 1 ? ",\"" : "\"") + text + "\"";
  return array + "]";
}

// GoogleTest builds a new object of this class for each test, so each starts with its own
// directory holding the sheet at z = 0, a plane at z = 1 and one at z = -5.
class VeskelAdvice : public ::testing::Test {
 protected:
  static Outcome veskel(const std::vector<std::string>& args) {
    return testing::runCommand(VESKEL_CLI_PATH, args);
  }

  // Must stay the first member: the ones below are initialised in order of declaration, and they
  // write into this directory.
  TempDir dir;
  std::string sheet = dir.write("sheet.obj", sheetObj());
  std::string above = dir.write("above.obj", planeObj("1"));
  std::string below = dir.write("below.obj", planeObj("-5"));
  // Only a path. Nothing is created there, so a test can tell by the file's existence whether the
  // command wrote its output.
  std::string out = dir.file("out.obj");
};

// Each warning's exact text, shown after the run on stderr and listed in the JSON summary;
// --quiet silences the lines but not the list, and none changes the exit status.
TEST_F(VeskelAdvice, EachWarningSaysWhatWentWrong) {
  // Twelve columns, x = 0 to 11. With the plane above, the box runs from -1 to 11, -1 to 3 and 0
  // to 1, so its diagonal is the root of 144 + 16 + 1, or 12.6886. Ten columns lie outside the
  // plane, and the largest move of 1024 is 2 to the 10th.
  const std::string wide = dir.write("wide.obj", sheetObj(12));
  const std::string missed = dir.file("missed.txt");
  // The plane above covers 6 of the 15 points, so 9 are reported as not moved. With --select 1-4
  // exactly 2 of 4 move and no warning is due: the limit is strictly fewer than half. Cases about
  // flags without effect select only points 1 and 2, which both move, so that this warning does
  // not mix with theirs.
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> warnings;
  } cases[] = {
      {"none moved, surface below",
       {"--fg", sheet, "--bg", below},
       {"none of the 15 selected points found the surface along +z; is it below them? try "
        "--direction -"}},
      {"none moved, surface above",
       {"--fg", sheet, "--bg", above, "--direction", "-"},
       {"none of the 15 selected points found the surface along -z; is it above them? try "
        "--direction +"}},
      {"none moved along x",
       {"--fg", sheet, "--bg", above, "--axis", "x", "--select", "1-3"},
       {"none of the 3 selected points found the surface along +x; does it lie toward -x? try "
        "--direction -"}},
      {"none moved in Pipe",
       {"--fg", sheet, "--bg", below, "--mode", "pipe", "--axis", "x", "--center", "0,1,9"},
       {"none of the 15 selected points found the surface toward the line along x through "
        "0,1,9; does it lie farther from the line? try --direction -"}},
      {"none moved in Ball",
       {"--fg", sheet, "--bg", below, "--mode", "ball", "--direction", "-", "--center", "0,0,-9"},
       {"none of the 15 selected points found the surface away from the centre 0,0,-9; does it "
        "lie nearer the centre? try --direction +"}},
      {"none moved in Fit",
       {"--fg", sheet, "--bg", above, "--mode", "fit"},
       {"none of the 15 selected points found the surface against their normals; does it lie "
        "the way they point? try --direction -"}},
      {"fewer than half moved",
       {"--fg", sheet, "--bg", above},
       {"9 of the 15 selected points did not move; --missed FILE lists them"}},
      {"fewer than half moved, listed",
       {"--fg", sheet, "--bg", above, "--missed", missed},
       {"9 of the 15 selected points did not move; they are listed in " + missed}},
      {"half moved", {"--fg", sheet, "--bg", above, "--select", "1-4"}, {}},
      {"magnet in Flat",
       {"--fg", sheet, "--bg", above, "--select", "1,2", "--magnet", "1"},
       {"--magnet has no effect with --mode flat; the options panel ghosts Magnet"}},
      {"centre and axis in Fit",
       {"--fg", sheet, "--bg", above, "--select", "1,2", "--mode", "fit", "--direction", "-",
        "--axis", "y", "--center", "1,2,3"},
       {"--axis has no effect with --mode fit; the options panel ghosts Axis",
        "--center has no effect with --mode fit; the options panel ghosts CenterX, CenterY and "
        "CenterZ"}},
      // Pipe along x uses CenterY and CenterZ: the flag has its effect.
      {"centre in Pipe",
       {"--fg", sheet, "--bg", above, "--select", "1,2", "--mode", "pipe", "--axis", "x",
        "--center", "0,0,5"},
       {}},
      {"runaway ForceMove",
       {"--fg", wide, "--bg", above, "--force-move", "2"},
       {"the largest move, 1024, exceeds the size of the scene, 12.6886 (the diagonal of the box "
        "around the foreground and the background); check --force-move 2"}},
      {"runaway ForcePlus",
       {"--fg", wide, "--bg", above, "--force-plus", "0.5", "--fall-off", "1.5", "--thickness",
        "0.25"},
       {"the largest move, 61499, exceeds the size of the scene, 12.6886 (the diagonal of the box "
        "around the foreground and the background); check --thickness 0.25, --force-plus 0.5 and "
        "--fall-off 1.5"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    // Every case gets the same output path and the JSON summary, so a case lists only what sets it
    // apart.
    args.insert(args.end(), {"-o", out, "--json"});
    const Outcome shown = veskel(args);
    EXPECT_EQ(shown.status, 0);
    std::string lines;
    for (const std::string& warning : c.warnings) lines += "veskel: warning: " + warning + "\n";
    // The summary is the last line on stderr, so what stands before the last "veskel: " is the
    // warnings in their order. It is empty when the case expects none.
    EXPECT_EQ(shown.err.substr(0, shown.err.rfind("veskel: ", shown.err.size() - 2)), lines);
    // Matching up to the closing brace also fixes "warnings" as the last key, with [] when there
    // are none.
    EXPECT_TRUE(shown.out.ends_with(",\"warnings\":" + jsonArray(c.warnings) + "}\n")) << shown.out;
    args.push_back("-q");
    const Outcome quiet = veskel(args);
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
    // The two runs take different times, so the expected text uses the first run's summary up to
    // "seconds" and the quiet run's own text from there on.
    EXPECT_EQ(quiet.out, shown.out.substr(0, shown.out.find("\"seconds\"")) +
                             quiet.out.substr(quiet.out.find("\"seconds\"")));
  }
}

// The selected points that did not move, one 1-based index a line, written only with the
// output; the file may serve as --select @FILE.
TEST_F(VeskelAdvice, MissedListsTheSelectedPointsThatDidNotMove) {
  const std::string missed = dir.file("missed.txt");
  // The plane covers vertices 1, 2, 6, 7, 11 and 12. Of the selection 1-4,14 that leaves 3, 4 and
  // 14; points that were not selected stay out of the list even though they did not move either.
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string list;
  } cases[] = {
      {"all selected", {}, "3\n4\n5\n8\n9\n10\n13\n14\n15\n"},
      {"some selected", {"--select", "1-4,14"}, "3\n4\n14\n"},
      {"none missed", {"--select", "1,2"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"--fg", sheet,      "--bg", above,    "-o",
                                     out,    "--missed", missed, "--json", "-q"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome outcome = veskel(args);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    // The list goes to its own file, and stdout still starts with the JSON summary.
    EXPECT_TRUE(outcome.out.starts_with("{\"selected\":")) << outcome.out;
    EXPECT_EQ(readBytes(missed), c.list);
  }
  // Clears what the runs above left, so that the checks below speak of the failing runs alone.
  std::filesystem::remove(missed);
  std::filesystem::remove(out);
  // A run that writes nothing leaves no list either.
  const Outcome failed = veskel({"--fg", sheet, "-o", out, "--missed", missed});
  // Without --bg there is no surface and the run ends with status 3; the list is held back along
  // with the output.
  EXPECT_EQ(failed.status, 3);
  EXPECT_FALSE(std::filesystem::exists(missed));
  // The list would overwrite the mesh just written, so naming the same file for both is refused as
  // a usage error with status 1, not as a failed run.
  const Outcome same = veskel({"--fg", sheet, "--bg", above, "-o", out, "--missed", out});
  EXPECT_EQ(same.status, 1);
  EXPECT_EQ(same.err, "veskel: --missed: \"" + out + "\" is the output file (see veskel --help)\n");
  // Just the three files the fixture made: neither refused run left an output, a list or a
  // temporary file.
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"above.obj", "below.obj", "sheet.obj"}));
}

// --center auto: the middle of the background's box, (0.25, 1, 1) for the plane above, which
// the summary names; the same result as that centre typed in.
TEST_F(VeskelAdvice, CenterAutoTakesTheMiddleOfTheBackground) {
  // Both modes take a centre; Flat, the default, would not show whether the chosen one was used.
  for (const char* mode : {"ball", "pipe"}) {
    SCOPED_TRACE(mode);
    const Outcome automatic = veskel(
        {"--fg", sheet, "--bg", above, "-o", out, "--mode", mode, "--center", "auto", "--json"});
    ASSERT_EQ(automatic.status, 0) << automatic.err;
    EXPECT_NE(automatic.err.find(" s; center 0.25,1,1; wrote " + out + "\n"), std::string::npos)
        << automatic.err;
    EXPECT_NE(automatic.out.find(",\"output\":\"" + out + "\",\"center\":[0.25,1,1],"),
              std::string::npos)
        << automatic.out;
    // Read before the second run, which writes to the same path.
    const std::string fitted = readBytes(out);
    const Outcome typed = veskel({"--fg", sheet, "--bg", above, "-o", out, "--mode", mode,
                                  "--center", "0.25,1,1", "--json"});
    ASSERT_EQ(typed.status, 0) << typed.err;
    // The key tells of a centre the command worked out; one that was typed in is not repeated.
    EXPECT_EQ(typed.out.find("\"center\""), std::string::npos);
    EXPECT_EQ(readBytes(out), fitted);
  }
  // Without this the file from the loop would make the last check of this test fail.
  std::filesystem::remove(out);
  const Outcome none = veskel({"--fg", sheet, "-o", out, "--center", "auto"});
  // Status 1, where a run without --bg otherwise ends with 3: the centre cannot be worked out, so
  // this counts as a wrong command line.
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, "veskel: --center auto: no --bg file to take it from\n");
  EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
}  // namespace veskel::cli

namespace veskel::cli {
namespace {

// The sheet's faces under groups: "o Sheet" holds all eight; "g left" the two at x = 0 (their
// corners: vertices 1, 2, 6, 7, 11, 12, the ones the plane above covers), "g right mid" the four
// at x = 2 and 3, and a bare "g" the rest.
std::string groupedSheetObj() {
  const std::string sheet = sheetObj();
  // The v lines hold no "f ", so this finds the first face; everything before it is copied
  // unchanged and the vertex numbers stay as they were.
  const std::size_t faces = sheet.find("f ");
  std::string text = "o Sheet\n" + sheet.substr(0, faces);
  std::size_t at = faces;
  for (int k = 0; k < 8; ++k) {
    // The quad's column. A group statement holds until the next one, so the quads at x = 3 need
    // none of their own and stay in "right mid" with those at x = 2. Each of the two rows goes
    // through left, unnamed and right mid again.
    const int x = k % 4;
    if (k == 0 || k == 4) text += "g left\n";
    if (x == 1) text += "g\n";
    if (x == 2) text += "g right mid\n";
    // One past the newline, so each copied line keeps its ending and the next starts at `at`.
    const std::size_t end = sheet.find('\n', at) + 1;
    text += sheet.substr(at, end - at);
    at = end;
  }
  return text;
}

// Each form of selection, alone and in a union, as the vertices that moved onto the plane.
TEST_F(VeskelAdvice, SelectsByListFileAndGroup) {
  // From here the fixture's path points to the grouped file; sheet.obj stays in the directory
  // unused.
  sheet = dir.write("grouped.obj", groupedSheetObj());
  // Mixes commas, line breaks, a range and both kinds of comment, and picks 1, 2, 11, 12 and 3:
  // five selected, of which vertex 3 lies outside the plane and stays.
  const std::string list = dir.write("list.txt", "# picked\n1, 2\n11-12 # second row\n3\n");
  // The fault is on the second line, so that the message has to give a line number other than 1.
  const std::string bad = dir.write("bad.txt", "1\n2-x\n");
  // The quads at x = 2 and 3 have corners in columns 2 to 4, which makes 9 points, none under the
  // plane. "right" and "mid" name the same nine, so together with vertex 1 the union has 10, not
  // 19.
  const struct {
    const char* name;
    std::vector<std::string> args;
    int selected;
    std::vector<int> moved;
  } cases[] = {
      {"all", {}, 15, {1, 2, 6, 7, 11, 12}},
      {"list", {"--select", "1,7"}, 2, {1, 7}},
      {"list file", {"--select", "@" + list}, 5, {1, 2, 11, 12}},
      {"group", {"--select-group", "left"}, 6, {1, 2, 6, 7, 11, 12}},
      {"one name of a g line", {"--select-group", "mid"}, 9, {}},
      {"object", {"--select-group", "Sheet"}, 15, {1, 2, 6, 7, 11, 12}},
      {"groups and list",
       {"--select-group", "right", "--select", "1", "--select-group", "mid"},
       10,
       {1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"--fg", sheet, "--bg", above, "-o", out, "-q", "--json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome outcome = veskel(args);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_TRUE(outcome.out.starts_with("{\"selected\":" + std::to_string(c.selected) +
                                        ",\"moved\":" + std::to_string(c.moved.size()) + ","))
        << outcome.out;
    // The whole file is compared, so the group lines and the points left in place must come back
    // byte for byte.
    std::string expected = groupedSheetObj();
    for (const int k : c.moved) {
      const std::string line =
          "v " + std::to_string((k - 1) % 5) + " " + std::to_string((k - 1) / 5) + " ";
      // Vertex 7 is "v 1 1 0" and becomes "v 1 1 1"; the length takes in the line without its
      // height plus the two characters "0" and newline.
      expected.replace(expected.find(line + "0\n"), line.size() + 2, line + "1\n");
    }
    EXPECT_EQ(readBytes(out), expected);
  }
  std::filesystem::remove(out);
  const std::string plain = dir.write("plain.obj", sheetObj());
  // The message for an unknown name lists the names in order of first appearance. The bare "g"
  // adds none, and a known name given beside the unknown one does not rescue the run.
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string err;
    std::string fg;
  } failures[] = {
      {"unknown group",
       {"--select-group", "left", "--select-group", "arm"},
       "veskel: --select-group: no g or o named \"arm\" in " + sheet +
           "; it has Sheet, left, right, mid\n",
       sheet},
      {"file without groups",
       {"--select-group", "left"},
       "veskel: --select-group: no g or o named \"left\" in " + plain +
           "; it has no g or o statement\n",
       plain},
      {"bad list file",
       {"--select", "@" + bad},
       "veskel: " + bad + ":2: \"2-x\" is not a vertex index or a range A-B (with A <= B)\n",
       sheet},
      {"missing list file",
       {"--select", "@" + dir.file("none.txt")},
       "veskel: " + dir.file("none.txt") + ": cannot read: No such file or directory\n",
       sheet},
      {"a folder as list file",
       {"--select", "@" + dir.file("")},
       "veskel: " + dir.file("") + ": cannot read: Is a directory\n",
       sheet},
      {"an empty list",
       {"--select", ""},
       "veskel: --select: \"\" is not a vertex index or a range A-B (with A <= B) (see veskel "
       "--help)\n",
       sheet},
  };
  for (const auto& c : failures) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"--fg", c.fg, "--bg", above, "-o", out, "--json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome outcome = veskel(args);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, c.err);
    // No JSON summary comes out for a failed run even though --json was given.
    EXPECT_EQ(outcome.out, "");
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

}  // namespace
}  // namespace veskel::cli

namespace veskel::cli {
namespace {

// Where the command knows more than a bare message says: the nearest option to one it does not
// know, and what is missing when the plug-in finds no surface.
TEST_F(VeskelAdvice, HintsSayWhatToDoInPlainWords) {
  // Three points and no face: as the background it offers no surface, as the foreground it has no
  // normals for Fit.
  const std::string points = dir.write("points.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\n");
  const std::string usage = " (see veskel --help)\n";
  // The option is named without its value, so "--fall-of=2" is reported as --fall-of. An unknown
  // option is reported ahead of a missing one: the --gf case has neither --fg nor -o. The cases
  // with status 3 first show the plug-in's own message, then the command's hint.
  const struct {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {"a typo with its value",
       {"--fg", sheet, "--bg", above, "-o", out, "--thikness", "0.1"},
       1,
       "veskel: unknown option --thikness; did you mean --thickness?" + usage},
      {"a typo with =",
       {"--fg", sheet, "--bg", above, "-o", out, "--fall-of=2"},
       1,
       "veskel: unknown option --fall-of; did you mean --fall-off?" + usage},
      {"swapped letters, before a missing option",
       {"--gf", sheet},
       1,
       "veskel: unknown option --gf; did you mean --fg?" + usage},
      {"one dash",
       {"--fg", sheet, "-o", out, "-magnet", "1"},
       1,
       "veskel: unknown option -magnet; did you mean --magnet?" + usage},
      {"nothing near",
       {"--fg", sheet, "-o", out, "--colour"},
       1,
       "veskel: unknown option --colour" + usage},
      {"a stray argument",
       {"--fg", sheet, "-o", out, "sheet.obj"},
       1,
       "veskel: unexpected argument \"sheet.obj\"" + usage},
      {"no --bg",
       {"--fg", sheet, "-o", out, "--json"},
       3,
       "Surface Polygon doesn't exist in the background Layer!\n"
       "veskel: give the surface with --bg FILE; nothing written\n"},
      {"a --bg without faces",
       {"--fg", sheet, "--bg", points, "-o", out},
       3,
       "Surface Polygon doesn't exist in the background Layer!\n"
       "veskel: the --bg file has no faces (f lines) to make the surface of; nothing written\n"},
      {"Fit without faces",
       {"--fg", points, "--bg", above, "-o", out, "--mode", "fit"},
       3,
       "Surface Polygon doesn't exist in the foreground Layer!\n"
       "veskel: Fit follows the normals of the --fg file's faces, and it has none; nothing "
       "written\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = veskel(c.args);
    EXPECT_EQ(outcome.status, c.status);
    // Compared as a whole, so an extra warning or a summary line would fail the case too.
    EXPECT_EQ(outcome.err, c.err);
    EXPECT_EQ(outcome.out, "");
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

}  // namespace
}  // namespace veskel::cli
