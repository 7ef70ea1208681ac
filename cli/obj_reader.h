// The OBJ reader: one pass over the file's bytes, numbers read with std::from_chars.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "obj_mesh.h"

namespace veskel::cli {

// Reads the OBJ file at `path`. What it accepts:
// - v lines of 3 to 7 finite numbers (x y z, then w or colours); everything after z is kept
//   as written, and so is a trailing comment ("v 1 2 3 # note");
// - f lines of three or more entries v, v/t, v//n or v/t/n, with 1-based indices or negative
//   ones counted back from the line (-1 is the latest v above). Every index must name a line
//   above the face (no forward references). Polygons are kept as written, not triangulated;
// - every other line (vt, vn, vp, g, o, s, usemtl, mtllib, l, p, comments, blank lines,
//   unknown statements), which is only kept; vt and vn are counted to check face indices.
// A file needs at least one v line and no NUL byte. Lines end in "\n" or "\r\n"; the last line
// may have no newline. A backslash continuation is
// not joined.
// On bad input: nothing, and `outError` set to one line "PATH:LINE: what" (or "PATH: what"
// when the file cannot be read).
// A file whose size or modification time changed between the start and the end of the read is
// refused ("PATH: changed while it was read").
std::optional<ObjMesh> readObj(const std::string& path, std::string& outError);

// readObj, with `afterFirstRead` called once the first read from the file returned (for tests
// that change the file while it is read).
std::optional<ObjMesh> readObjWatched(const std::string& path,
                                      std::string& outError,
                                      const std::function<void()>& afterFirstRead);

// The same over bytes already in memory, which the mesh keeps; `path` only names them in
// messages. A large file is cut into stretches of whole lines that are read at once on several
// threads.
std::optional<ObjMesh> parseObj(std::string path, FileText bytes, std::string& outError);
// The same over a copy of `bytes`.
std::optional<ObjMesh> parseObj(std::string path, std::string_view bytes, std::string& outError);

// Where the x to z of every v line of `bytes` stand, as parseObj gives them (ObjMesh::spans) for
// a file it read: found again on all cores, for a text read a second time. `count`: how many
// there are about, to size the results.
FilledVector<CoordinateSpan> vertexSpans(std::string_view bytes, std::size_t count);

// parseObj with the bytes cut into `stretches` stretches (1 reads them in one), whatever
// their size: the same mesh or the same error.
std::optional<ObjMesh> parseObjInStretches(std::string path,
                                           FileText bytes,
                                           std::size_t stretches,
                                           std::string& outError);
std::optional<ObjMesh> parseObjInStretches(std::string path,
                                           std::string_view bytes,
                                           std::size_t stretches,
                                           std::string& outError);

}  // namespace veskel::cli
