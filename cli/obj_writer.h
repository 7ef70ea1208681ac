// The OBJ writer: the file as read, with the x y z of every moved point rewritten.
#pragma once

#include <atomic>
#include <span>
#include <string>

#include "file_bytes.h"
#include "number_text.h"
#include "obj_mesh.h"

namespace veskel::cli {

// Whether a point moved: its new position differs from the one read in any bit, so -0 against
// 0 counts as a move and the file always reads back to exactly the scene's positions.
bool positionChanged(const Position& before, const Position& after);

// What the writer does besides putting the moved points' new x y z in place.
struct ObjWriteSettings {
  // Recompute: each vn line that a face with a moved point names becomes the fresh normal
  // (recomputeNormals); Keep: every vn line stays as written.
  enum class Normals { Recompute, Keep };
  Normals normals = Normals::Recompute;
  // Significant digits of every number written anew (1 to kMaxDigits); 0: the shortest text
  // that reads back to the same double.
  int digits = 0;
};

// The bytes of `mesh` with every v line whose position in `positions` (one per v line, in
// order) changed rewritten: the text from x to z becomes "X Y Z"; what comes before x and after
// z stays. The same for the vn lines recomputed. Every other byte is the file's own.
std::string objText(const ObjMesh& mesh,
                    std::span<const Position> positions,
                    const ObjWriteSettings& settings = {});

// objText made in parts of `partPoints` points, at most `heldParts` of them made ahead of the
// one being joined (1 and up), whatever the mesh's size: the same text.
std::string objTextInParts(const ObjMesh& mesh,
                           std::span<const Position> positions,
                           const ObjWriteSettings& settings,
                           std::size_t partPoints,
                           std::size_t heldParts);

// The output path that names the standard output.
inline constexpr char kStdoutPath[] = "-";

// Writes objText to `path`, in parts as they are made (the whole text is never held), through a
// temporary file beside the file it replaces (see fileToReplace), renamed into place; to the
// standard output for kStdoutPath. False with `outError` set to one line naming the path when it
// could not be written, or when `abandon` was set before the rename; the file at `path` is then
// untouched and no temporary file is left.
bool writeObj(const ObjMesh& mesh,
              std::span<const Position> positions,
              const std::string& path,
              std::string& outError,
              const ObjWriteSettings& settings = {},
              const std::atomic<bool>* abandon = nullptr);

// What the writer keeps of an OBJ text it gives back to its file during the run: the text's
// digest, and for each of the digest's stretches the first point whose v line begins in it (one
// more entry: the number of points).
struct ReleasedObjText {
  TextDigest digest;
  std::vector<std::size_t> firstPoints;
};

// That of `mesh`, whose text and spans are held.
ReleasedObjText releasedObjText(const ObjMesh& mesh);

// Whether writeObjFromFile can write `mesh` with these settings to `path`: not the normals a
// file's faces name recomputed, which needs the whole text at once, and not to the standard
// output, where the parts written before a changed one could not be taken back.
bool writesFromFile(const ObjMesh& mesh, const ObjWriteSettings& settings, const std::string& path);

// writeObj for a mesh whose text was given back (`released`, made before it was): each stretch
// of the text is read from the mesh's file again as the parts are made, and must be the bytes
// the mesh was read from, or nothing is written ("PATH: changed while it was read"; "PATH:
// cannot read: reason" when it cannot be read). The output is writeObj's byte for byte; `path`
// is a file (writesFromFile).
bool writeObjFromFile(const ObjMesh& mesh,
                      const ReleasedObjText& released,
                      std::span<const Position> positions,
                      const std::string& path,
                      std::string& outError,
                      const ObjWriteSettings& settings = {},
                      const std::atomic<bool>* abandon = nullptr);

}  // namespace veskel::cli
