/*
 * Feeds whole PLY files, held in strings, to `parsePly` and compares the mesh or the error text
 * that comes back. Good input covers the three encodings through one shared fixture, mixed
 * property types in ASCII, and a binary cloud of points without faces. Bad input is mostly a table
 * of file bytes and the exact message expected, run through one parameterised test. Where a mesh
 * is expected, the result is asserted before it is dereferenced, with the parser's error as the
 * failure text.
 */
#include "ply_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "cli/binary_bytes.h"
#include "cli/ply_fixture.h"

namespace veskel::cli {
namespace {

using testing::BinaryBytes;
using testing::plyFixture;

class PlyEncodings : public ::testing::TestWithParam<PlyEncoding> {};

// The fixture gives the same five points and two faces in each encoding, so one set of
// expectations serves all three and only the look at the raw bytes branches.
TEST_P(PlyEncodings, TakesThePointsTheFacesAndWhereTheFieldsStand) {
  const std::string bytes = plyFixture(GetParam());
  std::string error;
  const auto mesh = parsePly("scan.ply", bytes, error);
  ASSERT_TRUE(mesh) << error;
  EXPECT_EQ(mesh->encoding, GetParam());
  ASSERT_EQ(mesh->positions.size(), 5u);
  for (std::size_t k = 0; k < 5; ++k) {
    for (std::size_t axis = 0; axis < 3; ++axis) {
      // Compared exactly, not within a tolerance: a coordinate must come back as the same value
      // whichever encoding carried it.
      EXPECT_EQ(mesh->positions[k][axis], testing::kPlyPoints[k][axis]) << k << " " << axis;
    }
  }
  // Offsets into faceVertices, one more than there are faces: face k owns the entries from
  // faceStarts[k] up to faceStarts[k + 1]. Here 0 to 4 is a quad (0 1 2 3) and 4 to 7 a triangle
  // (0 2 3).
  EXPECT_EQ(mesh->faceStarts, (std::vector<std::size_t>{0, 4, 7}));
  EXPECT_EQ(mesh->faceVertices, (std::vector<uint32_t>{0, 1, 2, 3, 0, 2, 3}));
  ASSERT_TRUE(mesh->hasNormals());
  // The mesh keeps the input unchanged because fieldBegin holds offsets into it; the checks below
  // index `bytes` with those offsets.
  EXPECT_EQ(mesh->bytes, bytes);
  // The third point's z: "0.5" in ASCII, its four bytes in binary; its nz "1.0" or 1.0f.
  const std::size_t z = mesh->fieldBegin[2 * 6 + kZ];
  // Fields are laid out vertex by vertex, six to a vertex in this fixture, so the third point's
  // fields start at 2 * 6 = 12.
  const std::size_t nz = mesh->fieldBegin[2 * 6 + kNz];
  // Text fields vary in width, so their length is looked up in fieldLength; a binary float has a
  // fixed width and needs only its offset and byte order.
  if (GetParam() == PlyEncoding::Ascii) {
    EXPECT_EQ(bytes.substr(z, mesh->fieldLength[2 * 6 + kZ]), "0.5");
    EXPECT_EQ(bytes.substr(nz, mesh->fieldLength[2 * 6 + kNz]), "1.0");
  } else {
    const bool big = GetParam() == PlyEncoding::BinaryBigEndian;
    EXPECT_EQ(testing::valueAt<float>(bytes, z, big), 0.5f);
    EXPECT_EQ(testing::valueAt<float>(bytes, nz, big), 1.0f);
  }
}

INSTANTIATE_TEST_SUITE_P(All,
                         PlyEncodings,
                         ::testing::Values(PlyEncoding::Ascii,
                                           PlyEncoding::BinaryLittleEndian,
                                           PlyEncoding::BinaryBigEndian));

// A float property reads as the float nearest its text, not as the double; a double as the
// double. Elements may come in any order, lists of any integer type, CRLF header lines.
TEST(ReadPly, ReadsEachTypeAsItsOwn) {
  // The face row stands before the vertices it refers to, and a blank line sits between two vertex
  // rows; neither may upset the reading of the rows.
  const std::string text =
      "ply\r\nformat ascii 1.0\r\n"
      "element face 1\r\nproperty list ushort uint vertex_index\r\n"
      "element vertex 3\r\nproperty double x\r\nproperty double y\r\nproperty float z\r\n"
      "end_header\r\n"
      "3 2 1 0\r\n"
      "0.1 +2 0.1\r\n"
      "\r\n"
      "-0 1e-3 -2.5e1\r\n"
      "0 0 0\r\n";
  std::string error;
  const auto mesh = parsePly("mixed.ply", text, error);
  ASSERT_TRUE(mesh) << error;
  EXPECT_EQ(mesh->positions[0][0], 0.1);
  EXPECT_EQ(mesh->positions[0][1], 2.0);
  // 0.1f widened to double differs from 0.1, so the same text "0.1" must give two different values
  // in the x and z columns.
  EXPECT_EQ(mesh->positions[0][2], static_cast<double>(0.1f));
  // -0.0 == 0.0 holds, so an equality check could not tell whether the sign was lost.
  EXPECT_TRUE(std::signbit(mesh->positions[1][0]));
  EXPECT_EQ(mesh->positions[1][2], -25.0);
  EXPECT_EQ(mesh->faceVertices, (std::vector<uint32_t>{2, 1, 0}));
  EXPECT_FALSE(mesh->hasNormals());
  EXPECT_EQ(mesh->types[kX], PlyType::Float64);
  EXPECT_EQ(mesh->types[kZ], PlyType::Float32);
}

TEST(ReadPly, AVertexElementWithoutFacesIsAPointCloud) {
  // The byte order given here has to agree with the format line written into the header below.
  BinaryBytes bytes(true);
  bytes.text(
      "ply\nformat binary_big_endian 1.0\nelement vertex 2\n"
      "property double x\nproperty double y\nproperty double z\nend_header\n");
  // The loop variable is a double to match the header's property types: six values of eight bytes,
  // three to a point.
  for (const double v : {1.0, 2.0, 3.0, -1.0, -2.0, -3.0}) bytes.put(v);
  std::string error;
  const auto mesh = parsePly("cloud.ply", bytes.str(), error);
  ASSERT_TRUE(mesh) << error;
  EXPECT_EQ(mesh->positions, (std::vector<Position>{{1, 2, 3}, {-1, -2, -3}}));
  EXPECT_EQ(mesh->faceCount(), 0u);
}

constexpr char kHead[] =
    "ply\nformat ascii 1.0\nelement vertex 2\nproperty float x\nproperty float y\n"
    "property float z\nelement face 1\nproperty list uchar int vertex_indices\nend_header\n";

// One row of the table: a whole file and the complete message it must give.
struct BadPly {
  std::string bytes;
  std::string message;
};

class BadPlyFiles : public ::testing::TestWithParam<BadPly> {};

TEST_P(BadPlyFiles, GiveOneLineNamingTheFile) {
  std::string error;
  // The message is compared in full, so a change to its wording, its line number or its quoting
  // has to be made in the table as well.
  EXPECT_FALSE(parsePly("bad.ply", GetParam().bytes, error));
  EXPECT_EQ(error, GetParam().message);
}

// One point and a triangle, its last `cut` bytes cut off or `extra` zeros after it.
std::string binaryTriangle(std::size_t cut, std::size_t extra) {
  BinaryBytes bytes;
  bytes.text(
      "ply\nformat binary_little_endian 1.0\nelement vertex 1\nproperty float x\n"
      "property float y\nproperty float z\nelement face 1\n"
      "property list uchar int vertex_indices\nend_header\n");
  // The argument types set the widths: three floats, a one-byte count and three four-byte ints, 25
  // bytes of data as the header declares. Each corner is vertex 0, the only index in range with
  // one vertex.
  bytes.put(1.0f).put(2.0f).put(3.0f).put(uint8_t{3}).put(0).put(0).put(0);
  // `cut` must not exceed the size, or the unsigned subtraction wraps and nothing is cut. A cut of
  // 1 leaves three bytes of the last index.
  return bytes.str().substr(0, bytes.str().size() - cut) + std::string(extra, '\0');
}

// Faults of a whole element, such as a missing z, are reported at its element line, 3 or 7, not at
// a property line. ASCII data errors give a line; binary ones have none to give. Vertices and
// faces are numbered from 1 in messages, while indices in the file count from 0, so with 2
// vertices index 2 is already out. 1e39 is finite as a double but beyond a float's largest value,
// about 3.4e38, and 300 does not fit a uchar count. Rows "3 0 1 1" repeat a vertex to stay in
// range.
INSTANTIATE_TEST_SUITE_P(
    Table,
    BadPlyFiles,
    ::testing::Values(
        BadPly{"v 0 0 0\n", "bad.ply: not a PLY file (it does not start with a \"ply\" line)"},
        BadPly{"ply\nformat ascii 1.0\nelement vertex 1\n",
               "bad.ply: the header has no end_header line"},
        BadPly{"ply\nelement vertex 1\nproperty float x\nend_header\n",
               "bad.ply: the header has no format line"},
        BadPly{"ply\nformat binary 1.0\nend_header\n", "bad.ply:2: unknown format \"binary\""},
        BadPly{"ply\nformat ascii 2.0\nend_header\n",
               "bad.ply:2: the format line must be \"format ENCODING 1.0\""},
        BadPly{"ply\nformat ascii 1.0\nproperty float x\nend_header\n",
               "bad.ply:3: a property line before any element line"},
        BadPly{"ply\nformat ascii 1.0\nelement vertex -1\nend_header\n",
               "bad.ply:3: malformed element count \"-1\""},
        BadPly{"ply\nformat ascii 1.0\nelement vertex 1\nproperty half x\nend_header\n",
               "bad.ply:4: unknown property type \"half\""},
        BadPly{"ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float y\n"
               "end_header\n0 0\n",
               "bad.ply:3: the vertex element has no z property"},
        BadPly{"ply\nformat ascii 1.0\nelement vertex 1\nproperty int x\nproperty float y\n"
               "property float z\nend_header\n0 0 0\n",
               "bad.ply:3: the vertex property x must be float or double"},
        BadPly{"ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float y\n"
               "property float z\nelement face 1\nproperty list uchar float vertex_indices\n"
               "end_header\n0 0 0\n3 0 0 0\n",
               "bad.ply:7: the face list vertex_indices must be of an integer type"},
        BadPly{"ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float y\n"
               "property float z\nelement face 1\nproperty uchar flags\nend_header\n0 0 0\n1\n",
               "bad.ply:7: the face element has no vertex_indices list"},
        BadPly{"ply\nformat ascii 1.0\nend_header\n", "bad.ply: no vertex element"},
        BadPly{"ply\nformat ascii 1.0\nelement vertex 0\nproperty float x\nproperty float y\n"
               "property float z\nend_header\n",
               "bad.ply: no vertices (the vertex element is empty)"},
        BadPly{"ply\nformat ascii 1.0\nelement vertex 9000\nproperty float x\nproperty float y\n"
               "property float z\nend_header\n0 0 0\n",
               "bad.ply:3: element vertex counts 9000 records, more than the file holds"},
        BadPly{"ply\nformat ascii 1.0\nbogus line\nend_header\n",
               "bad.ply:3: unknown header line \"bogus line\""},
        BadPly{std::string(kHead) + "0 0 0\n1 0 0\n3 0 1 2\n",
               "bad.ply:12: face 1: vertex index 2 out of range (the file has 2 vertices, from 0)"},
        BadPly{
            std::string(kHead) + "0 0 0\n1 0 0\n3 0 1 -1\n",
            "bad.ply:12: face 1: vertex index -1 out of range (the file has 2 vertices, from 0)"},
        BadPly{std::string(kHead) + "0 0 0\n1 0 0\n2 0 1\n",
               "bad.ply:12: face 1 has 2 vertices; a face needs at least 3"},
        BadPly{std::string(kHead) + "0 0 0\n1 0\n3 0 1 1\n",
               "bad.ply:11: vertex 2: fewer values than the header gives its properties"},
        BadPly{std::string(kHead) + "0 0 0 0\n1 0 0\n3 0 1 1\n",
               "bad.ply:10: vertex 1: more values than the header gives its properties"},
        BadPly{std::string(kHead) + "0 0 0\n1 0 nan\n3 0 1 1\n",
               "bad.ply:11: number is not finite: \"nan\""},
        BadPly{std::string(kHead) + "0 0 0\n1 0 1e39\n3 0 1 1\n",
               "bad.ply:11: number is not finite: \"1e39\""},
        BadPly{std::string(kHead) + "0 0 0\n1 0 1,5\n3 0 1 1\n",
               "bad.ply:11: malformed number \"1,5\""},
        BadPly{std::string(kHead) + "0 0 0\n1 0 0\n300 0 1 1\n",
               "bad.ply:12: integer out of range of its type: \"300\""},
        BadPly{std::string(kHead) + "0 0 0\n1 0 0\n3 0 1 1\nextra\n",
               "bad.ply:13: data after the last element"},
        BadPly{binaryTriangle(1, 0), "bad.ply: the data ends inside face 1 of 1"},
        BadPly{binaryTriangle(0, 2), "bad.ply: 2 bytes after the last element"}));

TEST(ReadPly, ABinaryPointThatIsNotFiniteIsBadInput) {
  BinaryBytes bytes;
  bytes.text(
      "ply\nformat binary_little_endian 1.0\nelement vertex 1\nproperty float x\n"
      "property float y\nproperty float z\nend_header\n");
  // Only y is infinite, so the message has to pick out the property as well as the vertex.
  bytes.put(0.0f).put(std::numeric_limits<float>::infinity()).put(0.0f);
  std::string error;
  EXPECT_FALSE(parsePly("inf.ply", bytes.str(), error));
  EXPECT_EQ(error, "inf.ply: vertex 1: y is not finite");
}

}  // namespace
}  // namespace veskel::cli
