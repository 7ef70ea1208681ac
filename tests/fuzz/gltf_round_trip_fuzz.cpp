// Fuzz target: the glTF loader (JSON, GLB container, buffers, nodes, transforms, primitives) and
// writer. Any bytes either give a clean error (one line naming the file) or a layer that the
// writer reproduces byte for byte; written with other positions, the file reads back to a layer
// of the same points and triangles whose unmoved points keep their exact positions.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "gltf_reader.h"
#include "gltf_writer.h"

namespace {

constexpr char kName[] = "fuzz.gltf";

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "gltf_round_trip_fuzz: %s\n", what.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace veskel::cli;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  // An external buffer is a file the input cannot make: every one reads as 64 zero bytes.
  const GltfExternalReader external = [](const std::string&, std::string&) {
    return std::optional<std::string>(std::string(64, '\0'));
  };
  std::string error;
  const GltfLayerChoice choice;
  const std::optional<GltfMesh> mesh = parseGltf(kName, bytes, choice, external, error);
  if (!mesh) {
    if (error.rfind(std::string(kName) + ":", 0) != 0 || error.find('\n') != std::string::npos) {
      fail("the error is not one line naming the file: \"" + error + "\"");
    }
    return 0;
  }
  const std::optional<GltfOutput> same =
      gltfOutput(*mesh, mesh->positions, {}, "out.gltf", false, error);
  if (!same) fail("unmoved points could not be written: " + error);
  if (same->bytes != bytes || !same->buffers.empty()) {
    fail("unmoved points did not write the same file");
  }
  std::vector<Position> moved = mesh->positions;
  for (std::size_t k = 1; k < moved.size(); k += 2) moved[k][2] += 0.25;
  const std::optional<GltfOutput> out = gltfOutput(*mesh, moved, {}, "out.gltf", false, error);
  if (!out) fail("moved points could not be written: " + error);
  const GltfExternalReader written = [&](const std::string& path, std::string& outError) {
    for (const auto& [name, content] : out->buffers) {
      if (name == path) return std::optional<std::string>(content);
    }
    return external(path, outError);
  };
  const std::optional<GltfMesh> again = parseGltf(kName, out->bytes, choice, written, error);
  if (!again) fail("the written file does not read back: " + error);
  if (again->positions.size() != mesh->positions.size() || again->faceStarts != mesh->faceStarts ||
      again->faceVertices != mesh->faceVertices) {
    fail("the written file has another layer");
  }
  for (std::size_t k = 0; k < moved.size(); k += 2) {
    if (std::memcmp(&again->positions[k], &mesh->positions[k], sizeof(Position)) != 0) {
      fail("unmoved point " + std::to_string(k + 1) + " read back other bits");
    }
  }
  return 0;
}
