#include "obj_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cli/temp_dir.h"
#include "obj_writer.h"

namespace veskel::cli {
namespace {

// Everything a real exporter writes besides plain v and f lines: comments, groups, materials,
// texture coordinates and normals, CRLF endings, tabs, colours and w after x y z, a trailing
// comment, lines and points, an unknown statement, non-canonical numbers and a last line
// without a newline.
constexpr char kMixedFile[] =
    "# exported mesh\r\n"
    "mtllib scene.mtl\r\n"
    "o Sheet\r\n"
    "v 0 0 0 1 0.5 0.25\r\n"
    "v\t1.50  0 +0.0 # corner\r\n"
    "v 1 1 0 1.0\r\n"
    "v 0 1e0 0\r\n"
    "vt 0 0\r\n"
    "vt 1 0\r\n"
    "vn 0 0 1\r\n"
    "\r\n"
    "g top\r\n"
    "usemtl skin\r\n"
    "s 1\r\n"
    "f 1/1/1 2/2/1 3//1\r\n"
    "f -4 -2 -1\r\n"
    "f 1/2 3/1 4/1 2\r\n"
    "l 1 2\r\n"
    "p 3\r\n"
    "curv 0 1 1 2\r\n"
    "vp 0.5\r\n"
    "f 4 1 2";

TEST(ReadObj, TakesPositionsAndFacesInFileOrder) {
  std::string error;
  const auto mesh = parseObj("mixed.obj", kMixedFile, error);
  ASSERT_TRUE(mesh) << error;
  const FilledVector<Position> positions = {{0, 0, 0}, {1.5, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  EXPECT_EQ(mesh->positions, positions);
  ASSERT_EQ(mesh->faceCount(), 4u);
  const FilledVector<uint32_t> corners = {0, 1, 2, 0, 2, 3, 0, 2, 3, 1, 3, 0, 1};
  EXPECT_EQ(mesh->faceVertices, corners);
  const FilledVector<std::size_t> starts = {0, 3, 6, 10, 13};
  EXPECT_EQ(mesh->faceStarts, starts);
  // The one vn line's x to z, the normal each corner names, and the o and g statements.
  ASSERT_EQ(mesh->normalSpans.size(), 1u);
  const std::size_t vn = std::string_view(kMixedFile).find("vn 0 0 1");
  EXPECT_EQ(mesh->normalSpans[0], (CoordinateSpan{vn + 3, vn + 8}));
  const uint32_t none = kNoNormal;
  const std::vector<uint32_t> normals = {0,    0,    0,    none, none, none, none,
                                         none, none, none, none, none, none};
  EXPECT_EQ(mesh->cornerNormals, normals);
  const std::vector<GroupStatement> groups = {{0, true, {"Sheet"}}, {0, false, {"top"}}};
  EXPECT_EQ(mesh->groups, groups);
}

// Normals and groups are read wherever they stand; a file whose corners name no normal takes no
// room for them.
TEST(ReadObj, TakesNormalsAndGroups) {
  std::string error;
  const auto mesh = parseObj("g.obj",
                             "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn\t0 0  1 # up\nvn 1\n"
                             "g a b\nf 1 2 3\no My  Part # note\ng\nf 1//2 2//1 3\n",
                             error);
  ASSERT_TRUE(mesh) << error;
  const std::vector<CoordinateSpan> spans = {{27, 33}, {41, 41}};
  EXPECT_EQ(mesh->normalSpans, spans);
  const std::vector<uint32_t> normals = {kNoNormal, kNoNormal, kNoNormal, 1, 0, kNoNormal};
  EXPECT_EQ(mesh->cornerNormals, normals);
  const std::vector<GroupStatement> groups = {
      {0, false, {"a", "b"}}, {1, true, {"My Part"}}, {1, false, {}}};
  EXPECT_EQ(mesh->groups, groups);
  const auto bare = parseObj("bare.obj", "v 0 0 0\nvn 0 0 1\nf 1 1 1\n", error);
  ASSERT_TRUE(bare) << error;
  EXPECT_TRUE(bare->cornerNormals.empty());
}

TEST(WriteObj, RewritesOnlyTheCoordinatesOfMovedPoints) {
  std::string error;
  const auto mesh = parseObj("mixed.obj", kMixedFile, error);
  ASSERT_TRUE(mesh) << error;
  std::vector<Position> positions(mesh->positions.begin(), mesh->positions.end());
  positions[0] = {0.1, -0.0, 2.5};        // keeps its w and colours
  positions[1] = {0.1 + 0.2, 0, 1e-300};  // keeps its blanks and comment
  // Vertices 3 and 4 keep their positions, so their lines keep their own spelling.
  const std::string expected =
      "# exported mesh\r\n"
      "mtllib scene.mtl\r\n"
      "o Sheet\r\n"
      "v 0.1 -0 2.5 1 0.5 0.25\r\n"
      "v\t0.30000000000000004 0 1e-300 # corner\r\n"
      "v 1 1 0 1.0\r\n"
      "v 0 1e0 0\r\n"
      "vt 0 0\r\n"
      "vt 1 0\r\n"
      "vn 0 0 1\r\n"
      "\r\n"
      "g top\r\n"
      "usemtl skin\r\n"
      "s 1\r\n"
      "f 1/1/1 2/2/1 3//1\r\n"
      "f -4 -2 -1\r\n"
      "f 1/2 3/1 4/1 2\r\n"
      "l 1 2\r\n"
      "p 3\r\n"
      "curv 0 1 1 2\r\n"
      "vp 0.5\r\n"
      "f 4 1 2";
  const ObjWriteSettings keepNormals{.normals = ObjWriteSettings::Normals::Keep, .digits = 0};
  EXPECT_EQ(objText(*mesh, positions, keepNormals), expected);
  EXPECT_EQ(objText(*mesh, mesh->positions), kMixedFile);
}

// A UTF-8 byte order mark before the first statement is skipped for reading, so the first v
// line is vertex 1, and kept in the output; in the middle of a file it is an ordinary byte.
TEST(ReadObj, SkipsAByteOrderMarkAndTheWriterKeepsIt) {
  const std::string bom = "\xEF\xBB\xBF";
  for (const std::size_t stretches : {1, 3}) {
    SCOPED_TRACE(stretches);
    std::string error;
    const auto mesh = parseObjInStretches("bom.obj", bom + "v 1 2 3\nv 4 5 6\nv 7 8 9\nf 1 2 3\n",
                                          stretches, error);
    ASSERT_TRUE(mesh) << error;
    ASSERT_EQ(mesh->positions, (FilledVector<Position>{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}));
    std::vector<Position> moved(mesh->positions.begin(), mesh->positions.end());
    moved[0][2] = 0.5;
    EXPECT_EQ(objText(*mesh, moved), bom + "v 1 2 0.5\nv 4 5 6\nv 7 8 9\nf 1 2 3\n");
  }
  std::string error;
  EXPECT_TRUE(parseObj("mid.obj", "v 1 2 3\n" + bom + "v 4 5 6\n", error));
  EXPECT_EQ(parseObj("mid.obj", "v 1 2 3\n" + bom + "v 4 5 6\n", error)->positions.size(), 1u);
}

// Refused when the file is cut or rewritten while it is read; read whole when left alone.
void refusesAFileThatChanged(const std::string& text) {
  SCOPED_TRACE(std::to_string(text.size()) + " bytes");
  const testing::TempDir dir;
  const std::string path = dir.write("changing.obj", text);
  // A modification time well in the past, so that a change now always moves it.
  const struct timespec past[2] = {{.tv_sec = 1000000000, .tv_nsec = 0},
                                   {.tv_sec = 1000000000, .tv_nsec = 0}};
  const struct {
    const char* name;
    std::function<void()> change;
  } cases[] = {
      {"cut", [&] { std::filesystem::resize_file(path, 16); }},
      {"rewritten, same size", [&] { dir.write("changing.obj", "v 5 0 0" + text.substr(7)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("changing.obj", text);
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), past, 0), 0);
    std::string error;
    EXPECT_FALSE(readObjWatched(path, error, c.change));
    EXPECT_EQ(error, path + ": changed while it was read");
  }
  dir.write("changing.obj", text);
  std::string error;
  const auto mesh = readObjWatched(path, error, [] {});
  ASSERT_TRUE(mesh) << error;
  EXPECT_TRUE(mesh->text() == text);
}

// A file cut (at a line boundary, so what was read still parses) or rewritten while it is read
// is refused, not taken as a shorter or mixed mesh; a small file and one large enough to be
// read in stretches on several threads.
TEST(ReadObj, RefusesAFileThatChangedWhileItWasRead) {
  const std::string points = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
  for (const std::size_t comment : {0, 17 << 20}) {
    refusesAFileThatChanged(points + "#" + std::string(comment, 'x') + "\nf 1 2 3\n");
  }
}

TEST(ReadObj, RejectsBadInputWithFileAndLine) {
  const struct {
    const char* name;
    std::string_view text;
    const char* error;
  } cases[] = {
      {"malformed x", "v 0 0 0\nv 1,5 0 0\n", "m.obj:2: malformed number \"1,5\""},
      {"trailing character", "v 0 0 0x\n", "m.obj:1: malformed number \"0x\""},
      {"malformed colour", "v 0 0 0 red\n", "m.obj:1: malformed number \"red\""},
      {"nan", "\n\nv nan 0 0\n", "m.obj:3: number is not finite: \"nan\""},
      {"infinity", "v 0 -inf 0\n", "m.obj:1: number is not finite: \"-inf\""},
      {"too large", "v 0 0 1e999\n", "m.obj:1: number is not finite: \"1e999\""},
      {"two numbers", "v 1 2\r\n", "m.obj:1: a v line needs 3 to 7 numbers, found 2"},
      {"no numbers", "v # nothing\n", "m.obj:1: a v line needs 3 to 7 numbers, found 0"},
      {"eight numbers", "v 1 2 3 4 5 6 7 8\n", "m.obj:1: a v line needs 3 to 7 numbers, found 8"},
      {"index 0", "v 0 0 0\nf 0 1 1\n",
       "m.obj:2: face vertex index 0 (indices start at 1) in \"0\""},
      {"index above", "v 0 0 0\nv 1 0 0\nf 1 2 3\n", "m.obj:3: face vertex out of range in \"3\""},
      {"forward reference", "f 1 2 3\nv 0 0 0\nv 1 0 0\nv 0 1 0\n",
       "m.obj:1: face vertex out of range in \"1\""},
      {"negative too far", "v 0 0 0\nf -1 -2 -1\n", "m.obj:2: face vertex out of range in \"-2\""},
      {"texture out of range", "v 0 0 0\nvt 0 0\nf 1/2 1/1 1/1\n",
       "m.obj:3: face texture out of range in \"1/2\""},
      {"normal out of range", "v 0 0 0\nf 1//1 1 1\n",
       "m.obj:2: face normal out of range in \"1//1\""},
      {"entry v/", "v 0 0 0\nf 1/ 1 1\n", "m.obj:2: malformed face entry \"1/\""},
      {"entry v//", "v 0 0 0\nf 1// 1 1\n", "m.obj:2: malformed face entry \"1//\""},
      {"entry v/t/n/x", "v 0 0 0\nvt 0 0\nvn 0 0 1\nf 1/1/1/1 1 1\n",
       "m.obj:4: malformed face entry \"1/1/1/1\""},
      {"entry text", "v 0 0 0\nf 1 a 1\n", "m.obj:2: malformed face entry \"a\""},
      {"entry plus", "v 0 0 0\nf +1 1 1\n", "m.obj:2: malformed face entry \"+1\""},
      {"entry decimal", "v 0 0 0\nf 1.0 1 1\n", "m.obj:2: malformed face entry \"1.0\""},
      {"empty face", "v 0 0 0\nf\n", "m.obj:2: a face needs at least 3 vertices, found 0"},
      {"face of one point", "v 0 0 0\nf 1\n", "m.obj:2: a face needs at least 3 vertices, found 1"},
      {"face of two points", "v 0 0 0\nv 1 0 0\nf 1 2\n",
       "m.obj:3: a face needs at least 3 vertices, found 2"},
      {"binary", std::string_view("v 0 0 0\nv 1\0 0 0\n", 16),
       "m.obj:2: binary data (a NUL byte), not OBJ text"},
      {"no vertices", "# only a comment\n", "m.obj: no vertices (no v line)"},
      {"empty", "", "m.obj: no vertices (no v line)"},
      {"last line", "v 0 0 0\r\nv 0 0", "m.obj:2: a v line needs 3 to 7 numbers, found 2"},
      {"the first of two", "v 0 0 0\nv 1 0 0\nf 1 2 9\nv 1 2\n",
       "m.obj:3: face vertex out of range in \"9\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(parseObj("m.obj", std::string(c.text), error));
    EXPECT_EQ(error, c.error);
    // Cut into stretches read at once, the first bad line of the file is still the one named.
    for (std::size_t stretches : {2, 3, 7}) {
      error.clear();
      EXPECT_FALSE(parseObjInStretches("m.obj", std::string(c.text), stretches, error));
      EXPECT_EQ(error, c.error) << stretches << " stretches";
    }
  }
}

// Stretches that end anywhere between lines, or hold none, give the mesh one stretch gives:
// face indices, negative ones and texture and normal counts carry across the cuts.
TEST(ReadObj, GivesTheSameMeshInStretches) {
  std::string error;
  const auto whole = parseObjInStretches("mixed.obj", kMixedFile, 1, error);
  ASSERT_TRUE(whole) << error;
  for (std::size_t stretches = 2; stretches <= 30; ++stretches) {
    const auto cut = parseObjInStretches("mixed.obj", kMixedFile, stretches, error);
    ASSERT_TRUE(cut) << stretches << ": " << error;
    EXPECT_EQ(cut->positions, whole->positions) << stretches;
    EXPECT_EQ(cut->faceStarts, whole->faceStarts) << stretches;
    EXPECT_EQ(cut->faceVertices, whole->faceVertices) << stretches;
    EXPECT_EQ(cut->bytes, whole->bytes) << stretches;
    EXPECT_EQ(cut->normalSpans, whole->normalSpans) << stretches;
    EXPECT_EQ(cut->cornerNormals, whole->cornerNormals) << stretches;
    EXPECT_EQ(cut->groups, whole->groups) << stretches;
    ASSERT_EQ(cut->spans.size(), whole->spans.size()) << stretches;
    for (std::size_t i = 0; i < cut->spans.size(); ++i) {
      EXPECT_EQ(cut->spans[i].begin, whole->spans[i].begin);
      EXPECT_EQ(cut->spans[i].end, whole->spans[i].end);
    }
  }
}

// A file large enough that its stretches are read on threads of their own.
TEST(ReadObj, GivesTheSameMeshFromStretchesOnThreads) {
  std::string text;
  for (int j = 0; j < 200; ++j) {
    for (int i = 0; i < 200; ++i)
      text += "v " + std::to_string(i) + " " + std::to_string(j) + " 0.5\n";
    text += "vt 0 0\n";
  }
  for (int k = 1; k + 201 <= 40000; ++k) {
    text += "f " + std::to_string(k) + "/1 " + std::to_string(k + 1) + " -" +
            std::to_string(40000 - k - 199) + "\n";
  }
  ASSERT_GE(text.size() / 8, std::size_t{64} << 10);
  std::string error;
  const auto whole = parseObjInStretches("big.obj", text, 1, error);
  ASSERT_TRUE(whole) << error;
  const auto cut = parseObjInStretches("big.obj", text, 8, error);
  ASSERT_TRUE(cut) << error;
  EXPECT_EQ(cut->positions, whole->positions);
  EXPECT_EQ(cut->faceStarts, whole->faceStarts);
  EXPECT_EQ(cut->faceVertices, whole->faceVertices);
  const std::size_t lastLine = std::count(text.begin(), text.end(), '\n') + 1;
  text += "f 1 2 40001\n";
  EXPECT_FALSE(parseObjInStretches("big.obj", text, 8, error));
  EXPECT_EQ(error,
            "big.obj:" + std::to_string(lastLine) + ": face vertex out of range in \"40001\"");
}

// The places of x to z found again in a text read a second time are the parser's: in the mixed
// file (behind a byte order mark too) and in one large enough for several stretches on threads.
TEST(ReadObj, FindsTheSpansAgainAsTheParserGaveThem) {
  std::string large;
  while (large.size() < (std::size_t{9} << 20)) large += std::string(kMixedFile) + "\r\n";
  for (const std::string& text :
       {std::string(kMixedFile), "\xEF\xBB\xBF" + std::string(kMixedFile), large}) {
    std::string error;
    const auto mesh = parseObj("spans.obj", text, error);
    ASSERT_TRUE(mesh) << error;
    EXPECT_TRUE(vertexSpans(text, mesh->positions.size()) == mesh->spans) << text.size();
  }
}

TEST(ReadObj, NamesAFileItCannotRead) {
  const testing::TempDir dir;
  std::string error;
  EXPECT_FALSE(readObj(dir.file("missing.obj"), error));
  EXPECT_EQ(error, dir.file("missing.obj") + ": cannot read: No such file or directory");
  EXPECT_FALSE(readObj(dir.file(""), error));
  EXPECT_EQ(error, dir.file("") + ": cannot read: Is a directory");
}

TEST(ReadObj, ReadsTheFileAsWritten) {
  const testing::TempDir dir;
  const std::string path = dir.write("mixed.obj", kMixedFile);
  std::string error;
  const auto mesh = readObj(path, error);
  ASSERT_TRUE(mesh) << error;
  EXPECT_EQ(mesh->text(), kMixedFile);
  EXPECT_EQ(mesh->positions.size(), 4u);
}

}  // namespace
}  // namespace veskel::cli
