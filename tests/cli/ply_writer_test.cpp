#include "ply_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "cli/binary_bytes.h"
#include "cli/ply_fixture.h"
#include "ply_reader.h"

namespace veskel::cli {
namespace {

using testing::plyFixture;

PlyMesh readFixture(PlyEncoding encoding) {
  std::string error;
  std::optional<PlyMesh> mesh = parsePly("scan.ply", plyFixture(encoding), error);
  EXPECT_TRUE(mesh) << error;
  return mesh ? std::move(*mesh) : PlyMesh{};
}

std::size_t fieldSize(const PlyMesh& mesh, std::size_t at) {
  return mesh.fieldLength.empty() ? plyTypeSize(mesh.types[at % mesh.fields])
                                  : mesh.fieldLength[at];
}

// The file's bytes with the given fields (vertex, field) each replaced by one '#', so that two
// files that differ only there compare equal.
std::string masked(const PlyMesh& mesh, std::vector<std::pair<std::size_t, std::size_t>> fields) {
  std::vector<std::size_t> at;
  for (const auto& [vertex, field] : fields) at.push_back(vertex * mesh.fields + field);
  std::sort(at.begin(), at.end(),
            [&](std::size_t a, std::size_t b) { return mesh.fieldBegin[a] < mesh.fieldBegin[b]; });
  std::string out;
  std::size_t copied = 0;
  for (const std::size_t k : at) {
    out.append(mesh.bytes, copied, mesh.fieldBegin[k] - copied);
    out += '#';
    copied = mesh.fieldBegin[k] + fieldSize(mesh, k);
  }
  return out + mesh.bytes.substr(copied);
}

// The normal of vertex k as the file holds it.
Position normalOf(const PlyMesh& mesh, std::size_t k) {
  Position normal{};
  for (std::size_t axis = 0; axis < 3; ++axis) {
    const std::size_t at = k * mesh.fields + kNx + axis;
    if (mesh.encoding == PlyEncoding::Ascii) {
      normal[axis] = parsePlyReal(mesh.bytes.substr(mesh.fieldBegin[at], mesh.fieldLength[at]),
                                  mesh.types[kNx + axis])
                         .value;
    } else {
      normal[axis] = testing::valueAt<float>(mesh.bytes, mesh.fieldBegin[at],
                                             mesh.encoding == PlyEncoding::BinaryBigEndian);
    }
  }
  return normal;
}

class PlyWrite : public ::testing::TestWithParam<PlyEncoding> {};

TEST_P(PlyWrite, NothingMovedIsTheSameFile) {
  const PlyMesh mesh = readFixture(GetParam());
  EXPECT_EQ(plyBytes(mesh, mesh.positions), mesh.bytes);
  // A move smaller than half a float's step stores the same float: nothing changes.
  std::vector<Position> nudged = mesh.positions;
  nudged[2][2] += 1e-9;
  EXPECT_EQ(plyBytes(mesh, nudged), mesh.bytes);
}

// Point 1 moves up to z = 1: its z changes, and so do the normals of the points of the faces
// that use it (both faces: points 1 to 4); point 5, on no face, keeps its normal, and every
// other byte (header, colours, confidences, faces, edges) stays.
TEST_P(PlyWrite, OnlyTheMovedCoordinatesAndTheStaleNormalsChange) {
  const PlyMesh mesh = readFixture(GetParam());
  std::vector<Position> positions = mesh.positions;
  positions[0][2] = 1.0;
  const std::string written = plyBytes(mesh, positions);
  std::string error;
  const auto back = parsePly("out.ply", written, error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(back->positions, positions);
  std::vector<std::pair<std::size_t, std::size_t>> changed = {{0, kZ}};
  for (std::size_t k = 0; k < 4; ++k) {
    for (std::size_t f = kNx; f <= kNz; ++f) changed.emplace_back(k, f);
  }
  EXPECT_EQ(masked(*back, changed), masked(mesh, changed));
  // Point 2 is on the quad alone: its normal is the quad's, the sum of its fan's two cross
  // products from point 1, (1 -0.5 1) + (-0.5 1 1), normalised.
  const Position n = normalOf(*back, 1);
  const double length = std::sqrt(0.5 * 0.5 + 0.5 * 0.5 + 2.0 * 2.0);
  EXPECT_NEAR(n[0], 0.5 / length, 1e-7);
  EXPECT_NEAR(n[1], 0.5 / length, 1e-7);
  EXPECT_NEAR(n[2], 2.0 / length, 1e-7);
  EXPECT_EQ(normalOf(*back, 4), normalOf(mesh, 4));
  // With the normals kept, only z changes.
  ObjWriteSettings keep;
  keep.normals = ObjWriteSettings::Normals::Keep;
  const auto kept = parsePly("kept.ply", plyBytes(mesh, positions, keep), error);
  ASSERT_TRUE(kept) << error;
  EXPECT_EQ(masked(*kept, {{0, kZ}}), masked(mesh, {{0, kZ}}));
}

// A fresh normal equal to the old one keeps its bytes: point 3 back down to z = 0 leaves every
// face flat and facing +z, so only its z changes.
TEST_P(PlyWrite, AFreshNormalEqualToTheOldKeepsItsBytes) {
  const PlyMesh mesh = readFixture(GetParam());
  std::vector<Position> positions = mesh.positions;
  positions[2][2] = 0.0;
  std::string error;
  const auto back = parsePly("out.ply", plyBytes(mesh, positions), error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(masked(*back, {{2, kZ}}), masked(mesh, {{2, kZ}}));
}

INSTANTIATE_TEST_SUITE_P(All,
                         PlyWrite,
                         ::testing::Values(PlyEncoding::Ascii,
                                           PlyEncoding::BinaryLittleEndian,
                                           PlyEncoding::BinaryBigEndian));

// ASCII numbers written anew are the shortest text of the value as the property's type holds
// it: a float's nearest float, a double's double; --precision gives the digits asked for.
TEST(WritePly, WritesEachNumberInItsPropertysType) {
  const std::string text =
      "ply\nformat ascii 1.0\nelement vertex 1\nproperty double x\nproperty float y\n"
      "property float z\nend_header\n0 0 0\n";
  std::string error;
  const auto mesh = parsePly("types.ply", text, error);
  ASSERT_TRUE(mesh) << error;
  const std::vector<Position> positions = {{0.1 + 0.2, 0.1 + 0.2, 1.0 / 3.0}};
  const std::string head = text.substr(0, text.size() - 6);
  EXPECT_EQ(plyBytes(*mesh, positions), head + "0.30000000000000004 0.3 0.33333334\n");
  ObjWriteSettings digits;
  digits.digits = 3;
  EXPECT_EQ(plyBytes(*mesh, positions, digits), head + "0.3 0.3 0.333\n");
}

}  // namespace
}  // namespace veskel::cli
