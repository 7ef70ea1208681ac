// The STL writer: the file as read, with every corner of a moved point and the normals of the
// facets that have one rewritten.
#pragma once

#include <span>
#include <string>

#include "obj_writer.h"
#include "stl_mesh.h"

namespace veskel::cli {

// The bytes of `mesh` with the new `positions` (one per point, in order). A moved point (its
// stored value changed: in a binary file the nearest float) is rewritten in every facet that
// uses it, and with Normals::Recompute the normal of each facet that has one is recomputed from
// its new shape (a facet without area keeps its normal). ASCII: the shortest text that reads
// back to the double (or `settings.digits` significant digits); binary: the nearest float.
// The header, the attribute bytes and every other byte stay as read.
std::string stlBytes(const StlMesh& mesh,
                     std::span<const Position> positions,
                     const ObjWriteSettings& settings = {});

}  // namespace veskel::cli
