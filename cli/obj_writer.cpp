#include "obj_writer.h"

#include <bit>
#include <cassert>
#include <cstdint>
#include <string_view>

#include "number_text.h"
#include "replacement_file.h"

namespace veskel::cli {

namespace {

// Calls `emit` with the pieces of the output in order: runs of the file's bytes and the new
// text of each moved v line's coordinates.
template <typename Emit>
void emitObj(const ObjMesh& mesh, std::span<const Position> positions, Emit&& emit) {
  assert(positions.size() == mesh.positions.size() && "one position per v line");
  const std::string_view bytes = mesh.bytes;
  std::size_t copied = 0;
  std::string coordinates;
  for (std::size_t k = 0; k < positions.size(); ++k) {
    if (!positionChanged(mesh.positions[k], positions[k])) continue;
    const CoordinateSpan& span = mesh.spans[k];
    emit(bytes.substr(copied, span.begin - copied));
    coordinates = shortestText(positions[k][0]);
    coordinates += ' ';
    coordinates += shortestText(positions[k][1]);
    coordinates += ' ';
    coordinates += shortestText(positions[k][2]);
    emit(std::string_view(coordinates));
    copied = span.end;
  }
  emit(bytes.substr(copied));
}

}  // namespace

bool positionChanged(const Position& before, const Position& after) {
  for (std::size_t axis = 0; axis < 3; ++axis) {
    if (std::bit_cast<uint64_t>(before[axis]) != std::bit_cast<uint64_t>(after[axis])) return true;
  }
  return false;
}

std::string objText(const ObjMesh& mesh, std::span<const Position> positions) {
  std::string text;
  text.reserve(mesh.bytes.size());
  emitObj(mesh, positions, [&](std::string_view piece) { text += piece; });
  return text;
}

bool writeObj(const ObjMesh& mesh,
              std::span<const Position> positions,
              const std::string& path,
              std::string& outError) {
  ReplacementFile file(path);
  if (file.ok()) emitObj(mesh, positions, [&](std::string_view piece) { file.write(piece); });
  if (file.ok() && file.commit()) return true;
  outError = file.error();
  return false;
}

}  // namespace veskel::cli
