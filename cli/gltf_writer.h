// The glTF writer: the asset as read, with the moved points put back into their POSITION
// buffers in their nodes' own space, the stale normals recomputed, the accessors' bounds
// updated, and the changed buffers where they belong.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "gltf_mesh.h"
#include "obj_writer.h"

namespace veskel::cli {

struct GltfOutput {
  std::string bytes;  // OUT's
  // External buffers that changed: each its path and bytes, written beside OUT.
  std::vector<std::pair<std::string, std::string>> buffers;
};

// The files for OUT at `outPath` (kStdoutPath for the standard output). A moved point (its
// world position differs in any bit) has its move taken back through its node's inverse
// transform and added to its stored value, to the nearest float (so a coordinate the move
// leaves alone in the node's space keeps its value); a point whose floats are unchanged
// changes nothing. With Normals::Recompute the
// NORMAL of every point of a triangle with a moved point is recomputed from the triangles in
// the node's space. A changed POSITION accessor gets the min and max of its new values. A
// changed buffer goes back where it came from: a GLB's BIN chunk, its data URI, or an external
// file beside OUT named as OUT with ".bin" (OUT_1.bin, OUT_2.bin ... when several change), or
// with `inPlace` its own file; an unchanged external buffer stays, named from OUT's folder when
// that is another. Every other byte stays. Nothing, with `outError` set, when a
// buffer cannot be written so (to the standard output, or over an input file).
std::optional<GltfOutput> gltfOutput(const GltfMesh& mesh,
                                     std::span<const Position> positions,
                                     const ObjWriteSettings& settings,
                                     const std::string& outPath,
                                     bool inPlace,
                                     std::string& outError);

}  // namespace veskel::cli
