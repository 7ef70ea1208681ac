// The built `veskel` command on PLY and STL files: any mix of formats in, the --fg file's format
// out, the same fit whatever the format, nothing changed that need not change, and bad input
// named in one line with nothing written.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli/binary_bytes.h"
#include "cli/run_command.h"
#include "cli/temp_dir.h"
#include "obj_reader.h"
#include "ply_reader.h"
#include "stl_reader.h"

namespace veskel::cli {
namespace {

using testing::BinaryBytes;
using testing::Outcome;
using testing::readBytes;
using testing::TempDir;

// A 3 x 3 sheet of points at z = 0 (x and y from 0 to 2), four quads between them.
std::vector<Position> sheetPoints() {
  std::vector<Position> points;
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 3; ++x) points.push_back({double(x), double(y), 0.0});
  }
  return points;
}
std::vector<std::vector<int>> sheetQuads() {
  std::vector<std::vector<int>> quads;
  for (int r = 0; r < 2; ++r) {
    for (int c = 0; c < 2; ++c) {
      quads.push_back({r * 3 + c, r * 3 + c + 1, (r + 1) * 3 + c + 1, (r + 1) * 3 + c});
    }
  }
  return quads;
}

std::string sheetObj() {
  std::string text = "# sheet\n";
  for (const Position& p : sheetPoints()) {
    text += "v " + std::to_string(int(p[0])) + " " + std::to_string(int(p[1])) + " 0\n";
  }
  for (const auto& quad : sheetQuads()) {
    text += "f";
    for (const int k : quad) text += " " + std::to_string(k + 1);
    text += "\n";
  }
  return text;
}

// The sheet as PLY in `encoding` ("ascii", "binary_little_endian" or "binary_big_endian") with
// coordinates of `type` (float or double), normals and a colour per point.
std::string sheetPly(const std::string& encoding, const std::string& type) {
  std::string header = "ply\nformat " + encoding + " 1.0\ncomment a sheet\nelement vertex 9\n";
  for (const char* name : {"x", "y", "z", "nx", "ny", "nz"}) {
    header += "property " + type + " " + name + "\n";
  }
  header +=
      "property uchar red\nelement face 4\nproperty list uchar int vertex_indices\n"
      "end_header\n";
  if (encoding == "ascii") {
    for (const Position& p : sheetPoints()) {
      header += std::to_string(int(p[0])) + " " + std::to_string(int(p[1])) + " 0 0 0 1 200\n";
    }
    for (const auto& quad : sheetQuads()) {
      header += "4";
      for (const int k : quad) header += " " + std::to_string(k);
      header += "\n";
    }
    return header;
  }
  BinaryBytes bytes(encoding == "binary_big_endian");
  bytes.text(header);
  for (const Position& p : sheetPoints()) {
    const double values[6] = {p[0], p[1], p[2], 0, 0, 1};
    for (const double v : values) {
      if (type == "float") {
        bytes.put(static_cast<float>(v));
      } else {
        bytes.put(v);
      }
    }
    bytes.put(uint8_t{200});
  }
  for (const auto& quad : sheetQuads()) {
    bytes.put(uint8_t{4});
    for (const int k : quad) bytes.put(int32_t{k});
  }
  return bytes.str();
}

// The sheet as STL, each quad as two triangles.
std::string sheetStl(bool binary) {
  const std::vector<Position> points = sheetPoints();
  std::vector<std::vector<int>> triangles;
  for (const auto& q : sheetQuads()) {
    triangles.push_back({q[0], q[1], q[2]});
    triangles.push_back({q[0], q[2], q[3]});
  }
  if (!binary) {
    std::string text = "solid sheet\n";
    for (const auto& t : triangles) {
      text += "facet normal 0 0 1\nouter loop\n";
      for (const int k : t) {
        text += "vertex " + std::to_string(int(points[k][0])) + " " +
                std::to_string(int(points[k][1])) + " 0\n";
      }
      text += "endloop\nendfacet\n";
    }
    return text + "endsolid sheet\n";
  }
  BinaryBytes bytes;
  bytes.text(std::string(80, '_')).put(static_cast<uint32_t>(triangles.size()));
  for (const auto& t : triangles) {
    bytes.put(0.0f).put(0.0f).put(1.0f);
    for (const int k : t) {
      for (const double c : points[k]) bytes.put(static_cast<float>(c));
    }
    bytes.put(uint16_t{0xBEEF});
  }
  return bytes.str();
}

