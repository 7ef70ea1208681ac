#include "obj_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "cli/temp_dir.h"
#include "number_text.h"
#include "obj_reader.h"
#include "recomputed_normals.h"

namespace veskel::cli {
namespace {

TEST(PositionChanged, ComparesEveryBit) {
  EXPECT_FALSE(positionChanged({1, 2, 3}, {1, 2, 3}));
  EXPECT_TRUE(positionChanged({0, 0, 0}, {0, -0.0, 0}));
  EXPECT_TRUE(positionChanged({1, 2, 3}, {1, 2, std::nextafter(3.0, 4.0)}));
}

// Every written coordinate reads back to exactly the double the fit gave, whatever its size.
TEST(WriteObj, WrittenCoordinatesReadBackBitForBit) {
  const uint32_t seed = 99;
  SCOPED_TRACE(::testing::Message() << "seed " << seed);
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_int_distribution<int> exponent(-300, 300);
  std::string text;
  for (int k = 0; k < 2000; ++k) text += "v 0 0 0 0.5 0.5 0.5\n";
  text += "f 1 2 3\n";
  const testing::TempDir dir;
  std::string error;
  const auto mesh = parseObj("in.obj", text, error);
  ASSERT_TRUE(mesh) << error;
  std::vector<Position> positions(mesh->positions.size());
  for (Position& position : positions) {
    for (double& coordinate : position) {
      coordinate = std::ldexp(unit(random), exponent(random));
      if (random() % 7 == 0)
        coordinate = std::bit_cast<double>(random() & ~(uint64_t{0x7ff} << 52));
    }
  }
  ASSERT_TRUE(writeObj(*mesh, positions, dir.file("out.obj"), error)) << error;
  const auto back = readObj(dir.file("out.obj"), error);
  ASSERT_TRUE(back) << error;
  ASSERT_EQ(back->positions.size(), positions.size());
  for (std::size_t k = 0; k < positions.size(); ++k) {
    ASSERT_FALSE(positionChanged(back->positions[k], positions[k])) << "vertex " << k + 1;
  }
  EXPECT_NE(back->text().find(" 0.5 0.5 0.5\n"), std::string::npos);
}

// A mesh large enough to be written in parts on several threads: the text is still the file
// with exactly the moved points' coordinates replaced, parts meeting anywhere, and the file on
// disk is that text.
TEST(WriteObj, WritesALargeMeshInPartsAsOneText) {
  std::string text, expected;
  std::vector<Position> moved;
  for (int k = 0; k < 200000; ++k) {
    const std::string tail = k % 5 == 0 ? " 1 0 0 # coloured\n" : "\n";
    text += "v " + std::to_string(k) + " 2 3" + tail;
    const bool moves = k % 3 != 1;
    moved.push_back(moves ? Position{k + 0.25, -0.0, 1e-300} : Position{double(k), 2, 3});
    expected += moves ? "v " + shortestText(k + 0.25) + " -0 1e-300" + tail
                      : "v " + std::to_string(k) + " 2 3" + tail;
    if (k % 1000 == 999) {
      text += "f -1 -2 -3\n# row\n";
      expected += "f -1 -2 -3\n# row\n";
    }
  }
  std::string error;
  const auto mesh = parseObj("big.obj", text, error);
  ASSERT_TRUE(mesh) << error;
  EXPECT_EQ(objText(*mesh, mesh->positions), text);
  const std::string written = objText(*mesh, moved);
  EXPECT_TRUE(written == expected);
  const testing::TempDir dir;
  ASSERT_TRUE(writeObj(*mesh, moved, dir.file("out.obj"), error)) << error;
  const auto back = readObj(dir.file("out.obj"), error);
  ASSERT_TRUE(back) << error;
  EXPECT_TRUE(back->text() == expected);
}

// However small the parts and however few are made ahead of the one handed over, the parts
// join into the same text: every moved point's line rewritten once, every other byte kept.
TEST(WriteObj, GivesTheSameTextInPartsOfAnySize) {
  std::string text, expected;
  std::vector<Position> moved;
  for (int k = 0; k < 40; ++k) {
    const std::string ending = k % 4 == 0 ? "\r\n" : "\n";
    const std::string tail = k % 6 == 0 ? " # c" : "";
    text += "v " + std::to_string(k) + " 1 2" + tail + ending;
    const bool moves = k % 3 == 0;
    moved.push_back(moves ? Position{k + 0.5, 1, 2} : Position{double(k), 1, 2});
    expected += "v " + (moves ? shortestText(k + 0.5) : std::to_string(k)) + " 1 2" + tail + ending;
    if (k % 10 == 9) {
      text += "f -1 -2 -3\n";
      expected += "f -1 -2 -3\n";
    }
  }
  const struct {
    std::size_t partPoints, heldParts;
  } cases[] = {{1, 1}, {1, 3}, {3, 1}, {7, 2}, {13, 64}, {40, 1}, {1000, 1}};
  // With faces after the last point, and with a file that ends at the last point's z.
  for (const bool endsAtZ : {false, true}) {
    if (endsAtZ) {
      text += "v 40 1 2";
      moved.push_back({40.5, 1, 2});
      expected += "v " + shortestText(40.5) + " 1 2";
    }
    std::string error;
    const auto mesh = parseObj("parts.obj", text, error);
    ASSERT_TRUE(mesh) << error;
    for (const auto& c : cases) {
      EXPECT_EQ(objTextInParts(*mesh, moved, {}, c.partPoints, c.heldParts), expected)
          << c.partPoints << " points a part, " << c.heldParts << " held, " << endsAtZ;
      EXPECT_EQ(objTextInParts(*mesh, mesh->positions, {}, c.partPoints, c.heldParts), text);
    }
  }
}

TEST(WriteObj, ReplacesTheTargetWholeAndKeepsItsPermissions) {
  const testing::TempDir dir;
  const std::string target = dir.write("out.obj", "old contents\n");
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  std::string error;
  const auto mesh = parseObj("in.obj", "v 1 2 3\n", error);
  ASSERT_TRUE(mesh) << error;
  const std::vector<Position> moved = {{4, 5, 6}};
  ASSERT_TRUE(writeObj(*mesh, moved, target, error)) << error;
  EXPECT_EQ(testing::readBytes(target), "v 4 5 6\n");
  struct stat status {};
  ASSERT_EQ(::stat(target.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"out.obj"});  // no temporary left behind
}

TEST(WriteObj, LeavesNothingWhenTheTargetCannotBeWritten) {
  const testing::TempDir dir;
  std::string error;
  const auto mesh = parseObj("in.obj", "v 1 2 3\n", error);
  ASSERT_TRUE(mesh) << error;
  const std::string target = dir.file("no-such-dir/out.obj");
  EXPECT_FALSE(writeObj(*mesh, mesh->positions, target, error));
  EXPECT_EQ(error,
            target + ": cannot create a temporary file beside it: No such file or directory");
  // A directory in the target's place is no file to replace.
  std::filesystem::create_directory(dir.file("taken"));
  EXPECT_FALSE(writeObj(*mesh, mesh->positions, dir.file("taken"), error));
  EXPECT_EQ(error, dir.file("taken") + ": not a regular file (a folder)");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"taken"});
}

