// The STL reader: ASCII (numbers read with std::from_chars) or binary.
#pragma once

#include <optional>
#include <string>

#include "stl_mesh.h"

namespace veskel::cli {

// Reads the STL file at `path` (see parseStl). On bad input: nothing, and `outError` set to one
// line naming the file.
std::optional<StlMesh> readStl(const std::string& path, std::string& outError);

// The same over bytes already in memory; `path` only names them in messages.
// - ASCII: a file whose first word is "solid" and whose next statement is "facet" or
//   "endsolid". Then one or more "solid NAME ... endsolid NAME", each facet "facet normal N N N
//   outer loop vertex X Y Z ... endloop endfacet" with 3 or more vertices, words in any case and
//   spread over lines at will. Vertices must be finite; a normal may be any number, nan too.
// - binary: a file of exactly the size its facet count gives (whatever its header says), or
//   anything else that is not ASCII: an 80-byte header, a facet count and 50 bytes per facet
//   (normal, three corners, attribute bytes); a size that does not match the count is bad input,
//   and so is a corner that is not finite.
// A file needs at least one facet. On bad input `outError` is "PATH:LINE: what" in an ASCII
// file, "PATH: what" in a binary one.
std::optional<StlMesh> parseStl(std::string path, std::string bytes, std::string& outError);

}  // namespace veskel::cli
