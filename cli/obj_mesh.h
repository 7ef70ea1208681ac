// An OBJ file as the command reads and writes it: the file's bytes, kept whole so the writer
// can reproduce every line, and the geometry the host needs (positions in v order, faces in f
// order), with the byte range of each v line's x y z so a moved point can be rewritten in place.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace veskel::cli {

using Position = std::array<double, 3>;

// Bytes [begin, end) of one v line: from the first character of x to the last of z.
struct CoordinateSpan {
  std::size_t begin;
  std::size_t end;
};

struct ObjMesh {
  std::string path;   // as the user named it, for messages
  std::string bytes;  // the whole file, as read

  std::vector<Position> positions;      // v lines, in file order
  std::vector<CoordinateSpan> spans;    // one per position
  std::vector<std::size_t> faceStarts;  // face k: faceVertices[faceStarts[k] .. faceStarts[k + 1])
  std::vector<uint32_t> faceVertices;   // 0-based position indices, in the order written

  std::size_t faceCount() const { return faceStarts.empty() ? 0 : faceStarts.size() - 1; }
};

}  // namespace veskel::cli