// A stop asked for while the file is written (a signal) leaves the target as it was.
TEST(WriteObj, AnAbandonedWriteLeavesTheTargetAsItWas) {
  const testing::TempDir dir;
  const std::string target = dir.write("out.obj", "old contents\n");
  std::string error;
  const auto mesh = parseObj("in.obj", "v 1 2 3\n", error);
  ASSERT_TRUE(mesh) << error;
  const std::vector<Position> moved = {{4, 5, 6}};
  const std::atomic<bool> stop{true};
  EXPECT_FALSE(writeObj(*mesh, moved, target, error, {}, &stop));
  EXPECT_EQ(error, target + ": abandoned");
  EXPECT_EQ(testing::readBytes(target), "old contents\n");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"out.obj"});
}

}  // namespace
}  // namespace veskel::cli

namespace veskel::cli {
namespace {

// A mesh written in parts on several threads, with a vn line after each v line: the parts meet
// anywhere and every recomputed normal lands on its own line, as recomputeNormals gives it.
TEST(WriteObj, PutsTheFreshNormalsInPlaceInEveryPart) {
  const int n = 200000;
  std::string text;
  std::vector<Position> moved;
  for (int k = 0; k < n; ++k) {
    text += "v " + std::to_string(k % 500) + " " + std::to_string(k / 500) + " 0\nvn 0 0 1\n";
    moved.push_back({double(k % 500), double(k / 500), k % 7 == 0 ? 0.5 : 0.0});
  }
  for (int k = 0; k + 501 < n; ++k) {
    if (k % 500 == 499) continue;
    const std::string a = std::to_string(k + 1), b = std::to_string(k + 2),
                      c = std::to_string(k + 502);
    text += "f " + a + "//" + a + " " + b + "//" + b + " " + c + "//" + c + "\n";
  }
  std::string error;
  const auto mesh = parseObj("big.obj", text, error);
  ASSERT_TRUE(mesh) << error;
  std::vector<bool> changed(n);
  for (int k = 0; k < n; ++k) changed[k] = positionChanged(mesh->positions[k], moved[k]);
  const RecomputedNormals fresh = recomputeNormals(moved, mesh->faceStarts, mesh->faceVertices,
                                                   mesh->cornerNormals, n, changed);
  // Each point names one normal of its own, so each normal gets at most one value.
  std::vector<std::string> normalLine(n, "vn 0 0 1\n");
  for (std::size_t c = 0; c < fresh.cornerValues.size(); ++c) {
    if (fresh.cornerValues[c] == kNoNormal) continue;
    const Position& value = fresh.values[fresh.cornerValues[c]];
    normalLine[mesh->cornerNormals[c]] = "vn " + shortestText(value[0]) + " " +
                                         shortestText(value[1]) + " " + shortestText(value[2]) +
                                         "\n";
  }
  std::string expected;
  for (int k = 0; k < n; ++k) {
    expected += changed[k]
                    ? "v " + shortestText(moved[k][0]) + " " + shortestText(moved[k][1]) + " 0.5\n"
                    : "v " + std::to_string(k % 500) + " " + std::to_string(k / 500) + " 0\n";
    expected += normalLine[k];
  }
  expected += text.substr(text.find("\nf ") + 1);
  EXPECT_NE(std::count(normalLine.begin(), normalLine.end(), "vn 0 0 1\n"), n);
  EXPECT_TRUE(objText(*mesh, moved) == expected);
}

}  // namespace
}  // namespace veskel::cli
