// The built `veskel` command on glTF files: the node flags, every container, the same fit as
// from OBJ, the buffers beside OUT, and bad input that writes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/gltf_fixture.h"
#include "cli/run_command.h"
#include "cli/temp_dir.h"
#include "gltf_reader.h"
#include "number_text.h"
#include "obj_reader.h"

namespace veskel::cli {
namespace {

using testing::GltfContainer;
using testing::GltfFiles;
using testing::Outcome;
using testing::readBytes;
using testing::SheetScene;
using testing::TempDir;

Outcome veskel(const std::vector<std::string>& args) {
  return testing::runCommand(VESKEL_CLI_PATH, args);
}

// The scene's files in `dir`: scene.gltf (with scene.bin) or scene.glb; gives the main one.
std::string writeScene(const TempDir& dir, GltfContainer container, const SheetScene& scene = {}) {
  const GltfFiles files = scene.build(container);
  if (!files.bin.empty()) dir.write(scene.binName, files.bin);
  return dir.write(container == GltfContainer::Glb ? "scene.glb" : "scene.gltf", files.main);
}

std::optional<GltfMesh> readLayer(const std::string& path, const std::string& node) {
  std::string error;
  auto mesh = readGltf(path, GltfLayerChoice{true, {node}, {}}, error);
  EXPECT_TRUE(mesh) << error;
  return mesh;
}

// The layer of `path` as OBJ text, every coordinate exactly as the reader gives it.
std::string asObj(const GltfMesh& mesh) {
  std::string text;
  for (const Position& p : mesh.positions) {
    text += "v " + shortestText(p[0]) + " " + shortestText(p[1]) + " " + shortestText(p[2]) + "\n";
  }
  for (std::size_t f = 0; f < mesh.faceCount(); ++f) {
    text += "f";
    for (std::size_t c = mesh.faceStarts[f]; c < mesh.faceStarts[f + 1]; ++c) {
      text += " " + std::to_string(mesh.faceVertices[c] + 1);
    }
    text += "\n";
  }
  return text;
}

class VeskelGltf : public ::testing::TestWithParam<GltfContainer> {};

// The sheet fitted onto the roof of the same file gives, in world space, the positions the
// same sheet and roof as OBJ give, up to the float the file stores in the node's space.
TEST_P(VeskelGltf, GivesTheFitOfTheSameMeshesAsObj) {
  const TempDir dir;
  const std::string scene = writeScene(dir, GetParam());
  const bool glb = GetParam() == GltfContainer::Glb;
  const std::string out = dir.file(glb ? "out.glb" : "out.gltf");
  const Outcome outcome = veskel({"--fg", scene, "--fg-node", "Sheet", "--bg", scene, "-o", out});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const auto sheet = readLayer(scene, "Sheet");
  const auto roof = readLayer(scene, "Roof");
  ASSERT_TRUE(sheet && roof);
  const std::string sheetObj = dir.write("sheet.obj", asObj(*sheet));
  const std::string roofObj = dir.write("roof.obj", asObj(*roof));
  const Outcome obj = veskel({"--fg", sheetObj, "--bg", roofObj, "-o", dir.file("out.obj")});
  ASSERT_EQ(obj.status, 0) << obj.err;
  std::string error;
  const auto expected = readObj(dir.file("out.obj"), error);
  ASSERT_TRUE(expected) << error;
  const auto fitted = readLayer(out, "Sheet");
  ASSERT_TRUE(fitted);
  std::size_t moved = 0;
  for (std::size_t k = 0; k < 9; ++k) {
    for (std::size_t axis = 0; axis < 3; ++axis) {
      EXPECT_NEAR(fitted->positions[k][axis], expected->positions[k][axis], 1e-6) << k;
    }
    moved += expected->positions[k][2] != 0.0;
  }
  EXPECT_GT(moved, 3u);
  // An external buffer that changed is beside OUT under OUT's name; the input's stays.
  if (GetParam() == GltfContainer::External) {
    EXPECT_NE(readBytes(dir.file("out.bin")), readBytes(dir.file("scene.bin")));
    EXPECT_EQ(readBytes(dir.file("scene.bin")), SheetScene{}.buffer());
  }
}

// Nothing found: OUT is the file as read, and no buffer is written beside it.
TEST_P(VeskelGltf, NothingMovedKeepsEveryByte) {
  const TempDir dir;
  const std::string scene = writeScene(dir, GetParam());
  const bool glb = GetParam() == GltfContainer::Glb;
  const std::string out = dir.file(glb ? "out.glb" : "out.gltf");
  const Outcome outcome =
      veskel({"--fg", scene, "--fg-node", "Sheet", "--bg", scene, "--direction", "-", "-o", out});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(readBytes(out), readBytes(scene));
  EXPECT_FALSE(std::filesystem::exists(dir.file("out.bin")));
}

INSTANTIATE_TEST_SUITE_P(All,
                         VeskelGltf,
                         ::testing::Values(GltfContainer::External,
                                           GltfContainer::DataUri,
                                           GltfContainer::Glb));

// --select-group names a node of the foreground; --bg-node takes only the named nodes of the
// --bg files; a foreground with TANGENT gets a warning that it is stale.
TEST(VeskelGltfNodes, SelectByNodeAndTakeBackgroundNodesByName) {
  const TempDir dir;
  SheetScene scene;
  scene.attributesExtra = R"(, "TANGENT": 1)";
  const std::string file = writeScene(dir, GltfContainer::Glb, scene);
  const std::string out = dir.file("out.glb");
  const Outcome outcome = veskel({"--fg", file, "--fg-node", "Sheet", "--bg", file, "--bg-node",
                                  "Roof", "--select-group", "Sheet", "-o", out});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_NE(outcome.err.find("veskel: warning: the foreground's TANGENT attributes are left as "
                             "they were, and are stale where points moved\n"),
            std::string::npos)
      << outcome.err;
  EXPECT_NE(readBytes(out), readBytes(file));
}

// --in-place writes the .gltf and its own buffer file over themselves, and no other file.
TEST(VeskelGltfNodes, InPlaceKeepsTheBuffersName) {
  const TempDir dir;
  const std::string scene = writeScene(dir, GltfContainer::External);
  const std::string json = readBytes(scene);
  // OUT is never a --bg file, so the surface is a file of its own.
  const std::string roof =
      dir.write("roof.obj", "v -5 -5 3\nv 5 -5 3\nv 5 5 3\nv -5 5 3\nf 1 2 3 4\n");
  const Outcome outcome = veskel({"--fg", scene, "--fg-node", "Sheet", "--bg", roof, "--in-place"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"roof.obj", "scene.bin", "scene.gltf"}));
  EXPECT_NE(readBytes(dir.file("scene.bin")), SheetScene{}.buffer());
  const std::string written = readBytes(scene);
  EXPECT_NE(written, json);
  EXPECT_NE(written.find("\"uri\": \"scene.bin\""), std::string::npos);
  const auto fitted = readLayer(scene, "Sheet");
  ASSERT_TRUE(fitted);
  EXPECT_EQ(fitted->positions[0][2], 3.0);
}

TEST(VeskelGltfNodes, BadInputIsOneLineAndWritesNothing) {
  struct Case {
    std::vector<std::string> args;  // after --fg scene.gltf; file names are in the folder
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"--bg", "scene.gltf", "-o", "out.gltf"},
       "scene.gltf: give the foreground with --fg-node NAME; its mesh nodes are \"Sheet\", "
       "\"Roof\""},
      {{"--fg-node", "Sheet", "--bg", "scene.gltf", "-o", "out.glb"},
       "out.glb: the output keeps the --fg file's container, .gltf, but its extension names "
       ".glb"},
      {{"--fg-node", "Sheet", "--bg", "scene.gltf", "--bg-node", "Tree", "-o", "out.gltf"},
       "--bg-node: no --bg glTF file has a mesh node named \"Tree\""},
      {{"--fg-node", "Sheet", "--bg", "scene.gltf", "--select-group", "Roof", "-o", "out.gltf"},
       "--select-group: no foreground node named \"Roof\" in scene.gltf; its nodes are Sheet"},
      {{"--fg-node", "Sheet", "--bg", "scene.gltf", "-o", "-"},
       "-o -: the external buffer scene.bin changed and cannot go to the standard output with "
       "the JSON"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const TempDir dir;
    writeScene(dir, GltfContainer::External);
    std::vector<std::string> args = {"--fg", dir.file("scene.gltf")};
    for (const std::string& arg : c.args) {
      const bool file = arg.find('.') != std::string::npos && arg != "-";
      args.push_back(file ? dir.file(arg) : arg);
    }
    const Outcome outcome = veskel(args);
    EXPECT_EQ(outcome.status, 1);
    std::string err = outcome.err;
    for (std::size_t at; (at = err.find(dir.file(""))) != std::string::npos;) {
      err.erase(at, dir.file("").size());
    }
    EXPECT_EQ(err, "veskel: " + c.message + "\n");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"scene.bin", "scene.gltf"}));
  }
}

}  // namespace
}  // namespace veskel::cli
