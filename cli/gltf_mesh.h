// A glTF 2.0 asset as the command reads and writes it: the file's bytes and its JSON with where
// every value stands, its buffers, and one layer made of some of its mesh nodes: the points of
// their triangle primitives in world space (through each node's global transform), the
// triangles as polygons, and where each point is stored so that a moved one can be put back in
// its node's own space.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "json_text.h"
#include "obj_mesh.h"

namespace veskel::cli {

// A 4 x 4 matrix, column by column as glTF writes it.
using GltfMatrix = std::array<double, 16>;

struct GltfBuffer {
  enum class Source { Glb, DataUri, External };
  Source source = Source::Glb;
  std::string bytes;  // decoded
  // DataUri and External: the uri member's string in the JSON, quotes included.
  std::size_t uriBegin = 0;
  std::size_t uriEnd = 0;
  std::string dataPrefix;  // DataUri: "data:...;base64,"
  std::string filePath;    // External: the file it was read from
};

// Where an accessor's elements stand: element k's components start at
// buffers[buffer].bytes[offset + k * stride].
struct GltfElements {
  std::size_t buffer = 0;
  std::size_t offset = 0;
  std::size_t stride = 0;
};

// One POSITION accessor of the layer: points [firstPoint, firstPoint + count).
struct GltfBlock {
  std::size_t accessor = 0;
  std::size_t node = 0;  // index into GltfMesh::nodeNames
  std::size_t count = 0;
  std::size_t firstPoint = 0;
  GltfElements positions;                 // float VEC3
  std::optional<GltfElements> normals;    // float VEC3 of the same vertices, when there are
  std::size_t normalAccessor = SIZE_MAX;  // its accessor
  GltfMatrix toWorld{};
  GltfMatrix toLocal{};
  // The accessor's "min" and "max" arrays in the JSON, or begin == end when it has none.
  std::size_t minBegin = 0, minEnd = 0, maxBegin = 0, maxEnd = 0;
};

struct GltfMesh {
  std::string path;       // as the user named it, for messages
  std::string fileBytes;  // the whole file, as read
  bool glb = false;
  std::string json;          // the JSON text: the whole .gltf file, or a .glb's JSON chunk
  std::size_t jsonEnd = 0;   // .glb: where the JSON chunk's bytes (with padding) end in the file
  std::size_t binBegin = 0;  // .glb: where the BIN chunk's bytes start, when it has one
  JsonValue document;
  std::vector<GltfBuffer> buffers;

  std::vector<Position> positions;  // the layer's points, in world space
  std::vector<std::size_t> faceStarts;
  std::vector<uint32_t> faceVertices;
  std::vector<GltfBlock> blocks;       // in point order; empty for a background layer
  std::vector<std::string> nodeNames;  // the layer's nodes, in order
  std::vector<std::size_t> pointNode;  // per point: its node's index in nodeNames
  bool hasTangents = false;            // a primitive of the layer has TANGENT

  std::size_t faceCount() const { return faceStarts.empty() ? 0 : faceStarts.size() - 1; }
};

}  // namespace veskel::cli
