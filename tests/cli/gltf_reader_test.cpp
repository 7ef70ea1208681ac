#include "gltf_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cli/gltf_fixture.h"

namespace veskel::cli {
namespace {

using testing::GltfContainer;
using testing::GltfFiles;
using testing::SheetScene;

// Parses under the fixed name dir/scene.gltf. The external reader knows one path, dir/scene.bin,
// so an External scene reads only if its relative uri is joined to the folder of the glTF file.
// Any other path fails with a message that the reader passes on behind its own prefix.
std::optional<GltfMesh> parse(const GltfFiles& files,
                              const GltfLayerChoice& choice,
                              std::string& error) {
  const GltfExternalReader external = [&](const std::string& path, std::string& outError) {
    if (path == "dir/scene.bin") return std::optional<std::string>(files.bin);
    outError = path + ": cannot read: No such file or directory";
    return std::optional<std::string>();
  };
  return parseGltf("dir/scene.gltf", files.main, choice, external, error);
}

// The usual foreground choice. The fields are, in order: foreground or background, the node names
// to take, and the names to leave out. A foreground is held to stricter rules than a background,
// because its points must be writable back to the file.
GltfLayerChoice sheet() { return GltfLayerChoice{true, {"Sheet"}, {}}; }

// The sheet through its own scale (1 2 1) and turn (45 degrees about z), then its parent's
// translation (0.5 0 0).
Position expectedWorld(const float p[3]) {
  // This is both the cosine and the sine of 45 degrees. The scale comes before the turn, so y is
  // doubled first: the point (2, 1, 0) becomes (2, 2, 0), turns to (0, 2.83, 0) and ends at (0.5,
  // 2.83, 0).
  const double c = std::sqrt(0.5);
  const double x = p[0];
  const double y = 2.0 * p[1];
  return {x * c - y * c + 0.5, x * c + y * c, p[2]};
}

// Holds no state; it only lets each TEST_P run once for each container kind.
class GltfContainers : public ::testing::TestWithParam<GltfContainer> {};

TEST_P(GltfContainers, TakesTheNodesTrianglesInWorldSpace) {
  std::string error;
  const auto mesh = parse(SheetScene{}.build(GetParam()), sheet(), error);
  ASSERT_TRUE(mesh) << error;
  EXPECT_EQ(mesh->glb, GetParam() == GltfContainer::Glb);
  // The sheet is a grid of 3 by 3 points, row by row, so its 4 cells give the 8 triangles expected
  // below.
  ASSERT_EQ(mesh->positions.size(), 9u);
  for (std::size_t k = 0; k < 9; ++k) {
    const Position expected = expectedWorld(SheetScene::kSheet[k]);
    for (std::size_t axis = 0; axis < 3; ++axis) {
      // World coordinates reach about 4.24, where neighbouring doubles lie about 9e-16 apart, so
      // this bound allows a last-bit difference and little more.
      EXPECT_NEAR(mesh->positions[k][axis], expected[axis], 1e-15) << k;
    }
  }
  ASSERT_EQ(mesh->faceCount(), 8u);
  // The two triangles of the first cell, which share the diagonal from point 0 to point 4.
  EXPECT_EQ(std::vector<uint32_t>(mesh->faceVertices.begin(), mesh->faceVertices.begin() + 6),
            (std::vector<uint32_t>{0, 1, 4, 0, 4, 3}));
  EXPECT_EQ(mesh->nodeNames, std::vector<std::string>{"Sheet"});
  ASSERT_EQ(mesh->blocks.size(), 1u);
  EXPECT_TRUE(mesh->blocks[0].normals.has_value());
  EXPECT_FALSE(mesh->hasTangents);
}

INSTANTIATE_TEST_SUITE_P(All,
                         GltfContainers,
                         ::testing::Values(GltfContainer::External,
                                           GltfContainer::DataUri,
                                           GltfContainer::Glb));

// A matrix gives the node the transform its translation, rotation and scale give: the same
// points, to the last bit where the products are exact.
TEST(ReadGltf, AMatrixIsTheSameTransform) {
  SheetScene scene;
  // glTF stores a matrix column by column, so the translation is in the last four numbers, not in
  // every fourth one.
  scene.rigTransform = R"("matrix": [1,0,0,0, 0,1,0,0, 0,0,1,0, 0.5,0,0,1])";
  // The columns (0.5, 0.5) and (-1, 1) are a turn of 45 degrees after scales of sqrt(0.5) and
  // sqrt(2). Every entry is a short binary fraction, which is why the results can be compared with
  // EXPECT_EQ.
  scene.sheetTransform = R"("matrix": [0.5, 0.5, 0, 0, -1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1])";
  std::string error;
  const auto mesh = parse(scene.build(GltfContainer::DataUri), sheet(), error);
  ASSERT_TRUE(mesh) << error;
  // (x, y) goes to (0.5 x - y + 0.5, 0.5 x + y).
  EXPECT_EQ(mesh->positions[5], (Position{0.5 * 2 - 1 + 0.5, 0.5 * 2 + 1, 0}));
  // The block's toWorld includes the parent's translation, so its inverse leads straight back to
  // the stored point. The determinant is 0.5 * 1 + 1 * 0.5 = 1, which keeps the inverse exact too:
  // (0.5, 2) less 0.5 in x is (0, 2), and that goes to (0 + 2, 0 / -2 + 2 / 2) = (2, 1).
  const auto inverse = affineInverse(mesh->blocks[0].toWorld);
  ASSERT_TRUE(inverse);
  EXPECT_EQ(transformPoint(*inverse, mesh->positions[5]), (Position{2, 1, 0}));
}

TEST(ReadGltf, ABackgroundIsTheDefaultSceneLessWhatIsLeftOut) {
  std::string error;
  const GltfFiles files = SheetScene{}.build(GltfContainer::Glb);
  const auto all = parse(files, GltfLayerChoice{false, {}, {}}, error);
  ASSERT_TRUE(all) << error;
  EXPECT_EQ(all->nodeNames, (std::vector<std::string>{"Sheet", "Roof"}));
  // The 9 points of the sheet and 4 of the roof, joined in one list in the order of nodeNames.
  EXPECT_EQ(all->positions.size(), 13u);
  // Blocks are kept for a foreground only; a background has none, even though it read two nodes.
  EXPECT_TRUE(all->blocks.empty());
  const auto roof = parse(files, GltfLayerChoice{false, {}, {"Sheet"}}, error);
  ASSERT_TRUE(roof) << error;
  EXPECT_EQ(roof->nodeNames, std::vector<std::string>{"Roof"});
  EXPECT_EQ(roof->positions[1], (Position{3, -1, 2.5}));
  // A name the file does not have leaves a background empty, not wrong.
  const auto none = parse(files, GltfLayerChoice{false, {"Tree"}, {}}, error);
  // For a foreground the same unknown name is an error, as the table of bad input below shows.
  ASSERT_TRUE(none) << error;
  EXPECT_TRUE(none->positions.empty());
}

// A background takes a quantized POSITION as it is: unsigned bytes, normalized, are k / 255.
TEST(ReadGltf, ABackgroundTakesQuantizedPositions) {
  SheetScene scene;
  scene.positionType = 5121;
  // The text starts with a comma because it is spliced in behind other members of the accessor.
  scene.positionExtra = R"(, "normalized": true)";
  std::string error;
  // This has to be a background: a foreground refuses any POSITION that is not float. Points of
  // three bytes lie 3 apart here, so index 4 starts at byte 12. Its x and y are 0, which leaves
  // only the parent's 0.5 in world x.
  const auto mesh =
      parse(scene.build(GltfContainer::Glb), GltfLayerChoice{false, {"Sheet"}, {}}, error);
  ASSERT_TRUE(mesh) << error;
  // Point 5 is bytes 12 to 14 of the buffer: the first three of the float 1, 00 00 80.
  EXPECT_EQ(mesh->positions[4], (Position{0.5, 0, 128 / 255.0}));
}

// A strip turns every other triangle so that all face one way, and drops those with a
// repeated point; a fan shares its first point.
TEST(ReadGltf, StripsAndFansAreTriangles) {
  SheetScene strip;
  strip.sheetPrimitiveExtra = R"(, "mode": 5)";
  std::string error;
  const auto mesh = parse(strip.build(GltfContainer::DataUri), sheet(), error);
  ASSERT_TRUE(mesh) << error;
  // Indices 0 1 4 0 4 3 ...: the first triangle (0 1 4), the second (1 4 0) turned to (4 1 0);
  // the third (4 0 4) repeats a point.
  EXPECT_EQ(std::vector<uint32_t>(mesh->faceVertices.begin(), mesh->faceVertices.begin() + 6),
            (std::vector<uint32_t>{0, 1, 4, 4, 1, 0}));
  SheetScene fan;
  fan.sheetPrimitiveExtra = R"(, "mode": 6)";
  const auto fanned = parse(fan.build(GltfContainer::DataUri), sheet(), error);
  ASSERT_TRUE(fanned) << error;
  EXPECT_EQ(std::vector<uint32_t>(fanned->faceVertices.begin(), fanned->faceVertices.begin() + 3),
            (std::vector<uint32_t>{0, 1, 4}));
  // Only the first triangle is pinned above; for the rest it is enough that their first corner,
  // found through faceStarts, is the fan's shared point.
  for (std::size_t f = 0; f < fanned->faceCount(); ++f) {
    EXPECT_EQ(fanned->faceVertices[fanned->faceStarts[f]], 0u);
  }
}

struct BadGltf {
  SheetScene scene;
  GltfLayerChoice choice;
  std::string message;
};

// Takes a plain function pointer, so the lambdas in the table cannot capture anything. Each call
// starts from a fresh scene, which leaves one defect per case.
SheetScene with(void (*change)(SheetScene&)) {
  SheetScene scene;
  change(scene);
  return scene;
}

TEST(ReadGltf, BadInputIsOneLineNamingTheFile) {
  // The first case fails because two nodes have meshes and none is named. "Rig" exists but has no
  // mesh, so it gets a different message from the unknown "Tree".
  const std::vector<BadGltf> cases = {
      {SheetScene{}, GltfLayerChoice{},
       "dir/scene.gltf: give the foreground with --fg-node NAME; its mesh nodes are \"Sheet\", "
       "\"Roof\""},
      {SheetScene{}, GltfLayerChoice{true, {"Tree"}, {}},
       "dir/scene.gltf: --fg-node: no node named \"Tree\"; the mesh nodes are \"Sheet\", "
       "\"Roof\""},
      {SheetScene{}, GltfLayerChoice{true, {"Rig"}, {}},
       "dir/scene.gltf: --fg-node: node \"Rig\" has no mesh"},
      {with([](SheetScene& s) { s.secondSheetUser = true; }), sheet(),
       "dir/scene.gltf: node \"Sheet\": its mesh is used by several nodes (\"Sheet\", \"Copy\"), "
       "so its points cannot move for one alone"},
      {with([](SheetScene& s) { s.positionType = 5123; }), sheet(),
       "dir/scene.gltf: node \"Sheet\", primitive 0: POSITION is quantized (not float), which "
       "cannot be written back"},
      {with([](SheetScene& s) {
         // The empty objects would not make a valid sparse accessor, but the member's presence
         // alone decides the refusal.
         s.positionExtra = R"(, "sparse": {"count": 1, "indices": {}, "values": {}})";
       }),
       sheet(),
       "dir/scene.gltf: node \"Sheet\", primitive 0: POSITION is sparse, which cannot be written "
       "back"},
      {with([](SheetScene& s) {
         s.sheetPrimitiveExtra = R"(, "extensions": {"KHR_draco_mesh_compression": {}})";
       }),
       sheet(),
       "dir/scene.gltf: node \"Sheet\", primitive 0 is Draco-compressed, which is not read"},
      {with([](SheetScene& s) { s.sheetPrimitiveExtra = R"(, "targets": [{"POSITION": 1}])"; }),
       sheet(),
       "dir/scene.gltf: node \"Sheet\", primitive 0 has morph targets, whose moved points would "
       "not follow"},
      {with([](SheetScene& s) { s.sheetTransform = R"("scale": [1, 0, 1])"; }), sheet(),
       "dir/scene.gltf: node \"Sheet\": its transform cannot be inverted"},
      {with([](SheetScene& s) { s.binName = "lost.bin"; }), sheet(),
       "dir/scene.gltf: buffer 0: dir/lost.bin: cannot read: No such file or directory"},
      {with([](SheetScene& s) { s.rigTransform = R"("translation": [0.5, 0, 0,])"; }), sheet(),
       "dir/scene.gltf:6: unexpected character where a value should be"},
  };
  for (const BadGltf& c : cases) {
    std::string error;
    EXPECT_FALSE(parse(c.scene.build(GltfContainer::External), c.choice, error));
    EXPECT_EQ(error, c.message);
  }
}

TEST(ReadGltf, ABadContainerIsOneLine) {
  std::string glb = SheetScene{}.build(GltfContainer::Glb).main;
  std::string error;
  // Cutting the last 4 bytes leaves the length in the header as it was, so the two sizes in the
  // message differ by 4.
  EXPECT_FALSE(parse({glb.substr(0, glb.size() - 4), ""}, sheet(), error));
  EXPECT_EQ(error, "dir/scene.gltf: the GLB header gives " + std::to_string(glb.size()) +
                       " bytes, the file has " + std::to_string(glb.size() - 4));
  std::string data = SheetScene{}.build(GltfContainer::DataUri).main;
  // The 7 skips "base64," itself. Four characters replace four, so the length stays right and only
  // the alphabet is wrong.
  data.replace(data.find("base64,") + 7, 4, "!!!!");
  EXPECT_FALSE(parse({data, ""}, sheet(), error));
  EXPECT_EQ(error, "dir/scene.gltf: buffer 0: malformed base64 data");
  // Nothing but the version is given, so the version has to be checked before any search for nodes
  // or meshes.
  EXPECT_FALSE(parse({"{\"asset\": {\"version\": \"1.0\"}}", ""}, sheet(), error));
  EXPECT_EQ(error, "dir/scene.gltf: glTF version \"1.0\"; only 2.x is read");
}

}  // namespace
}  // namespace veskel::cli
