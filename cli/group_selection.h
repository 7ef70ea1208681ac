// --select-group: the vertices of the faces an OBJ file puts under a g or o name.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "obj_mesh.h"

namespace veskel::cli {

// The g and o names of `mesh`, each once, in the order they first stand in the file.
std::vector<std::string> groupNames(const ObjMesh& mesh);

// One flag per vertex of `mesh`: whether a face under any of `names` (a group of its current g
// statement or its current o) has it as a corner. A name the file never gives is bad input:
// nothing, and `outError` set to one line that lists the names it has.
std::optional<std::vector<bool>> groupSelection(const ObjMesh& mesh,
                                                const std::vector<std::string>& names,
                                                std::string& outError);

}  // namespace veskel::cli
