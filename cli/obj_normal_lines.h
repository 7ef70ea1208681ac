// Where the fresh normals of a fitted OBJ go: in place of the vn lines they replace, and, for a
// vn line whose corners now need several normals, in new vn lines right after it, with the f
// entries that name them renumbered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "obj_mesh.h"
#include "recomputed_normals.h"

namespace veskel::cli {

struct ObjNormalLines {
  std::vector<Position> values;     // the fresh normals
  std::vector<uint32_t> lineValue;  // per vn line: the value written in its place, or kNoNormal
  // Whether any vn line gets new lines after it; all below is empty when not.
  bool added = false;
  std::vector<std::size_t> addedStarts;  // per vn line k: its new lines' values are
  std::vector<uint32_t> addedValues;     // addedValues[addedStarts[k] .. addedStarts[k + 1])
  // Per corner: the 0-based vn line it names in the new file (meaningful where it names one).
  std::vector<std::size_t> cornerLine;

  // The new lines added after the vn lines above line k (k vn lines counted from the top).
  std::size_t addedAbove(std::size_t k) const { return added ? addedStarts[k] : 0; }
};

// Lays out `normals` (recomputeNormals over `mesh`'s corners) on the file's lines. Corners of one
// vn line with one fresh normal between them rewrite the line; when they need more than one (the
// file wrote one vn for corners of several points) or some keep the old normal, the line keeps
// the first (or its old one) and each other normal, once per distinct value, gets a line of its
// own. A vn line of fewer than three numbers is never rewritten and its corners keep it.
ObjNormalLines objNormalLines(const ObjMesh& mesh, RecomputedNormals normals);

}  // namespace veskel::cli
