// An OBJ file as the command reads and writes it: the file's bytes, kept whole so the writer
// can reproduce every line, and the geometry the host needs (positions in v order, faces in f
// order), with the byte range of each v line's x y z so a moved point can be rewritten in place,
// the same for each vn line, the normal each face corner names, and the g and o statements.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/default_init_allocator.h"
#include "file_bytes.h"

namespace veskel::cli {

using Position = std::array<double, 3>;

// resize leaves new elements unwritten: the reader fills its large arrays on all cores right
// after it makes them.
template <typename T>
using FilledVector = std::vector<T, veskel::DefaultInitAllocator<T>>;

// Bytes [begin, end) of one v line: from the first character of x to the last of z.
struct CoordinateSpan {
  std::size_t begin;
  std::size_t end;
  friend bool operator==(const CoordinateSpan&, const CoordinateSpan&) = default;
};

// A g or o statement: the faces from `firstFace` on are under it until the next statement of
// its kind. `g a b` puts them in groups a and b, a bare `g` in none; `o` names one object, its
// words joined by single blanks.
struct GroupStatement {
  std::size_t firstFace;
  bool object;  // o; otherwise g
  std::vector<std::string> names;
  friend bool operator==(const GroupStatement&, const GroupStatement&) = default;
};

// The corner normal of a face corner that names none.
inline constexpr uint32_t kNoNormal = UINT32_MAX;

struct ObjMesh {
  std::string path;  // as the user named it, for messages
  FileText bytes;    // the whole file, as read

  FilledVector<Position> positions;      // v lines, in file order
  FilledVector<CoordinateSpan> spans;    // one per position
  FilledVector<std::size_t> faceStarts;  // face k: faceVertices[faceStarts[k] .. faceStarts[k + 1])
  FilledVector<uint32_t> faceVertices;   // 0-based position indices, in the order written

  // vn lines, in file order: bytes of x to z; begin == end for a line of fewer than 3 numbers.
  std::vector<CoordinateSpan> normalSpans;
  // One per entry of faceVertices: the 0-based vn the corner names, or kNoNormal; empty when
  // no corner of the file names a normal.
  std::vector<uint32_t> cornerNormals;
  // With cornerNormals, one per corner: the byte where the normal index stands as written ("3"
  // or "-2" in "5//3", "7/1/-2"); 0 where the corner names none.
  std::vector<std::size_t> cornerNormalText;
  std::vector<GroupStatement> groups;  // in file order

  std::size_t faceCount() const { return faceStarts.empty() ? 0 : faceStarts.size() - 1; }
  std::string_view text() const { return {bytes.data(), bytes.size()}; }
};

}  // namespace veskel::cli
