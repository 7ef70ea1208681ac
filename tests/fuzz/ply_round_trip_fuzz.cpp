// Fuzz target: the PLY reader and writer. Any bytes either give a clean error (one line naming
// the file) or a mesh that the writer reproduces byte for byte, and whose file, written with
// other positions, reads back to exactly those positions as the properties store them (float:
// the nearest float), with the same faces, and a file as long in binary.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "ply_reader.h"
#include "ply_writer.h"

namespace {

constexpr char kName[] = "fuzz.ply";

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "ply_round_trip_fuzz: %s\n", what.c_str());
  std::abort();
}

// Other finite positions for the same points: unchanged, changed and -0 coordinates all occur.
std::vector<veskel::cli::Position> otherPositions(const std::vector<veskel::cli::Position>& ps) {
  std::vector<veskel::cli::Position> out(ps.size());
  for (std::size_t i = 0; i < ps.size(); ++i) {
    const veskel::cli::Position& next = ps[(i + 1) % ps.size()];
    out[i] = i % 3 == 0 ? ps[i] : veskel::cli::Position{next[2], -next[0], next[1] * 0.5 + 0.1};
  }
  return out;
}

double stored(veskel::cli::PlyType type, double value) {
  return type == veskel::cli::PlyType::Float32 ? static_cast<float>(value) : value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace veskel::cli;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::string error;
  const std::optional<PlyMesh> mesh = parsePly(kName, bytes, error);
  if (!mesh) {
    if (error.rfind(std::string(kName) + ":", 0) != 0 || error.find('\n') != std::string::npos) {
      fail("the error is not one line naming the file: \"" + error + "\"");
    }
    return 0;
  }
  if (mesh->fieldBegin.size() != mesh->positions.size() * mesh->fields) {
    fail("one place per field of each point expected");
  }
  if (plyBytes(*mesh, mesh->positions) != bytes) fail("unmoved points did not write the same file");

  const std::vector<Position> moved = otherPositions(mesh->positions);
  const std::string written = plyBytes(*mesh, moved);
  if (mesh->encoding != PlyEncoding::Ascii && written.size() != bytes.size()) {
    fail("a binary file changed its size");
  }
  const std::optional<PlyMesh> again = parsePly(kName, written, error);
  if (!again) fail("the written file does not read back: " + error);
  if (again->positions.size() != moved.size()) fail("the written file has another point count");
  for (std::size_t i = 0; i < moved.size(); ++i) {
    for (std::size_t axis = 0; axis < 3; ++axis) {
      const double expected = stored(mesh->types[axis], moved[i][axis]);
      if (std::memcmp(&again->positions[i][axis], &expected, sizeof(double)) != 0) {
        fail("point " + std::to_string(i + 1) + " read back other bits");
      }
    }
  }
  if (again->faceStarts != mesh->faceStarts || again->faceVertices != mesh->faceVertices) {
    fail("the written file has other faces");
  }
  return 0;
}