// A roof above the sheet, z = 1 + 0.3 x, which no float holds exactly at most points.
constexpr char kRoof[] = "v -1 -1 0.7\nv 3 -1 1.9\nv 3 3 1.9\nv -1 3 0.7\nf 1 2 3 4\n";

struct Format {
  const char* name;  // the fixture's file name
  std::string bytes;
  bool floats;  // stores float, not double
};

std::vector<Format> formats() {
  return {{"sheet.obj", sheetObj(), false},
          {"ascii.ply", sheetPly("ascii", "float"), true},
          {"little.ply", sheetPly("binary_little_endian", "float"), true},
          {"big.ply", sheetPly("binary_big_endian", "double"), false},
          {"double.ply", sheetPly("ascii", "double"), false},
          {"ascii.stl", sheetStl(false), false},
          {"binary.stl", sheetStl(true), true}};
}

// The points of a written file, by its extension.
std::vector<Position> pointsOf(const std::string& path) {
  std::string error;
  std::vector<Position> points;
  if (path.ends_with(".ply")) {
    if (const auto mesh = readPly(path, error)) points = mesh->positions;
  } else if (path.ends_with(".stl")) {
    if (const auto mesh = readStl(path, error)) points = mesh->positions;
  } else if (const auto mesh = readObj(path, error)) {
    points.assign(mesh->positions.begin(), mesh->positions.end());
  }
  EXPECT_TRUE(error.empty()) << error;
  return points;
}

Outcome veskel(const std::vector<std::string>& args) {
  return testing::runCommand(VESKEL_CLI_PATH, args);
}

// Each point of the fit of every format has the height the OBJ fit gives the point at its x
// and y, as the format stores it (float or double). Points are found by x and y, since an
// STL file numbers its points in the order its facets first use them.
TEST(VeskelFormats, EveryFormatGivesTheSameFit) {
  const TempDir dir;
  const std::string roof = dir.write("roof.obj", kRoof);
  std::vector<Position> expected;
  for (const Format& format : formats()) {
    SCOPED_TRACE(format.name);
    const std::string in = dir.write(format.name, format.bytes);
    const std::string out = dir.file(std::string("out-") + format.name);
    const Outcome outcome = veskel({"--fg", in, "--bg", roof, "-o", out});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const std::vector<Position> points = pointsOf(out);
    if (expected.empty()) expected = points;
    ASSERT_EQ(points.size(), expected.size());
    for (const Position& point : points) {
      const auto same = std::find_if(expected.begin(), expected.end(), [&](const Position& e) {
        return e[0] == point[0] && e[1] == point[1];
      });
      ASSERT_NE(same, expected.end());
      const double z = format.floats ? static_cast<float>((*same)[2]) : (*same)[2];
      EXPECT_EQ(point[2], z) << point[0] << " " << point[1];
      EXPECT_NE(point[2], 0.0);
    }
  }
}

