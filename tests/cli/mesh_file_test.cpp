#include "mesh_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <type_traits>
#include <vector>

#include "cli/gltf_fixture.h"
#include "cli/ply_fixture.h"
#include "cli/stl_fixture.h"
#include "cli/temp_dir.h"

namespace veskel::cli {
namespace {

// The file `name` in `dir` made `now` ("-": removed; empty: left alone), with the access and
// modification times it had when it was read (`read`), so that only its content tells.
void changeKeepingTimes(const testing::TempDir& dir,
                        const char* name,
                        const std::string& now,
                        const struct stat& read) {
  const std::string path = dir.file(name);
  if (now == "-") {
    std::filesystem::remove(path);
  } else if (!now.empty()) {
    dir.write(name, now);
    const struct timespec times[2] = {read.st_atim, read.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
}

// A background gives back its bytes and its writer's places, in every format, and still shows
// the same points, faces and groups to the run.
TEST(MeshFile, DropsTheWriterStateAndKeepsTheGeometry) {
  const struct {
    const char* path;
    MeshFormat format;
    std::string bytes;
  } cases[] = {
      {"bg.obj", MeshFormat::Obj, "v 0 0 0\nv 1 0 0\nv 1 1 0\nvn 0 0 1\ng top\nf 1//1 2//1 3//1\n"},
      {"bg.ply", MeshFormat::Ply, testing::plyFixture(PlyEncoding::Ascii)},
      {"bg.stl", MeshFormat::Stl, testing::kAsciiStl},
      {"bg.glb", MeshFormat::Gltf, testing::SheetScene{}.build(testing::GltfContainer::Glb).main},
  };
  for (const auto& c : cases) {
    std::string error;
    std::optional<MeshFile> mesh =
        parseMeshFile(c.path, c.bytes, c.format, error, GltfLayerChoice{false, {}, {}});
    ASSERT_TRUE(mesh) << c.path << ": " << error;
    const MeshView before = mesh->view();
    const std::vector<Position> positions(before.positions.begin(), before.positions.end());
    const std::vector<std::size_t> starts(before.faceStarts.begin(), before.faceStarts.end());
    const std::vector<uint32_t> corners(before.faceVertices.begin(), before.faceVertices.end());
    mesh->dropWriterState();
    const MeshView after = mesh->view();
    EXPECT_EQ(std::vector<Position>(after.positions.begin(), after.positions.end()), positions)
        << c.path;
    EXPECT_EQ(std::vector<std::size_t>(after.faceStarts.begin(), after.faceStarts.end()), starts)
        << c.path;
    EXPECT_EQ(std::vector<uint32_t>(after.faceVertices.begin(), after.faceVertices.end()), corners)
        << c.path;
    std::visit(
        [&](const auto& m) {
          if constexpr (std::is_same_v<std::decay_t<decltype(m)>, GltfMesh>) {
            EXPECT_TRUE(m.fileBytes.empty() && m.buffers.empty()) << c.path;
          } else {
            EXPECT_TRUE(m.bytes.empty()) << c.path;
          }
        },
        mesh->content);
  }
  std::string error;
  const auto obj = parseMeshFile("bg.obj", cases[0].bytes, MeshFormat::Obj, error);
  ASSERT_TRUE(obj) << error;
  MeshFile dropped = *obj;
  dropped.dropWriterState();
  const ObjMesh& kept = std::get<ObjMesh>(dropped.content);
  EXPECT_EQ(kept.groups, std::get<ObjMesh>(obj->content).groups);
  EXPECT_TRUE(kept.spans.empty() && kept.normalSpans.empty() && kept.cornerNormals.empty());
}

// A foreground's text given back for the run comes back from its file as it was read, and only
// as it was: a file rewritten since, even to the same size and modification time, is refused.
TEST(MeshFile, ReadsAReleasedTextBackOnlyAsItWasRead) {
  const testing::TempDir dir;
  // 53 bytes: the hash's last words are no whole 32 bytes.
  const std::string text = "v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 3\n# the last line here\n";
  const std::string path = dir.write("fg.obj", text);
  const struct {
    const char* name;
    std::string now;  // the file's bytes when the text is read back; empty: left as it was
    const char* error;
  } cases[] = {
      {"left alone", "", ""},
      {"rewritten", "v 5 0 0" + text.substr(7), ": changed while it was read"},
      {"one byte near its end", text.substr(0, 40) + "L" + text.substr(41),
       ": changed while it was read"},
      {"cut", text.substr(0, 24), ": changed while it was read"},
      {"removed", "-", ": cannot read: No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("fg.obj", text);
    std::string error;
    std::optional<MeshFile> mesh = readMeshFile(path, error);
    ASSERT_TRUE(mesh) << error;
    struct stat read {};
    ASSERT_EQ(::stat(path.c_str(), &read), 0);
    const auto spans = std::get<ObjMesh>(mesh->content).spans;
    mesh->releaseText();
    EXPECT_TRUE(std::get<ObjMesh>(mesh->content).bytes.empty());
    EXPECT_TRUE(std::get<ObjMesh>(mesh->content).spans.empty());
    ASSERT_NO_FATAL_FAILURE(changeKeepingTimes(dir, "fg.obj", c.now, read));
    EXPECT_EQ(mesh->restoreText(error), c.now.empty()) << error;
    if (c.now.empty()) {
      EXPECT_TRUE(std::get<ObjMesh>(mesh->content).text() == text);
      EXPECT_TRUE(std::get<ObjMesh>(mesh->content).spans == spans);
    } else {
      EXPECT_EQ(error, path + c.error);
    }
  }
}

// A foreground whose text was given back is written by reading the text from its file again,
// stretch by stretch of about 256 KiB, as the parts are made: the same bytes as the writer
// makes from the whole text, and nothing at all (no OUT, no temporary file) when the file no
// longer holds the bytes it was read from, in any stretch. The texts: a small one, one behind a
// byte order mark whose faces name normals (kept as written), and one of several stretches.
TEST(MeshFile, WritesAReleasedTextFromItsFileOnlyAsItWasRead) {
  std::string large;
  for (int k = 0; large.size() < (std::size_t{5} << 19); ++k) {
    large += "v " + std::to_string(k % 997) + ".25 " + std::to_string(k) + " -1 # point\n";
    if (k > 2) large += "f -1 -2 -3\n";
  }
  const struct {
    const char* name;
    std::string text;
    ObjWriteSettings settings;
  } texts[] = {
      {"small", "v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 3\n# the last line here\n", {}},
      {"normals behind a byte order mark",
       "\xEF\xBB\xBFv 0 0 0\r\nv 1 0 0\r\nv 1 1 0\r\nvn 0 0 1\r\nf 1//1 2//1 3//1\r\n",
       {ObjWriteSettings::Normals::Keep, 0}},
      {"several stretches", large, {ObjWriteSettings::Normals::Recompute, 7}},
  };
  const testing::TempDir dir;
  const std::string path = dir.file("fg.obj");
  const std::string out = dir.file("out.obj");
  for (const auto& t : texts) {
    const std::string& text = t.text;
    // A byte of the middle stretch (of the only one, for the small texts): a digit made another.
    std::size_t middle = text.find_first_of("0123456789", text.size() / 2);
    std::string oneDigit = text;
    oneDigit[middle] = oneDigit[middle] == '7' ? '8' : '7';
    const struct {
      const char* name;
      std::string now;  // the file's bytes at the write; empty: left as it was
      const char* error;
    } cases[] = {
        {"left alone", "", ""},
        {"one digit changed", oneDigit, ": changed while it was read"},
        {"cut", text.substr(0, text.size() - 5), ": changed while it was read"},
        {"grown", text + "v 9 9 9\n", ": changed while it was read"},
        {"removed", "-", ": cannot read: No such file or directory"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(t.name) + ", " + c.name);
      dir.write("fg.obj", text);
      std::filesystem::remove(out);
      std::string error;
      std::optional<MeshFile> mesh = readMeshFile(path, error);
      ASSERT_TRUE(mesh) << error;
      // Every other point moved, in x and z only.
      std::vector<Position> moved(mesh->view().positions.begin(), mesh->view().positions.end());
      for (std::size_t k = 0; k < moved.size(); k += 2) {
        moved[k][0] += 0.1;
        moved[k][2] = -moved[k][2] / 3;
      }
      const std::string expected = meshFileBytes(*mesh, moved, t.settings);
      mesh->releaseText();
      ASSERT_TRUE(mesh->writesFromItsFile(t.settings, out));
      EXPECT_FALSE(mesh->writesFromItsFile(t.settings, kStdoutPath));
      struct stat read {};
      ASSERT_EQ(::stat(path.c_str(), &read), 0);
      ASSERT_NO_FATAL_FAILURE(changeKeepingTimes(dir, "fg.obj", c.now, read));
      EXPECT_EQ(writeMeshFile(*mesh, moved, out, error, t.settings), c.now.empty()) << error;
      if (c.now.empty()) {
        EXPECT_TRUE(testing::readBytes(out) == expected);
      } else {
        EXPECT_EQ(error, path + c.error);
        EXPECT_FALSE(std::filesystem::exists(out));
      }
      // fg.obj unless removed, and OUT only when written: no temporary file.
      EXPECT_EQ(dir.names().size(), (c.now == "-" ? 0u : 1u) + (c.now.empty() ? 1u : 0u));
    }
  }
}

// Normals recomputed from a file's faces need the whole text: it is read back before the write.
TEST(MeshFile, RestoresTheTextWhereNormalsAreRecomputed) {
  const testing::TempDir dir;
  const std::string path =
      dir.write("fg.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nvn 0 0 1\nf 1//1 2//1 3//1\n");
  std::string error;
  std::optional<MeshFile> mesh = readMeshFile(path, error);
  ASSERT_TRUE(mesh) << error;
  mesh->releaseText();
  EXPECT_FALSE(mesh->writesFromItsFile({}, dir.file("out.obj")));
  EXPECT_TRUE(mesh->writesFromItsFile({ObjWriteSettings::Normals::Keep, 0}, dir.file("out.obj")));
}

}  // namespace
}  // namespace veskel::cli
