#include "mesh_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <type_traits>
#include <vector>

#include "cli/gltf_fixture.h"
#include "cli/ply_fixture.h"
#include "cli/stl_fixture.h"
#include "cli/temp_dir.h"

namespace veskel::cli {
namespace {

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
    if (c.now == "-") {
      std::filesystem::remove(path);
    } else if (!c.now.empty()) {
      dir.write("fg.obj", c.now);
      const struct timespec times[2] = {read.st_atim, read.st_mtim};
      ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    EXPECT_EQ(mesh->restoreText(error), c.now.empty()) << error;
    if (c.now.empty()) {
      EXPECT_TRUE(std::get<ObjMesh>(mesh->content).text() == text);
      EXPECT_TRUE(std::get<ObjMesh>(mesh->content).spans == spans);
    } else {
      EXPECT_EQ(error, path + c.error);
    }
  }
}

}  // namespace
}  // namespace veskel::cli
