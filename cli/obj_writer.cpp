#include "obj_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cassert>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "base/on_threads.h"
#include "number_text.h"
#include "obj_normal_lines.h"
#include "obj_tokens.h"
#include "recomputed_normals.h"
#include "replacement_file.h"

namespace veskel::cli {

namespace {

// The new text of the lines the writer rewrites: the moved points', the fresh normals' and, when
// normals are added, the f entries that name a vn line by a number that changed.
struct Rewrites {
  const ObjMesh& mesh;
  std::span<const Position> positions;
  const ObjNormalLines* normals;  // null: every vn line stays
  int digits;
};

// The bytes [begin, end) of a corner's normal index as written, and its value.
struct IndexText {
  std::size_t begin;
  std::size_t end;
  int64_t written;
};

// x y z of `value` at `at` (room for 3 * 32 + 2 characters); `old`: the point's position as read,
// whose unchanged coordinates keep their exact value whatever the digits; null for a normal.
char* coordinateText(char* at, const Position& value, const Position* old, int digits) {
  for (std::size_t axis = 0; axis < 3; ++axis) {
    if (axis > 0) *at++ = ' ';
    const bool kept =
        old && std::bit_cast<uint64_t>((*old)[axis]) == std::bit_cast<uint64_t>(value[axis]);
    at = writeDigits(at, value[axis], kept ? 0 : digits);
  }
  return at;
}

IndexText indexText(std::string_view bytes, std::size_t begin) {
  std::size_t end = begin + (bytes[begin] == '-' ? 1 : 0);
  while (end < bytes.size() && bytes[end] >= '0' && bytes[end] <= '9') ++end;
  int64_t written = 0;
  std::from_chars(bytes.data() + begin, bytes.data() + end, written);
  return {begin, end, written};
}

// Calls `emit` with the pieces of the output bytes [byteBegin, byteEnd), which hold the v lines
// of points [firstPoint, lastPoint), the vn lines of normals [firstNormal, lastNormal) and the
// face corners [firstCorner, lastCorner): runs of the file's bytes, the new text of each
// rewritten line's x y z, the vn lines added after a vn line, and renumbered normal indices, in
// file order.
template <typename Emit>
void emitPart(const Rewrites& rewrites,
              std::size_t firstPoint,
              std::size_t lastPoint,
              std::size_t firstNormal,
              std::size_t lastNormal,
              std::size_t firstCorner,
              std::size_t lastCorner,
              std::size_t byteBegin,
              std::size_t byteEnd,
              Emit&& emit) {
  const ObjMesh& mesh = rewrites.mesh;
  const ObjNormalLines* normals = rewrites.normals;
  const std::string_view bytes = mesh.text();
  std::size_t copied = byteBegin;
  char text[4 + 3 * 32 + 2];
  const auto coordinates = [&](char* at, const Position& value, const Position* old) {
    return coordinateText(at, value, old, rewrites.digits);
  };
  const auto rewrite = [&](const CoordinateSpan& span, const Position& value, const Position* old) {
    emit(bytes.substr(copied, span.begin - copied));
    emit(std::string_view(text, static_cast<std::size_t>(coordinates(text, value, old) - text)));
    copied = span.end;
  };
  // The vn lines added after line k, each on a line of its own with the line's own ending, after
  // whatever follows its z (a comment).
  const auto addLines = [&](std::size_t k) {
    const std::size_t newline = bytes.find('\n', mesh.normalSpans[k].end);
    std::size_t contentEnd = newline == std::string_view::npos ? bytes.size() : newline;
    const bool crlf =
        contentEnd > 0 && newline != std::string_view::npos && bytes[contentEnd - 1] == '\r';
    if (crlf) --contentEnd;
    emit(bytes.substr(copied, contentEnd - copied));
    copied = contentEnd;
    for (std::size_t a = normals->addedStarts[k]; a < normals->addedStarts[k + 1]; ++a) {
      emit(crlf ? "\r\nvn " : "\nvn ");
      const Position& value = normals->values[normals->addedValues[a]];
      emit(std::string_view(text,
                            static_cast<std::size_t>(coordinates(text, value, nullptr) - text)));
    }
  };
  // A corner's normal index, renumbered for the lines added above the line it names and, when
  // written relative to the face (negative), above the face.
  const auto renumber = [&](std::size_t c) {
    const IndexText old = indexText(bytes, mesh.cornerNormalText[c]);
    const std::size_t line = normals->cornerLine[c];
    int64_t written = static_cast<int64_t>(line) + 1;
    if (old.written < 0) {
      const auto above = static_cast<std::size_t>(mesh.cornerNormals[c] - old.written);
      written =
          static_cast<int64_t>(line) - static_cast<int64_t>(above + normals->addedAbove(above));
    }
    if (written == old.written) return;
    emit(bytes.substr(copied, old.begin - copied));
    char* end = std::to_chars(text, text + sizeof text, written).ptr;
    emit(std::string_view(text, static_cast<std::size_t>(end - text)));
    copied = old.end;
  };

  std::size_t point = firstPoint;
  std::size_t normal = normals ? firstNormal : lastNormal;
  std::size_t corner = normals && normals->added ? firstCorner : lastCorner;
  const auto pointAt = [&] { return point < lastPoint ? mesh.spans[point].begin : SIZE_MAX; };
  const auto normalAt = [&] {
    return normal < lastNormal ? mesh.normalSpans[normal].begin : SIZE_MAX;
  };
  const auto cornerAt = [&] {
    while (corner < lastCorner && mesh.cornerNormals[corner] == kNoNormal) ++corner;
    return corner < lastCorner ? mesh.cornerNormalText[corner] : SIZE_MAX;
  };
  while (true) {
    const std::size_t p = pointAt(), n = normalAt(), c = cornerAt();
    if (p == SIZE_MAX && n == SIZE_MAX && c == SIZE_MAX) break;
    if (p < n && p < c) {
      if (positionChanged(mesh.positions[point], rewrites.positions[point])) {
        rewrite(mesh.spans[point], rewrites.positions[point], &mesh.positions[point]);
      }
      ++point;
    } else if (n < c) {
      if (normals->lineValue[normal] != kNoNormal) {
        rewrite(mesh.normalSpans[normal], normals->values[normals->lineValue[normal]], nullptr);
      }
      if (normals->added) addLines(normal);
      ++normal;
    } else {
      renumber(corner);
      ++corner;
    }
  }
  emit(bytes.substr(copied, byteEnd - copied));
}

// Parts [0, parts) made at once on several threads by `make(p, text)` (false: the part could
// not be made) and handed to `sink` one by one, in order, on the calling thread: at most
// `heldParts` parts are made ahead of the one being handed over, and each is given back once
// handed over. Stops at the first part that cannot be made or that `sink` refuses (gives false)
// and gives false; true when every part went.
template <typename Make, typename Sink>
bool inPipeline(std::size_t parts, std::size_t heldParts, const Make& make, Sink&& sink) {
  if (parts == 0) return true;
  if (parts == 1) {
    std::string text;
    return make(0, text) && sink(std::string_view(text));
  }
  // Every thread makes the next part not yet taken while it is fewer than heldParts ahead of
  // the one to hand over; the calling thread also hands over each part as soon as it is made.
  // A thread that cannot be started leaves its parts to the others, the calling one included.
  const std::size_t threads =
      std::min<std::size_t>(std::max(1u, std::thread::hardware_concurrency()), parts);
  heldParts = std::max<std::size_t>(1, heldParts);
  std::vector<std::string> text(parts);
  std::vector<char> made(parts, 0);
  std::mutex lock;
  std::condition_variable changed;
  std::size_t next = 0, sent = 0;
  bool stop = false, refused = false;
  const std::thread::id caller = std::this_thread::get_id();
  onThreads(threads - 1, [&] {
    const bool sends = std::this_thread::get_id() == caller;
    try {
      std::unique_lock<std::mutex> held(lock);
      while (!stop && sent < parts) {
        if (sends && made[sent]) {
          const std::size_t p = sent;
          held.unlock();
          const bool taken = sink(std::string_view(text[p]));
          std::string().swap(text[p]);
          held.lock();
          ++sent;
          if (!taken) refused = stop = true;
          changed.notify_all();
        } else if (next < parts && next < sent + heldParts) {
          const std::size_t p = next++;
          held.unlock();
          const bool madeIt = make(p, text[p]);
          held.lock();
          made[p] = 1;
          if (!madeIt) refused = stop = true;
          // Only the part to hand over next, or a stop, is news to a waiting thread: the others
          // wait for room.
          if (!madeIt || p == sent) changed.notify_all();
        } else if (!sends && next >= parts) {
          return;
        } else {
          changed.wait(held);
        }
      }
    } catch (...) {
      {
        const std::lock_guard<std::mutex> guard(lock);
        stop = true;
      }
      changed.notify_all();
      throw;
    }
  });
  return !refused;
}

// Points per part of the output: each part is made on one thread, and at most a few parts per
// thread are held at once, so the writer never holds the whole output text (about 1.2 MB a part
// for 1M points in a 73 MB file, so at most 36 MB held on 15 cores).
constexpr std::size_t kPartPoints = std::size_t{1} << 14;

// The output text in consecutive parts, made at once on several threads for a large mesh and
// handed to `sink` one by one, in order, on the calling thread: at most `heldParts` parts are
// made ahead of the one being handed over, and each is given back once handed over. The file's
// bytes after the last line rewritten (the faces, in most files) go to `sink` as they stand,
// as one last piece. Stops at the first piece `sink` refuses (gives false) and gives false; true
// when every piece went.
template <typename Sink>
bool sendParts(const ObjMesh& mesh,
               std::span<const Position> positions,
               const ObjWriteSettings& settings,
               std::size_t partPoints,
               std::size_t heldParts,
               Sink&& sink) {
  assert(positions.size() == mesh.positions.size() && "one position per v line");
  assert(mesh.spans.size() == mesh.positions.size() && "the text is held (MeshFile::restoreText)");
  const std::size_t n = positions.size();
  ObjNormalLines normals;
  const bool recompute =
      settings.normals == ObjWriteSettings::Normals::Recompute && !mesh.cornerNormals.empty();
  if (recompute) {
    std::vector<bool> moved(n);
    for (std::size_t k = 0; k < n; ++k) moved[k] = positionChanged(mesh.positions[k], positions[k]);
    normals =
        objNormalLines(mesh, recomputeNormals(positions, mesh.faceStarts, mesh.faceVertices,
                                              mesh.cornerNormals, mesh.normalSpans.size(), moved));
  }
  const Rewrites rewrites{mesh, positions, recompute ? &normals : nullptr, settings.digits};

  // Lines added renumber the f entries after them: the text is then made in one part.
  const std::size_t parts =
      normals.added ? 1 : std::max<std::size_t>(1, n / std::max<std::size_t>(1, partPoints));
  // Nothing is rewritten after the last point's z and, when normals are recomputed, after the
  // last vn line's.
  std::size_t unchangedFrom = n == 0 ? 0 : mesh.spans[n - 1].end;
  if (recompute && !mesh.normalSpans.empty()) {
    unchangedFrom = std::max(unchangedFrom, mesh.normalSpans.back().end);
  }
  if (normals.added) unchangedFrom = mesh.bytes.size();
  // Part p: points [n p / parts, n (p + 1) / parts), from the first one's x (the file's start
  // for the first part) to the next part's first x (unchangedFrom for the last), with the vn
  // lines that begin in that stretch.
  const auto firstPoint = [&](std::size_t p) { return n / parts * p; };
  const auto firstByte = [&](std::size_t p) {
    return p == 0 ? std::size_t{0} : p == parts ? unchangedFrom : mesh.spans[firstPoint(p)].begin;
  };
  const auto sendUnchanged = [&] {
    return unchangedFrom == mesh.bytes.size() || sink(mesh.text().substr(unchangedFrom));
  };
  const auto firstNormal = [&](std::size_t p) {
    const std::size_t byte = firstByte(p);
    return static_cast<std::size_t>(
        std::partition_point(mesh.normalSpans.begin(), mesh.normalSpans.end(),
                             [byte](const CoordinateSpan& span) { return span.begin < byte; }) -
        mesh.normalSpans.begin());
  };
  const auto make = [&](std::size_t p, std::string& text) {
    const std::size_t last = p + 1 == parts ? n : firstPoint(p + 1);
    text.reserve(firstByte(p + 1) - firstByte(p));
    emitPart(rewrites, firstPoint(p), last, firstNormal(p), firstNormal(p + 1), 0,
             mesh.cornerNormals.size(), firstByte(p), firstByte(p + 1),
             [&](std::string_view piece) { text += piece; });
    return true;
  };

  return inPipeline(parts, heldParts, make, sink) && sendUnchanged();
}

template <typename Sink>
bool sendParts(const ObjMesh& mesh,
               std::span<const Position> positions,
               const ObjWriteSettings& settings,
               Sink&& sink) {
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  return sendParts(mesh, positions, settings, kPartPoints, 2 * cores, sink);
}

}  // namespace

bool positionChanged(const Position& before, const Position& after) {
  for (std::size_t axis = 0; axis < 3; ++axis) {
    if (std::bit_cast<uint64_t>(before[axis]) != std::bit_cast<uint64_t>(after[axis])) return true;
  }
  return false;
}

std::string objTextInParts(const ObjMesh& mesh,
                           std::span<const Position> positions,
                           const ObjWriteSettings& settings,
                           std::size_t partPoints,
                           std::size_t heldParts) {
  std::string text;
  sendParts(mesh, positions, settings, partPoints, heldParts, [&](std::string_view part) {
    if (text.capacity() < mesh.bytes.size()) text.reserve(mesh.bytes.size());
    text += part;
    return true;
  });
  return text;
}

std::string objText(const ObjMesh& mesh,
                    std::span<const Position> positions,
                    const ObjWriteSettings& settings) {
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  return objTextInParts(mesh, positions, settings, kPartPoints, 2 * cores);
}

bool writeObj(const ObjMesh& mesh,
              std::span<const Position> positions,
              const std::string& path,
              std::string& outError,
              const ObjWriteSettings& settings,
              const std::atomic<bool>* abandon) {
  if (path == kStdoutPath) {
    return sendParts(mesh, positions, settings,
                     [&](std::string_view part) { return writeToStdout(part, abandon, outError); });
  }
  ReplacementFile file(path);
  file.abandonWhen(abandon);
  if (file.ok()) {
    sendParts(mesh, positions, settings, [&](std::string_view part) {
      file.write(part);
      return file.ok();
    });
  }
  if (file.ok() && file.commit()) return true;
  outError = file.error();
  return false;
}

ReleasedObjText releasedObjText(const ObjMesh& mesh) {
  assert(mesh.spans.size() == mesh.positions.size() && "the text and its spans are held");
  ReleasedObjText released{textDigest(mesh.text()), {}};
  for (const std::size_t bound : released.digest.bounds) {
    // The stretches begin lines, so a v line is in the stretch its x is in.
    released.firstPoints.push_back(static_cast<std::size_t>(
        std::partition_point(mesh.spans.begin(), mesh.spans.end(),
                             [bound](const CoordinateSpan& span) { return span.begin < bound; }) -
        mesh.spans.begin()));
  }
  return released;
}

bool writesFromFile(const ObjMesh& mesh,
                    const ObjWriteSettings& settings,
                    const std::string& path) {
  return path != kStdoutPath &&
         (settings.normals != ObjWriteSettings::Normals::Recompute || mesh.cornerNormals.empty());
}

bool writeObjFromFile(const ObjMesh& mesh,
                      const ReleasedObjText& released,
                      std::span<const Position> positions,
                      const std::string& path,
                      std::string& outError,
                      const ObjWriteSettings& settings,
                      const std::atomic<bool>* abandon) {
  assert(writesFromFile(mesh, settings, path) && "no normals to recompute from the whole text");
  assert(path != kStdoutPath && "a file, which is left untouched when the text changed");
  assert(positions.size() == mesh.positions.size() && "one position per v line");
  const TextDigest& digest = released.digest;
  const auto cannotReadText = [&](int error) {
    return mesh.path + ": cannot read: " + std::strerror(error);
  };
  const std::string changedText = mesh.path + ": changed while it was read";
  const auto cannotRead = [&](int error) {
    outError = cannotReadText(error);
    return false;
  };
  const auto changed = [&] {
    outError = changedText;
    return false;
  };
  const ReadOnlyFile file(mesh.path);
  if (file.descriptor() < 0) return cannotRead(errno);
  // The size as read, before and after: the stretches' hashes tell the bytes, not what was
  // added after them.
  const auto sameSize = [&](int& outErrno) {
    struct stat now {};
    outErrno = ::fstat(file.descriptor(), &now) == 0 ? 0 : errno;
    return outErrno == 0 && S_ISREG(now.st_mode) &&
           static_cast<std::size_t>(now.st_size) == digest.size;
  };
  int statError = 0;
  if (!sameSize(statError)) return statError != 0 ? cannotRead(statError) : changed();

  // Part p is the digest's stretch p, read again and checked against its hash before its v lines
  // are rewritten as writeObj does. The first part that cannot be made says why.
  std::mutex failureLock;
  std::size_t failedPart = SIZE_MAX;
  std::string failure;
  const auto fail = [&](std::size_t p, std::string why) {
    const std::lock_guard<std::mutex> guard(failureLock);
    if (p < failedPart) {
      failedPart = p;
      failure = std::move(why);
    }
    return false;
  };
  const auto make = [&](std::size_t p, std::string& text) {
    const std::size_t begin = digest.bounds[p];
    const std::size_t size = digest.bounds[p + 1] - begin;
    const std::size_t firstPoint = released.firstPoints[p];
    const std::size_t lastPoint = released.firstPoints[p + 1];
    // A stretch with no v line goes out as it is read.
    // The bytes read, where the part's text is made from them: room kept by each thread for
    // the parts it makes.
    thread_local std::string scratch;
    std::string& raw = firstPoint == lastPoint ? text : scratch;
    raw.resize(size);
    for (std::size_t got = 0; got < size;) {
      const ssize_t more =
          ::pread(file.descriptor(), raw.data() + got, size - got, static_cast<off_t>(begin + got));
      if (more < 0 && errno == EINTR) continue;
      if (more < 0) return fail(p, cannotReadText(errno));
      if (more == 0) return fail(p, changedText);
      got += static_cast<std::size_t>(more);
    }
    if (textHash(raw) != digest.blocks[p]) {
      return fail(p, changedText);
    }
    if (firstPoint == lastPoint) return true;
    // The v lines as the reader finds them (a byte order mark before the first is none of its
    // statement), each moved point's x to z rewritten.
    const char* const base = raw.data();
    std::size_t copied = 0;
    std::size_t point = firstPoint;
    char numbers[3 * 32 + 2];
    text.reserve(size + size / 8);
    const std::size_t skipped =
        begin == 0 && raw.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
    forEachVLine(base + skipped, base + size, [&](std::string_view x, std::string_view z) {
      assert(point < lastPoint && "the same bytes hold the same v lines");
      if (positionChanged(mesh.positions[point], positions[point])) {
        const auto xAt = static_cast<std::size_t>(x.data() - base);
        text.append(base + copied, xAt - copied);
        text.append(numbers, coordinateText(numbers, positions[point], &mesh.positions[point],
                                            settings.digits));
        copied = static_cast<std::size_t>(z.data() + z.size() - base);
      }
      ++point;
    });
    assert(point == lastPoint && "the same bytes hold the same v lines");
    text.append(base + copied, size - copied);
    return true;
  };

  const std::size_t parts = digest.blocks.size();
  const std::size_t heldParts = 2 * std::max(1u, std::thread::hardware_concurrency());
  // What the parts could not be made for, or the file that came short or grew since.
  const auto readProblem = [&] {
    if (failedPart != SIZE_MAX) {
      outError = failure;
      return true;
    }
    if (sameSize(statError)) return false;
    statError != 0 ? cannotRead(statError) : changed();
    return true;
  };
  ReplacementFile out(path);
  out.abandonWhen(abandon);
  if (out.ok()) {
    inPipeline(parts, heldParts, make, [&](std::string_view part) {
      out.write(part);
      return out.ok();
    });
    // Nothing is put in place unless every stretch was as read.
    if (readProblem()) return false;
  }
  if (out.ok() && out.commit()) return true;
  outError = out.error();
  return false;
}

}  // namespace veskel::cli
