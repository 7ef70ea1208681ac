// A mesh file of any format the command reads, chosen by the file's extension and checked by
// its content, and written back in its own format.
#pragma once

#include <atomic>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "file_bytes.h"
#include "fit_scene.h"
#include "gltf_mesh.h"
#include "gltf_reader.h"
#include "obj_mesh.h"
#include "obj_writer.h"
#include "ply_mesh.h"
#include "stl_mesh.h"

namespace veskel::cli {

enum class MeshFormat { Obj, Ply, Stl, Gltf };

// "OBJ", "PLY", "STL", "glTF".
const char* formatName(MeshFormat format);

// The format an extension names, in any case: .obj, .ply, .stl, .gltf and .glb; none for any
// other (a file of another name is read as OBJ).
std::optional<MeshFormat> formatNamedBy(std::string_view path);

struct MeshFile {
  std::variant<ObjMesh, PlyMesh, StlMesh, GltfMesh> content;

  MeshFormat format() const;
  const std::string& path() const;
  // The points and polygons, in the order the scene takes them.
  MeshView view() const;
  std::size_t faceCount() const {
    return view().faceStarts.empty() ? 0 : view().faceStarts.size() - 1;
  }
  // Gives back the file's bytes and whatever only a writer reads (where each number stands),
  // for a mesh that is never written, a background: view() and the groups stay.
  void dropWriterState();
  // Gives back the points, once the scene has taken its copy of a background: view() then shows
  // none, and the faces still name them.
  void dropPositions();

  // Gives back the text of an OBJ file read from a regular file, which only the writer reads and
  // the file still holds, until restoreText, and the places of its numbers, which are found in
  // it again: what it keeps is the text's digest.
  void releaseText();
  // Reads a released text from the file again. False, with `outError` set, when it cannot be
  // read or the file no longer holds the same bytes ("PATH: changed while it was read").
  bool restoreText(std::string& outError);
  // Whether writeMeshFile writes this mesh to `path` with `settings` though its text was
  // released: it reads the text from the file again stretch by stretch as it writes
  // (writeObjFromFile). Otherwise a released text is restored first.
  bool writesFromItsFile(const ObjWriteSettings& settings, const std::string& path) const;

  std::optional<ReleasedObjText> releasedText;  // what is kept of the text given back, if it was
};

// Reads the file at `path` in the format its extension names; a glTF file's layer is the nodes
// `gltf` chooses. On bad input: nothing, and `outError` set to one line naming the file (a file
// whose content is plainly of another format says so).
std::optional<MeshFile> readMeshFile(const std::string& path,
                                     std::string& outError,
                                     const GltfLayerChoice& gltf = {});

// The same over bytes already in memory, in `format`; `path` only names them in messages.
std::optional<MeshFile> parseMeshFile(std::string path,
                                      std::string bytes,
                                      MeshFormat format,
                                      std::string& outError,
                                      const GltfLayerChoice& gltf = {});

// Nothing when OUT may take the --fg file's format; otherwise the line that says why not: an
// OUT whose extension names another format, or for glTF the other container (.gltf, .glb).
std::optional<std::string> outputFormatProblem(const std::string& foreground,
                                               const std::string& output);

// The bytes of `mesh` with the new `positions`, in its own format (a glTF file's JSON or GLB as
// if written to OUT beside it, its external buffers left out).
std::string meshFileBytes(const MeshFile& mesh,
                          std::span<const Position> positions,
                          const ObjWriteSettings& settings = {});

// Writes `mesh` with the new `positions` to `path` as writeObj does: through a temporary file
// renamed into place, or to the standard output for kStdoutPath; a glTF file's changed external
// buffers first, the same way, beside it. False with `outError` set, and OUT unchanged, when it
// could not be written or `abandon` was set before the rename.
bool writeMeshFile(const MeshFile& mesh,
                   std::span<const Position> positions,
                   const std::string& path,
                   std::string& outError,
                   const ObjWriteSettings& settings = {},
                   const std::atomic<bool>* abandon = nullptr);

}  // namespace veskel::cli
