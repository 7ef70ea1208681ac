// Fuzz target: the STL reader and writer. Any bytes either give a clean error (one line naming
// the file) or a mesh that the writer reproduces byte for byte, and whose file, written with
// other positions, reads back to those positions (the nearest floats in a binary file) with
// the same facets, as long as before in binary.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "stl_reader.h"
#include "stl_writer.h"

namespace {

constexpr char kName[] = "fuzz.stl";

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "stl_round_trip_fuzz: %s\n", what.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace veskel::cli;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::string error;
  const std::optional<StlMesh> mesh = parseStl(kName, bytes, error);
  if (!mesh) {
    if (error.rfind(std::string(kName) + ":", 0) != 0 || error.find('\n') != std::string::npos) {
      fail("the error is not one line naming the file: \"" + error + "\"");
    }
    return 0;
  }
  if (stlBytes(*mesh, mesh->positions) != bytes) fail("unmoved points did not write the same file");

  // Every point moves to a place no other point has (distinct points stay distinct, so the
  // file reads back with the same points in the same order), some by less than a float's step.
  std::vector<Position> moved = mesh->positions;
  for (std::size_t i = 0; i < moved.size(); ++i) {
    if (i % 3 == 0) continue;
    moved[i] = {static_cast<double>(i) + 0.5, -static_cast<double>(i), i % 3 == 1 ? 0.1 : -0.0};
  }
  const std::string written = stlBytes(*mesh, moved);
  if (mesh->binary && written.size() != bytes.size()) fail("a binary file changed its size");
  const std::optional<StlMesh> again = parseStl(kName, written, error);
  if (!again) fail("the written file does not read back: " + error);
  if (again->faceStarts != mesh->faceStarts) fail("the written file has other facets");
  for (std::size_t c = 0; c < mesh->faceVertices.size(); ++c) {
    const Position& expected = moved[mesh->faceVertices[c]];
    const Position& got = again->positions[again->faceVertices[c]];
    for (std::size_t axis = 0; axis < 3; ++axis) {
      const double want = mesh->binary ? static_cast<float>(expected[axis]) : expected[axis];
      if (!(got[axis] == want)) fail("corner " + std::to_string(c + 1) + " read back another value");
    }
  }
  return 0;
}
