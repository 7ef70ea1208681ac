#include "obj_writer.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdint>
#include <string_view>
#include <thread>
#include <vector>

#include "each_on_its_thread.h"
#include "number_text.h"
#include "replacement_file.h"

namespace veskel::cli {

namespace {

// Calls `emit` with the pieces of the output from point `first` up to point `last` in order:
// runs of the file's bytes in [byteBegin, byteEnd) and the new text of each moved v line's
// coordinates.
template <typename Emit>
void emitPoints(const ObjMesh& mesh,
                std::span<const Position> positions,
                std::size_t first,
                std::size_t last,
                std::size_t byteBegin,
                std::size_t byteEnd,
                Emit&& emit) {
  const std::string_view bytes = mesh.bytes;
  std::size_t copied = byteBegin;
  char coordinates[3 * 32 + 2];
  for (std::size_t k = first; k < last; ++k) {
    if (!positionChanged(mesh.positions[k], positions[k])) continue;
    const CoordinateSpan& span = mesh.spans[k];
    emit(bytes.substr(copied, span.begin - copied));
    char* at = coordinates;
    for (std::size_t axis = 0; axis < 3; ++axis) {
      if (axis > 0) *at++ = ' ';
      at = writeShortest(at, positions[k][axis]);
    }
    emit(std::string_view(coordinates, static_cast<std::size_t>(at - coordinates)));
    copied = span.end;
  }
  emit(bytes.substr(copied, byteEnd - copied));
}

// Points per part of the output, and the fewest points worth more than one part.
constexpr std::size_t kPartPoints = std::size_t{1} << 16;

// The output text in consecutive parts, made at once on several threads for a large mesh.
std::vector<std::string> objParts(const ObjMesh& mesh, std::span<const Position> positions) {
  assert(positions.size() == mesh.positions.size() && "one position per v line");
  const std::size_t n = positions.size();
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t parts = std::clamp<std::size_t>(n / kPartPoints, 1, cores);
  // Part p: points [n p / parts, n (p + 1) / parts), from the first one's x (the file's start
  // for the first part) to the next part's first x (the file's end for the last).
  const auto firstPoint = [&](std::size_t p) { return n / parts * p; };
  const auto firstByte = [&](std::size_t p) {
    return p == 0       ? std::size_t{0}
           : p == parts ? mesh.bytes.size()
                        : mesh.spans[firstPoint(p)].begin;
  };
  std::vector<std::string> text(parts);
  eachOnItsThread(parts, parts > 1, [&](std::size_t p) {
    const std::size_t last = p + 1 == parts ? n : firstPoint(p + 1);
    text[p].reserve(firstByte(p + 1) - firstByte(p));
    emitPoints(mesh, positions, firstPoint(p), last, firstByte(p), firstByte(p + 1),
               [&](std::string_view piece) { text[p] += piece; });
  });
  return text;
}

}  // namespace

bool positionChanged(const Position& before, const Position& after) {
  for (std::size_t axis = 0; axis < 3; ++axis) {
    if (std::bit_cast<uint64_t>(before[axis]) != std::bit_cast<uint64_t>(after[axis])) return true;
  }
  return false;
}

std::string objText(const ObjMesh& mesh, std::span<const Position> positions) {
  std::vector<std::string> parts = objParts(mesh, positions);
  if (parts.size() == 1) return std::move(parts[0]);
  std::string text;
  text.reserve(mesh.bytes.size());
  for (const std::string& part : parts) text += part;
  return text;
}

bool writeObj(const ObjMesh& mesh,
              std::span<const Position> positions,
              const std::string& path,
              std::string& outError) {
  ReplacementFile file(path);
  if (file.ok()) {
    for (const std::string& part : objParts(mesh, positions)) file.write(part);
  }
  if (file.ok() && file.commit()) return true;
  outError = file.error();
  return false;
}

}  // namespace veskel::cli
