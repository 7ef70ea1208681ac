// The PLY writer: the file as read, with the moved points' x y z and, where they went stale,
// their normals rewritten in the properties' own types.
#pragma once

#include <span>
#include <string>

#include "obj_writer.h"
#include "ply_mesh.h"

namespace veskel::cli {

// The bytes of `mesh` with the new `positions` (one per vertex, in order). A point is stored in
// its property's type (float: the nearest float), and moved when that stored value differs from
// the one read in any bit; only the coordinates whose stored value changed are rewritten. In
// ASCII a rewritten number is the shortest text that reads back to the stored value (or has
// `settings.digits` significant digits), in binary its bytes in the file's byte order. With
// nx ny nz and Normals::Recompute, the normal of every point of a face that has a moved point
// is recomputed (recomputeNormals) and written the same way. Every other byte is the file's own.
std::string plyBytes(const PlyMesh& mesh,
                     std::span<const Position> positions,
                     const ObjWriteSettings& settings = {});

}  // namespace veskel::cli