// Any mix: the roof as PLY or STL gives the OBJ sheet the same fit as the roof as OBJ (its
// corners are exact in float, so every format holds the same roof).
TEST(VeskelFormats, ABackgroundOfAnyFormat) {
  const TempDir dir;
  const std::string sheet = dir.write("sheet.obj", sheetObj());
  const std::string asObj =
      dir.write("roof.obj", "v -1 -1 0.75\nv 3 -1 1.75\nv 3 3 1.75\nv -1 3 0.75\nf 1 2 3 4\n");
  BinaryBytes ply(true);
  ply.text(
      "ply\nformat binary_big_endian 1.0\nelement vertex 4\nproperty float x\n"
      "property float y\nproperty float z\nelement face 1\n"
      "property list uchar uint vertex_indices\nend_header\n");
  for (const float v : {-1.f, -1.f, .75f, 3.f, -1.f, 1.75f, 3.f, 3.f, 1.75f, -1.f, 3.f, .75f}) {
    ply.put(v);
  }
  ply.put(uint8_t{4}).put(0u).put(1u).put(2u).put(3u);
  const std::string asPly = dir.write("roof.ply", ply.str());
  const std::string asStl = dir.write(
      "roof.STL",
      "solid roof\nfacet normal 0 0 1\nouter loop\nvertex -1 -1 0.75\nvertex 3 -1 1.75\n"
      "vertex 3 3 1.75\nendloop\nendfacet\nfacet normal 0 0 1\nouter loop\nvertex -1 -1 0.75\n"
      "vertex 3 3 1.75\nvertex -1 3 0.75\nendloop\nendfacet\nendsolid roof\n");
  std::vector<std::string> outputs;
  for (const std::string& roof : {asObj, asPly, asStl}) {
    outputs.push_back(dir.file("out" + std::to_string(outputs.size()) + ".obj"));
    const Outcome outcome = veskel({"--fg", sheet, "--bg", roof, "-o", outputs.back()});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
  }
  EXPECT_NE(readBytes(outputs[0]), sheetObj());
  EXPECT_EQ(readBytes(outputs[1]), readBytes(outputs[0]));
  EXPECT_EQ(readBytes(outputs[2]), readBytes(outputs[0]));
}

// Nothing found (the surface is below and the search goes up): every file comes out as read,
// to a file and to the standard output.
TEST(VeskelFormats, NothingMovedKeepsEveryByte) {
  const TempDir dir;
  const std::string below =
      dir.write("below.obj", "v -1 -1 -5\nv 3 -1 -5\nv 3 3 -5\nv -1 3 -5\nf 1 2 3 4\n");
  for (const Format& format : formats()) {
    SCOPED_TRACE(format.name);
    const std::string in = dir.write(format.name, format.bytes);
    const std::string out = dir.file(std::string("out-") + format.name);
    const Outcome outcome = veskel({"--fg", in, "--bg", below, "-o", out});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(readBytes(out), format.bytes);
    const Outcome piped = veskel({"--fg", in, "--bg", below, "-o", "-", "-q"});
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, format.bytes);
  }
}

struct BadRun {
  std::string name;   // the --fg file's name
  std::string bytes;  // its content
  std::vector<std::string> more;
  std::string message;  // after "veskel: " and the folder
};

TEST(VeskelFormats, BadInputIsOneLineAndWritesNothing) {
  const std::vector<BadRun> cases = {
      {"sheet.ply",
       sheetPly("ascii", "float"),
       {"-o", "out.obj"},
       "out.obj: the output is written in the --fg file's format, PLY, but its extension names "
       "OBJ"},
      {"sheet.stl",
       sheetStl(true),
       {"-o", "out.PLY"},
       "out.PLY: the output is written in the --fg file's format, STL, but its extension names "
       "PLY"},
      {"sheet.ply",
       sheetObj(),
       {"-o", "out.ply"},
       "sheet.ply: not a PLY file (it does not start with a \"ply\" line)"},
      {"sheet.obj",
       sheetPly("ascii", "float"),
       {"-o", "out.obj"},
       "sheet.obj: a PLY file by its content, named as OBJ"},
      {"sheet.stl",
       sheetStl(true).substr(0, 200),
       {"-o", "out.stl"},
       "sheet.stl: a binary STL of 8 facets takes 484 bytes, the file has 200"},
      {"sheet.ply",
       sheetPly("binary_little_endian", "float"),
       {"-o", "o.ply", "--select-group", "top"},
       "--select-group: sheet.ply is a PLY file, which names no groups"},
      {"sheet.gltf", "{}", {"-o", "out.gltf"}, "sheet.gltf: no asset.version: not a glTF file"}};
  for (const BadRun& c : cases) {
    SCOPED_TRACE(c.message);
    const TempDir dir;
    dir.write("roof.obj", kRoof);
    dir.write(c.name, c.bytes);
    std::vector<std::string> args = {"--fg", dir.file(c.name), "--bg", dir.file("roof.obj")};
    for (const std::string& arg : c.more) {
      args.push_back(arg.starts_with("-") || arg == "top" ? arg : dir.file(arg));
    }
    const Outcome outcome = veskel(args);
    EXPECT_EQ(outcome.status, 1);
    std::string err = outcome.err;
    for (std::size_t at; (at = err.find(dir.file(""))) != std::string::npos;) {
      err.erase(at, dir.file("").size());
    }
    EXPECT_EQ(err, "veskel: " + c.message + "\n");
    std::vector<std::string> files = {c.name, "roof.obj"};
    std::sort(files.begin(), files.end());
    EXPECT_EQ(dir.names(), files);
  }
}

