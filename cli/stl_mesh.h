// An STL file as the command reads and writes it: the file's bytes, kept whole, and the
// geometry the host needs. Facets do not share corners in STL, so the corners at exactly the
// same position are made one point (in the order they first appear), and each facet is a
// polygon of those points.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "obj_mesh.h"

namespace veskel::cli {

struct StlMesh {
  std::string path;   // as the user named it, for messages
  std::string bytes;  // the whole file, as read
  bool binary = false;

  std::vector<Position> positions;      // the distinct corners, in order of first appearance
  std::vector<std::size_t> faceStarts;  // facet k: faceVertices[faceStarts[k] .. faceStarts[k + 1])
  std::vector<uint32_t> faceVertices;   // one point per corner, in the order written

  // ASCII only: per corner, the bytes of its vertex line's x y z; per facet, those of its
  // normal's three numbers. A binary facet k stands at 84 + 50 k: its normal, then its corners.
  std::vector<CoordinateSpan> cornerSpans;
  std::vector<CoordinateSpan> normalSpans;

  std::size_t faceCount() const { return faceStarts.empty() ? 0 : faceStarts.size() - 1; }
};

// Where a binary STL's facets start, and the bytes each takes.
inline constexpr std::size_t kStlHeaderBytes = 84;
inline constexpr std::size_t kStlFacetBytes = 50;

}  // namespace veskel::cli
