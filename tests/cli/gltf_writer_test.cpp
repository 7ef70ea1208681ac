#include "gltf_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/gltf_fixture.h"
#include "gltf_reader.h"

namespace veskel::cli {
namespace {

using testing::GltfContainer;
using testing::GltfFiles;
using testing::SheetScene;

GltfMesh read(const GltfFiles& files) {
  const GltfExternalReader external = [&](const std::string&, std::string&) {
    return std::optional<std::string>(files.bin);
  };
  std::string error;
  std::optional<GltfMesh> mesh = parseGltf("dir/scene.gltf", files.main,
                                           GltfLayerChoice{true, {"Sheet"}, {}}, external, error);
  EXPECT_TRUE(mesh) << error;
  return mesh ? std::move(*mesh) : GltfMesh{};
}

// The buffer as the output holds it.
std::string bufferOf(const GltfOutput& out) {
  std::string error;
  const GltfExternalReader external = [&](const std::string&, std::string&) {
    return std::optional<std::string>(out.buffers.empty() ? std::string() : out.buffers[0].second);
  };
  const auto again =
      parseGltf("dir/out.gltf", out.bytes, GltfLayerChoice{true, {"Sheet"}, {}}, external, error);
  EXPECT_TRUE(again) << error;
  return again ? again->buffers[0].bytes : "";
}

class GltfWrite : public ::testing::TestWithParam<GltfContainer> {};

TEST_P(GltfWrite, NothingMovedIsTheSameFile) {
  const GltfFiles files = SheetScene{}.build(GetParam());
  const GltfMesh mesh = read(files);
  std::string error;
  const auto out = gltfOutput(mesh, mesh.positions, {}, "dir/out.gltf", false, error);
  ASSERT_TRUE(out) << error;
  EXPECT_EQ(out->bytes, files.main);
  EXPECT_TRUE(out->buffers.empty());
}

// The sheet's first point rises by 1 in world space, which its node's space takes as 1 in z:
// its z, the normals of the points of its two triangles (points 1, 2, 4, 5) and the POSITION
// accessor's max change, and the buffer's new home where it has one; nothing else.
TEST_P(GltfWrite, OnlyThePositionsTheStaleNormalsAndTheBoundsChange) {
  const GltfFiles files = SheetScene{}.build(GetParam());
  const GltfMesh mesh = read(files);
  std::vector<Position> positions = mesh.positions;
  positions[0][2] += 1.0;
  std::string error;
  const auto out = gltfOutput(mesh, positions, {}, "dir/out.gltf", false, error);
  ASSERT_TRUE(out) << error;
  const std::string before = SheetScene{}.buffer();
  const std::string after = bufferOf(*out);
  ASSERT_EQ(after.size(), before.size());
  std::vector<char> mayChange(before.size(), 0);
  std::fill(mayChange.begin() + 8, mayChange.begin() + 12, 1);
  for (const std::size_t k : {0, 1, 3, 4}) {
    std::fill(mayChange.begin() + 108 + 12 * k, mayChange.begin() + 120 + 12 * k, 1);
  }
  for (std::size_t b = 0; b < before.size(); ++b) {
    if (!mayChange[b]) {
      EXPECT_EQ(after[b], before[b]) << "byte " << b;
    }
  }
  EXPECT_EQ(testing::valueAt<float>(after, 8), 1.0f);
  // The normals of points 2 and 5 (1-based) changed; those of 3 and 9 did not.
  EXPECT_NE(after.substr(108 + 12, 12), before.substr(108 + 12, 12));
  EXPECT_EQ(after.substr(108 + 24, 12), before.substr(108 + 24, 12));

  if (GetParam() == GltfContainer::External) {
    std::string expected = files.main;
    const auto replace = [&](const std::string& from, const std::string& to) {
      expected.replace(expected.find(from), from.size(), to);
    };
    replace("\"max\": [2.0, 2.0, 0.0]", "\"max\": [2,2,1]");
    replace("\"uri\": \"scene.bin\"", "\"uri\": \"out.bin\"");
    EXPECT_EQ(out->bytes, expected);
    ASSERT_EQ(out->buffers.size(), 1u);
    EXPECT_EQ(out->buffers[0].first, "dir/out.bin");
    // In place, the buffer keeps its own name and the JSON its uri.
    const auto inPlace = gltfOutput(mesh, positions, {}, "dir/scene.gltf", true, error);
    ASSERT_TRUE(inPlace) << error;
    EXPECT_EQ(inPlace->buffers[0].first, "dir/scene.bin");
    EXPECT_NE(inPlace->bytes.find("\"uri\": \"scene.bin\""), std::string::npos);
    // The standard output cannot carry a changed external buffer.
    EXPECT_FALSE(gltfOutput(mesh, positions, {}, "-", false, error));
    EXPECT_EQ(error,
              "-o -: the external buffer dir/scene.bin changed and cannot go to the standard "
              "output with the JSON");
  } else {
    EXPECT_TRUE(out->buffers.empty());
    EXPECT_NE(out->bytes.find("\"max\": [2,2,1]"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(All,
                         GltfWrite,
                         ::testing::Values(GltfContainer::External,
                                           GltfContainer::DataUri,
                                           GltfContainer::Glb));

// A move the node's space takes only along z leaves x and y exactly as stored, whatever the
// rounding of the transform; a change below a float's step changes nothing.
TEST(WriteGltf, AMoveAlongOneLocalAxisKeepsTheOtherTwo) {
  const GltfMesh mesh = read(SheetScene{}.build(GltfContainer::Glb));
  std::vector<Position> positions = mesh.positions;
  for (Position& p : positions) p[2] += 0.1;
  std::string error;
  const auto out = gltfOutput(mesh, positions, {}, "dir/out.glb", false, error);
  ASSERT_TRUE(out) << error;
  const std::string after = bufferOf(*out);
  for (std::size_t k = 0; k < 9; ++k) {
    EXPECT_EQ(testing::valueAt<float>(after, 12 * k), SheetScene::kSheet[k][0]) << k;
    EXPECT_EQ(testing::valueAt<float>(after, 12 * k + 4), SheetScene::kSheet[k][1]) << k;
    EXPECT_EQ(testing::valueAt<float>(after, 12 * k + 8), 0.1f) << k;
  }
  std::vector<Position> nudged = mesh.positions;
  nudged[5][0] += 1e-15;
  const auto same = gltfOutput(mesh, nudged, {}, "dir/out.glb", false, error);
  ASSERT_TRUE(same) << error;
  EXPECT_EQ(same->bytes, mesh.fileBytes);
}

// An OUT in another folder names the unchanged external buffer from there.
TEST(WriteGltf, AnOutputElsewhereFindsTheBuffersLeftInPlace) {
  const GltfFiles files = SheetScene{}.build(GltfContainer::External);
  const GltfMesh mesh = read(files);
  std::string error;
  const auto out = gltfOutput(mesh, mesh.positions, {}, "elsewhere/out.gltf", false, error);
  ASSERT_TRUE(out) << error;
  std::string expected = files.main;
  expected.replace(expected.find("\"scene.bin\""), 11, "\"../dir/scene.bin\"");
  EXPECT_EQ(out->bytes, expected);
  EXPECT_TRUE(out->buffers.empty());
}

// Positions in one external file and normals in another: both change, and each goes beside OUT
// as OUT_1.bin and OUT_2.bin, named so in OUT's JSON.
TEST(WriteGltf, SeveralChangedBuffersAreNumbered) {
  testing::BinaryBytes positions, normals;
  for (const float v : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f}) positions.put(v);
  for (int k = 0; k < 3; ++k) normals.put(0.0f).put(0.0f).put(1.0f);
  const std::string json =
      R"({"asset": {"version": "2.0"}, "nodes": [{"name": "T", "mesh": 0}],
 "meshes": [{"primitives": [{"attributes": {"POSITION": 0, "NORMAL": 1}}]}],
 "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3",
                "min": [0, 0, 0], "max": [1, 1, 0]},
               {"bufferView": 1, "componentType": 5126, "count": 3, "type": "VEC3"}],
 "bufferViews": [{"buffer": 0, "byteLength": 36}, {"buffer": 1, "byteLength": 36}],
 "buffers": [{"byteLength": 36, "uri": "p.bin"}, {"byteLength": 36, "uri": "n%20b.bin"}]})";
  const GltfExternalReader external = [&](const std::string& path, std::string& error) {
    if (path == "in/p.bin") return std::optional<std::string>(positions.str());
    if (path == "in/n b.bin") return std::optional<std::string>(normals.str());
    error = path + ": no such file";
    return std::optional<std::string>();
  };
  std::string error;
  const auto mesh = parseGltf("in/t.gltf", json, GltfLayerChoice{}, external, error);
  ASSERT_TRUE(mesh) << error;
  std::vector<Position> moved = mesh->positions;
  moved[2][2] = 1.0;
  const auto out = gltfOutput(*mesh, moved, {}, "out/my fit.gltf", false, error);
  ASSERT_TRUE(out) << error;
  ASSERT_EQ(out->buffers.size(), 2u);
  EXPECT_EQ(out->buffers[0].first, "out/my fit_1.bin");
  EXPECT_EQ(out->buffers[1].first, "out/my fit_2.bin");
  EXPECT_NE(out->bytes.find(R"("uri": "my%20fit_1.bin")"), std::string::npos) << out->bytes;
  EXPECT_NE(out->bytes.find(R"("uri": "my%20fit_2.bin")"), std::string::npos) << out->bytes;
  EXPECT_NE(out->bytes.find(R"("max": [1,1,1])"), std::string::npos) << out->bytes;
  EXPECT_EQ(testing::valueAt<float>(out->buffers[0].second, 32), 1.0f);
}

}  // namespace
}  // namespace veskel::cli