// The examples of each format run as the README shows, every point of the sheet moving.
TEST(VeskelFormats, TheExamplesOfEachFormat) {
  const TempDir dir;
  const std::string examples = std::string(VESKEL_SOURCE_DIR) + "/examples/";
  const std::vector<std::vector<std::string>> runs = {
      {"--fg", examples + "sheet.obj", "--bg", examples + "scan.ply", "-o",
       dir.file("sheet-scan.obj")},
      {"--fg", examples + "sheet.stl", "--bg", examples + "surface.obj", "-o",
       dir.file("sheet-fit.stl"), "--thickness", "0.05"},
      {"--fg", examples + "scene.gltf", "--fg-node", "Sheet", "--bg", examples + "scene.gltf", "-o",
       dir.file("scene-fit.gltf")}};
  for (const std::vector<std::string>& run : runs) {
    const Outcome outcome = veskel(run);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_TRUE(outcome.err.starts_with("veskel: 121 selected, 121 moved, ")) << outcome.err;
  }
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"scene-fit.bin", "scene-fit.gltf",
                                                   "sheet-fit.stl", "sheet-scan.obj"}));
}

// Files written by a real exporter (Blender's PLY, STL and glTF, tests/cli/exported/export.py):
// read, kept byte for byte when nothing moves, and fitted onto a roof above them (+z; glTF is
// y-up, and its roof is a node of the same file).
TEST(VeskelFormats, FilesOfARealExporter) {
  const std::string folder = std::string(VESKEL_SOURCE_DIR) + "/tests/cli/exported/";
  const struct {
    const char* name;
    std::vector<std::string> flags;
  } files[] = {{"grid_ascii.ply", {}},
               {"grid_binary.ply", {}},
               {"grid_ascii.stl", {}},
               {"grid_binary.stl", {}},
               {"scene.gltf", {"--fg-node", "Grid", "--axis", "y"}},
               {"scene.glb", {"--fg-node", "Grid", "--axis", "y"}}};
  for (const auto& file : files) {
    SCOPED_TRACE(file.name);
    const TempDir dir;
    // Copied beside OUT, so that a glTF file names its buffer from OUT's folder as it did.
    const std::string in = dir.write(file.name, readBytes(folder + file.name));
    if (std::string(file.name) == "scene.gltf") {
      dir.write("scene.bin", readBytes(folder + "scene.bin"));
    }
    const bool gltf = std::string(file.name).starts_with("scene");
    const std::string roof =
        !gltf ? dir.write("roof.obj", "v -5 -5 1.5\nv 5 -5 1.5\nv 5 5 2\nv -5 5 2\nf 1 2 3 4\n")
              : in;
    const std::string out = dir.file(std::string("out-") + file.name);
    std::vector<std::string> args = {"--fg", in, "--bg", roof, "-o", out};
    args.insert(args.end(), file.flags.begin(), file.flags.end());
    std::vector<std::string> away = args;
    away.insert(away.end(), {"--direction", "-"});
    Outcome outcome = veskel(away);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(readBytes(out), readBytes(in));
    outcome = veskel(args);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_NE(outcome.err.find(" 9 selected, 9 moved"), std::string::npos) << outcome.err;
    EXPECT_NE(readBytes(out), readBytes(in));
  }
}

}  // namespace
}  // namespace veskel::cli
