// The PLY reader: the header, then every element's records, ASCII (numbers read with
// std::from_chars) or binary of either byte order.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "number_text.h"
#include "ply_mesh.h"

namespace veskel::cli {

// Reads the PLY file at `path` (see parsePly). On bad input: nothing, and `outError` set to one
// line naming the file.
std::optional<PlyMesh> readPly(const std::string& path, std::string& outError);

// The same over bytes already in memory; `path` only names them in messages. What it accepts:
// - a header that starts with a "ply" line and ends with "end_header", with one format line
//   (ascii, binary_little_endian or binary_big_endian, version 1.0), element and property
//   lines, comment and obj_info lines (lines end in "\n" or "\r\n");
// - a "vertex" element with at least one record and float or double x, y and z, all finite;
//   nx, ny and nz are its normals when it has all three as float or double;
// - a "face" element, if any, with a vertex_indices (or vertex_index) list of an integer type
//   whose entries name vertices; a face needs 3 or more;
// - any other element and property, whose records are only checked for form and kept;
// - in ASCII, one record per line (blank lines are skipped); in binary, exactly the bytes the
//   header's records take, nothing after the last.
// On bad input `outError` is "PATH:LINE: what" for a header or ASCII line, "PATH: what" for
// binary data.
std::optional<PlyMesh> parsePly(std::string path, std::string bytes, std::string& outError);

// The value of an ASCII number as a property of `type` holds it: float or double, correctly
// rounded from the text to that type, with parseNumber's strictness.
ParsedNumber parsePlyReal(std::string_view text, PlyType type);

}  // namespace veskel::cli
