/*
 * Turns a list of group and object names into one flag per vertex, by walking the faces and the g
 * and o statements side by side.
 */
#include "group_selection.h"

#include <algorithm>

namespace veskel::cli {

std::vector<std::string> groupNames(const ObjMesh& mesh) {
  std::vector<std::string> names;
  for (const GroupStatement& statement : mesh.groups) {
    for (const std::string& name : statement.names) {
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
  }
  return names;
}

std::optional<std::vector<bool>> groupSelection(const ObjMesh& mesh,
                                                const std::vector<std::string>& names,
                                                std::string& outError) {
  const std::vector<std::string> known = groupNames(mesh);
  for (const std::string& name : names) {
    if (std::find(known.begin(), known.end(), name) != known.end()) continue;
    std::string has;
    for (const std::string& k : known) has += (has.empty() ? "" : ", ") + k;
    outError = "--select-group: no g or o named \"" + name + "\" in " + mesh.path +
               (known.empty() ? "; it has no g or o statement" : "; it has " + has);
    return std::nullopt;
  }
  const auto wanted = [&](const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  std::vector<bool> selected(mesh.positions.size(), false);
  bool groupWanted = false;
  bool objectWanted = false;
  // The statements are taken in step with the faces, so mesh.groups has to be in order of
  // firstFace. With "g a" at face 0 and "g b" at face 2, asking for a selects the corners of faces
  // 0 and 1.
  std::size_t next = 0;
  for (std::size_t f = 0; f < mesh.faceCount(); ++f) {
    for (; next < mesh.groups.size() && mesh.groups[next].firstFace <= f; ++next) {
      const GroupStatement& statement = mesh.groups[next];
      // A g statement replaces only the g state and an o statement only the o state, and a face
      // counts when either holds. A statement without names turns its state off.
      const bool any = std::any_of(statement.names.begin(), statement.names.end(), wanted);
      (statement.object ? objectWanted : groupWanted) = any;
    }
    if (!groupWanted && !objectWanted) continue;
    for (std::size_t c = mesh.faceStarts[f]; c < mesh.faceStarts[f + 1]; ++c) {
      selected[mesh.faceVertices[c]] = true;
    }
  }
  return selected;
}

}  // namespace veskel::cli
