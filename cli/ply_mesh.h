// A PLY file as the command reads and writes it: the file's bytes, kept whole so that every
// element, property, comment and obj_info the writer does not change comes out as read, and
// the geometry the host needs (the vertex element's x y z as points, the face element's
// vertex_indices lists as polygons), with where each point's x y z (and nx ny nz, when the
// vertices have them) stand so that a moved point can be rewritten in place.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "obj_mesh.h"

namespace veskel::cli {

enum class PlyEncoding { Ascii, BinaryLittleEndian, BinaryBigEndian };

// The scalar types of PLY, by either of their names (char/int8 ... double/float64).
enum class PlyType : uint8_t { Int8, Uint8, Int16, Uint16, Int32, Uint32, Float32, Float64 };

// The bytes a value of `type` takes in a binary file.
inline std::size_t plyTypeSize(PlyType type) {
  constexpr std::size_t kSizes[] = {1, 1, 2, 2, 4, 4, 4, 8};
  return kSizes[static_cast<std::size_t>(type)];
}

// The fields of a vertex the writer may rewrite: x y z, then nx ny nz when the file has all
// three as float or double.
enum PlyField : std::size_t { kX, kY, kZ, kNx, kNy, kNz };

struct PlyMesh {
  std::string path;   // as the user named it, for messages
  std::string bytes;  // the whole file, as read
  PlyEncoding encoding = PlyEncoding::Ascii;

  std::vector<Position> positions;      // the vertex element's x y z, in file order
  std::vector<std::size_t> faceStarts;  // face k: faceVertices[faceStarts[k] .. faceStarts[k + 1])
  std::vector<uint32_t> faceVertices;   // 0-based vertex indices, in the order written

  std::size_t fields = 3;          // 3 (x y z) or 6 (with nx ny nz)
  std::array<PlyType, 6> types{};  // the type of each field
  // Where field f of vertex k stands: fieldBegin[k * fields + f] is its first byte; in an ASCII
  // file its text is fieldLength[k * fields + f] bytes long (empty for a binary file, whose
  // field takes the size of its type).
  std::vector<uint64_t> fieldBegin;
  std::vector<uint32_t> fieldLength;

  bool hasNormals() const { return fields == 6; }
  std::size_t faceCount() const { return faceStarts.empty() ? 0 : faceStarts.size() - 1; }
};

}  // namespace veskel::cli
