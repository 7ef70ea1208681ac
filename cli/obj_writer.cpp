#include "obj_writer.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cassert>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <thread>
#include <vector>

#include "each_on_its_thread.h"
#include "number_text.h"
#include "recomputed_normals.h"
#include "replacement_file.h"

namespace veskel::cli {

namespace {

// The new text of the lines the writer rewrites: the moved points' and the recomputed normals'.
struct Rewrites {
  const ObjMesh& mesh;
  std::span<const Position> positions;
  const RecomputedNormals* normals;  // null: every vn line stays
  int digits;
};

// Calls `emit` with the pieces of the output bytes [byteBegin, byteEnd), which hold the v lines
// of points [firstPoint, lastPoint) and the vn lines of normals [firstNormal, lastNormal): runs
// of the file's bytes and the new text of each rewritten line's x y z, in file order.
template <typename Emit>
void emitPart(const Rewrites& rewrites,
              std::size_t firstPoint,
              std::size_t lastPoint,
              std::size_t firstNormal,
              std::size_t lastNormal,
              std::size_t byteBegin,
              std::size_t byteEnd,
              Emit&& emit) {
  const ObjMesh& mesh = rewrites.mesh;
  const std::string_view bytes = mesh.bytes;
  std::size_t copied = byteBegin;
  char coordinates[3 * 32 + 2];
  // `old`: the point's position as read, whose unchanged coordinates keep their exact value
  // whatever the digits; null for a normal.
  const auto rewrite = [&](const CoordinateSpan& span, const Position& value, const Position* old) {
    emit(bytes.substr(copied, span.begin - copied));
    char* at = coordinates;
    for (std::size_t axis = 0; axis < 3; ++axis) {
      if (axis > 0) *at++ = ' ';
      const bool kept =
          old && std::bit_cast<uint64_t>((*old)[axis]) == std::bit_cast<uint64_t>(value[axis]);
      at = writeDigits(at, value[axis], kept ? 0 : rewrites.digits);
    }
    emit(std::string_view(coordinates, static_cast<std::size_t>(at - coordinates)));
    copied = span.end;
  };
  const auto pointRewritten = [&](std::size_t k) {
    return positionChanged(mesh.positions[k], rewrites.positions[k]);
  };
  // A vn line of fewer than three numbers has no x to z to put a value in.
  const auto normalRewritten = [&](std::size_t k) {
    return rewrites.normals->recomputed[k] && mesh.normalSpans[k].begin != mesh.normalSpans[k].end;
  };
  std::size_t point = firstPoint;
  std::size_t normal = rewrites.normals ? firstNormal : lastNormal;
  while (point < lastPoint || normal < lastNormal) {
    const bool pointFirst =
        normal == lastNormal ||
        (point < lastPoint && mesh.spans[point].begin < mesh.normalSpans[normal].begin);
    if (pointFirst) {
      if (pointRewritten(point))
        rewrite(mesh.spans[point], rewrites.positions[point], &mesh.positions[point]);
      ++point;
    } else {
      if (normalRewritten(normal))
        rewrite(mesh.normalSpans[normal], rewrites.normals->values[normal], nullptr);
      ++normal;
    }
  }
  emit(bytes.substr(copied, byteEnd - copied));
}

// Points per part of the output, and the fewest points worth more than one part.
constexpr std::size_t kPartPoints = std::size_t{1} << 16;

// The output text in consecutive parts, made at once on several threads for a large mesh.
std::vector<std::string> objParts(const ObjMesh& mesh,
                                  std::span<const Position> positions,
                                  const ObjWriteSettings& settings) {
  assert(positions.size() == mesh.positions.size() && "one position per v line");
  const std::size_t n = positions.size();
  RecomputedNormals normals;
  const bool recompute =
      settings.normals == ObjWriteSettings::Normals::Recompute && !mesh.cornerNormals.empty();
  if (recompute) {
    std::vector<bool> moved(n);
    for (std::size_t k = 0; k < n; ++k) moved[k] = positionChanged(mesh.positions[k], positions[k]);
    normals = recomputeNormals(positions, mesh.faceStarts, mesh.faceVertices, mesh.cornerNormals,
                               mesh.normalSpans.size(), moved);
  }
  const Rewrites rewrites{mesh, positions, recompute ? &normals : nullptr, settings.digits};

  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t parts = std::clamp<std::size_t>(n / kPartPoints, 1, cores);
  // Part p: points [n p / parts, n (p + 1) / parts), from the first one's x (the file's start
  // for the first part) to the next part's first x (the file's end for the last), with the vn
  // lines that begin in that stretch.
  const auto firstPoint = [&](std::size_t p) { return n / parts * p; };
  const auto firstByte = [&](std::size_t p) {
    return p == 0       ? std::size_t{0}
           : p == parts ? mesh.bytes.size()
                        : mesh.spans[firstPoint(p)].begin;
  };
  const auto firstNormal = [&](std::size_t p) {
    const std::size_t byte = firstByte(p);
    return static_cast<std::size_t>(
        std::partition_point(mesh.normalSpans.begin(), mesh.normalSpans.end(),
                             [byte](const CoordinateSpan& span) { return span.begin < byte; }) -
        mesh.normalSpans.begin());
  };
  std::vector<std::string> text(parts);
  eachOnItsThread(parts, parts > 1, [&](std::size_t p) {
    const std::size_t last = p + 1 == parts ? n : firstPoint(p + 1);
    text[p].reserve(firstByte(p + 1) - firstByte(p));
    emitPart(rewrites, firstPoint(p), last, firstNormal(p), firstNormal(p + 1), firstByte(p),
             firstByte(p + 1), [&](std::string_view piece) { text[p] += piece; });
  });
  return text;
}

// Every byte to `descriptor`, over interruptions and short writes.
bool writeAll(int descriptor, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

bool positionChanged(const Position& before, const Position& after) {
  for (std::size_t axis = 0; axis < 3; ++axis) {
    if (std::bit_cast<uint64_t>(before[axis]) != std::bit_cast<uint64_t>(after[axis])) return true;
  }
  return false;
}

std::string objText(const ObjMesh& mesh,
                    std::span<const Position> positions,
                    const ObjWriteSettings& settings) {
  std::vector<std::string> parts = objParts(mesh, positions, settings);
  if (parts.size() == 1) return std::move(parts[0]);
  std::string text;
  text.reserve(mesh.bytes.size());
  for (const std::string& part : parts) text += part;
  return text;
}

bool writeObj(const ObjMesh& mesh,
              std::span<const Position> positions,
              const std::string& path,
              std::string& outError,
              const ObjWriteSettings& settings,
              const std::atomic<bool>* abandon) {
  if (path == kStdoutPath) {
    for (const std::string& part : objParts(mesh, positions, settings)) {
      if (abandon != nullptr && abandon->load()) {
        outError = "stdout: abandoned";
        return false;
      }
      if (!writeAll(STDOUT_FILENO, part)) {
        outError = std::string("stdout: cannot write: ") + std::strerror(errno);
        return false;
      }
    }
    return true;
  }
  ReplacementFile file(path);
  file.abandonWhen(abandon);
  if (file.ok()) {
    for (const std::string& part : objParts(mesh, positions, settings)) file.write(part);
  }
  if (file.ok() && file.commit()) return true;
  outError = file.error();
  return false;
}

}  // namespace veskel::cli
