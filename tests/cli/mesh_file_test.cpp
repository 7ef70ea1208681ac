#include "mesh_file.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "cli/gltf_fixture.h"
#include "cli/ply_fixture.h"
#include "cli/stl_fixture.h"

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

}  // namespace
}  // namespace veskel::cli
