#include "stl_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/binary_bytes.h"
#include "cli/stl_fixture.h"
#include "stl_reader.h"

namespace veskel::cli {
namespace {

StlMesh read(const std::string& bytes) {
  std::string error;
  std::optional<StlMesh> mesh = parseStl("square.stl", bytes, error);
  EXPECT_TRUE(mesh) << error;
  return mesh ? std::move(*mesh) : StlMesh{};
}

TEST(WriteStl, NothingMovedIsTheSameFile) {
  for (const std::string& bytes : {std::string(testing::kAsciiStl), testing::binaryStl()}) {
    const StlMesh mesh = read(bytes);
    EXPECT_EQ(stlBytes(mesh, mesh.positions), bytes);
  }
  // A binary file stores floats: a move within half a float's step changes nothing.
  const StlMesh binary = read(testing::binaryStl());
  std::vector<Position> nudged = binary.positions;
  nudged[2][0] += 1e-12;
  EXPECT_EQ(stlBytes(binary, nudged), binary.bytes);
}

// Point 3 (1 1 0) rises to z = 1: both square facets use it, so it is rewritten in each and
// their normals are recomputed, (0 -1 1) and (-1 0 1) normalised; the triangle apart keeps
// its normal (nan in ASCII), and the header and attribute bytes stay.
TEST(WriteStl, RewritesAMovedPointInEveryFacetAndTheirNormals) {
  const double h = 0.7071067811865475;
  {
    const StlMesh mesh = read(testing::kAsciiStl);
    std::vector<Position> positions = mesh.positions;
    positions[2][2] = 1.0;
    std::string expected = testing::kAsciiStl;
    const auto replace = [&](const std::string& from, const std::string& to) {
      const std::size_t at = expected.find(from);
      ASSERT_NE(at, std::string::npos) << from;
      expected.replace(at, from.size(), to);
    };
    replace("normal 0 0 1\n", "normal 0 -0.7071067811865475 0.7071067811865475\n");
    replace("vertex 1.0 1 0\n", "vertex 1 1 1\n");
    replace("NORMAL 0 0 1.0\n", "NORMAL -0.7071067811865475 0 0.7071067811865475\n");
    replace("VERTEX 1 1 0\n", "VERTEX 1 1 1\n");
    EXPECT_EQ(stlBytes(mesh, positions), expected);
  }
  const StlMesh mesh = read(testing::binaryStl());
  std::vector<Position> positions = mesh.positions;
  positions[2][2] = 1.0;
  const std::string written = stlBytes(mesh, positions);
  ASSERT_EQ(written.size(), mesh.bytes.size());
  // The bytes that may change: the two normals and the two corners of point 3.
  const std::size_t facet0 = kStlHeaderBytes;
  const std::size_t facet1 = kStlHeaderBytes + kStlFacetBytes;
  std::string expected = mesh.bytes;
  const auto putFloats = [&](std::size_t at, Position values) {
    testing::BinaryBytes floats;
    for (const double v : values) floats.put(static_cast<float>(v));
    expected.replace(at, 12, floats.str());
  };
  putFloats(facet0, {0, -h, h});
  putFloats(facet0 + 12 + 24, {1, 1, 1});
  putFloats(facet1, {-h, 0, h});
  putFloats(facet1 + 12 + 12, {1, 1, 1});
  EXPECT_EQ(written, expected);
  // With the normals kept, only the corners change.
  ObjWriteSettings keep;
  keep.normals = ObjWriteSettings::Normals::Keep;
  const std::string kept = stlBytes(mesh, positions, keep);
  EXPECT_EQ(kept.substr(facet0, 12), mesh.bytes.substr(facet0, 12));
  EXPECT_EQ(read(kept).positions, positions);
}

}  // namespace
}  // namespace veskel::cli
