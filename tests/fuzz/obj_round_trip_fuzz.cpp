// Fuzz target: the OBJ reader and writer. Any bytes either give a clean error (one line naming
// the file) or a mesh that the writer reproduces byte for byte, and whose file, written with
// other positions, reads back to exactly those positions and the same faces, with a normal at
// every corner that had one; read in stretches on several threads, they give the same error or
// the same mesh.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "obj_reader.h"
#include "obj_writer.h"

namespace {

constexpr char kName[] = "fuzz.obj";

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "obj_round_trip_fuzz: %s\n", what.c_str());
  std::abort();
}

bool sameBits(const veskel::cli::Position& a, const veskel::cli::Position& b) {
  return std::memcmp(a.data(), b.data(), sizeof(double) * 3) == 0;
}

// Other finite positions for the same points: each point takes its successor's coordinates,
// turned and with one sign flipped, so unchanged, changed and -0 coordinates all occur.
std::vector<veskel::cli::Position> otherPositions(std::span<const veskel::cli::Position> ps) {
  std::vector<veskel::cli::Position> out(ps.size());
  for (std::size_t i = 0; i < ps.size(); ++i) {
    const veskel::cli::Position& next = ps[(i + 1) % ps.size()];
    out[i] = i % 3 == 0 ? ps[i] : veskel::cli::Position{next[2], -next[0], next[1] * 0.5};
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace veskel::cli;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::string error;
  const std::optional<ObjMesh> mesh = parseObj(kName, bytes, error);
  // Read in stretches at once, the file gives the same mesh or the same error.
  std::string cutError;
  const std::optional<ObjMesh> cut = parseObjInStretches(kName, bytes, 1 + size % 5, cutError);
  if (mesh.has_value() != cut.has_value() || (!mesh && cutError != error)) {
    fail("read in stretches, the file gives another result: \"" + cutError + "\"");
  }
  if (mesh && (cut->positions.size() != mesh->positions.size() ||
               cut->faceStarts != mesh->faceStarts || cut->faceVertices != mesh->faceVertices)) {
    fail("read in stretches, the file gives another mesh");
  }
  if (mesh) {
    for (std::size_t i = 0; i < mesh->positions.size(); ++i) {
      if (!sameBits(cut->positions[i], mesh->positions[i]) ||
          cut->spans[i].begin != mesh->spans[i].begin || cut->spans[i].end != mesh->spans[i].end) {
        fail("read in stretches, point " + std::to_string(i + 1) + " differs");
      }
    }
  }
  if (!mesh) {
    if (error.rfind(std::string(kName) + ":", 0) != 0 || error.find('\n') != std::string::npos) {
      fail("the error is not one line naming the file: \"" + error + "\"");
    }
    return 0;
  }
  if (mesh->positions.size() != mesh->spans.size()) fail("one span per position expected");

  if (objText(*mesh, mesh->positions) != bytes) fail("unmoved points did not write the same file");

  const std::vector<Position> moved = otherPositions(mesh->positions);
  const std::string written = objText(*mesh, moved);
  const std::optional<ObjMesh> again = parseObj(kName, written, error);
  if (!again) fail("the written file does not read back: " + error);
  if (again->positions.size() != moved.size()) fail("the written file has another point count");
  for (std::size_t i = 0; i < moved.size(); ++i) {
    if (!sameBits(again->positions[i], moved[i])) {
      fail("point " + std::to_string(i + 1) + " read back other bits");
    }
  }
  if (again->faceStarts != mesh->faceStarts || again->faceVertices != mesh->faceVertices) {
    fail("the written file has other faces");
  }
  // Fresh normals may add vn lines and renumber the f entries, but every corner still names a
  // normal where it did, and one that stands as x y z.
  if (again->cornerNormals.size() != mesh->cornerNormals.size()) {
    fail("the written file names normals at other corners");
  }
  for (std::size_t c = 0; c < mesh->cornerNormals.size(); ++c) {
    if ((again->cornerNormals[c] == kNoNormal) != (mesh->cornerNormals[c] == kNoNormal)) {
      fail("corner " + std::to_string(c + 1) + " names a normal where it did not, or none");
    }
  }
  // Kept normals: the same vn lines, named by the same corners.
  const ObjWriteSettings keep{.normals = ObjWriteSettings::Normals::Keep, .digits = 0};
  const std::optional<ObjMesh> kept = parseObj(kName, objText(*mesh, moved, keep), error);
  if (!kept || kept->cornerNormals != mesh->cornerNormals ||
      kept->normalSpans.size() != mesh->normalSpans.size()) {
    fail("with the normals kept, the written file names other normals");
  }
  return 0;
}
