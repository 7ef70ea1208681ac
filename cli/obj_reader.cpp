#include "obj_reader.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "display_text.h"
#include "each_on_its_thread.h"
#include "file_bytes.h"
#include "number_text.h"
#include "obj_tokens.h"

namespace veskel::cli {

namespace {

// One index of a face entry, resolved against the `count` records above the line: the 0-based
// record, or the message why not.
struct ResolvedIndex {
  uint32_t index;
  const char* problem;  // null when resolved
};

ResolvedIndex resolveIndex(int64_t written, std::size_t count) {
  if (written == 0) return {0, "index 0 (indices start at 1)"};
  const int64_t resolved = written > 0 ? written - 1 : static_cast<int64_t>(count) + written;
  if (resolved < 0 || resolved >= static_cast<int64_t>(count)) return {0, "out of range"};
  return {static_cast<uint32_t>(resolved), nullptr};
}

// What a stretch of the file needs to know of the lines above it.
struct Counts {
  std::size_t lines = 0;
  std::size_t positions = 0;
  std::size_t textures = 0;
  std::size_t normals = 0;
  std::size_t faces = 0;
  std::size_t corners = 0;  // the entries of the f lines
};

// Where a parser puts one kind of result: a vector of its own, or, where the stretch's share of
// the whole is known before it is read (its counts), that share of the whole mesh's array, which
// the parsing threads then fill at once without a copy. `room` bounds what is written there;
// size() still counts every push, so a share that came out wrong is seen, never overrun.
template <typename T>
class Results {
 public:
  void writeInto(T* at, std::size_t room) {
    at_ = at;
    room_ = room;
  }
  void push_back(const T& value) {
    if (at_ == nullptr) {
      own_.push_back(value);
    } else if (size_ < room_) {
      at_[size_] = value;
    }
    ++size_;
  }
  std::size_t size() const { return size_; }
  // Back to the first `n`, as a vector's resize to fewer.
  void truncate(std::size_t n) {
    if (at_ == nullptr) own_.resize(n);
    size_ = n;
  }
  // The vector of its own (empty when the results went into a share of the whole).
  FilledVector<T>& owned() { return own_; }

 private:
  FilledVector<T> own_;
  T* at_ = nullptr;
  std::size_t room_ = 0;
  std::size_t size_ = 0;
};

// The stretch's shares of the whole mesh's points, their spans, the ends of its faces and its
// face corners; null: the parser keeps its own.
struct Shares {
  Position* positions = nullptr;
  CoordinateSpan* spans = nullptr;
  std::size_t* faceEnds = nullptr;
  uint32_t* faceVertices = nullptr;
};

// Counts the lines of [first, last), its v, vt, vn and f statements and the f lines' entries, as
// the parser tells them.
Counts countStretch(const char* first, const char* last) {
  Counts counts;
  const char* lineStart = first;
  while (lineStart != last) {
    ++counts.lines;
    const char* newline = static_cast<const char*>(
        std::memchr(lineStart, '\n', static_cast<std::size_t>(last - lineStart)));
    const char* lineEnd = newline ? newline : last;
    const std::string_view keyword = Tokens(lineStart, lineEnd).next();
    if (keyword == "v") ++counts.positions;
    if (keyword == "vt") ++counts.textures;
    if (keyword == "vn") ++counts.normals;
    if (keyword == "f") {
      ++counts.faces;
      for (Tokens entries(keyword.data() + 1, lineEnd); !entries.next().empty();) ++counts.corners;
    }
    lineStart = newline ? newline + 1 : last;
  }
  return counts;
}

// Parses the lines of one stretch of the file, given the counts of the lines above it; face
// indices come out resolved against the whole file.
class Parser {
 public:
  // `expected`: the stretch's own counts when known, to size the results once.
  // `shares`: where the points, spans and face ends go, `expected` long each, when not null.
  Parser(std::string_view bytes,
         std::size_t first,
         std::size_t last,
         Counts before,
         const Counts& expected,
         const Shares& shares = {})
      : bytes_(bytes), first_(first), last_(last), before_(before) {
    if (shares.positions) positions.writeInto(shares.positions, expected.positions);
    if (shares.spans) spans.writeInto(shares.spans, expected.positions);
    if (shares.faceEnds) faceEnds.writeInto(shares.faceEnds, expected.faces);
    if (shares.faceVertices) faceVertices.writeInto(shares.faceVertices, expected.corners);
    normalSpans.reserve(expected.normals);
    // Kept here, the face ends are the mesh's faceStarts, which begin at 0.
    if (!shares.faceEnds) faceEnds.owned().push_back(0);
  }

  // False at the stretch's first bad line: line() and error() then tell which and why.
  bool run() {
    const char* const base = bytes_.data();
    const char* const end = base + last_;
    const char* lineStart = base + first_;
    // A NUL byte never stands in OBJ text: the file is something else. Looked for in the whole
    // stretch at once, and line by line only up to the line that holds the first one.
    // (An empty text may have no bytes at all to point at.)
    const char* const firstNul =
        lineStart == end ? nullptr
                         : static_cast<const char*>(std::memchr(
                               lineStart, '\0', static_cast<std::size_t>(end - lineStart)));
    while (lineStart != end) {
      ++line_;
      const char* newline = static_cast<const char*>(
          std::memchr(lineStart, '\n', static_cast<std::size_t>(end - lineStart)));
      const char* lineEnd = newline ? newline : end;
      const bool binary = firstNul != nullptr && firstNul < lineEnd;
      const bool read =
          binary ? fail("binary data (a NUL byte), not OBJ text") : statement(lineStart, lineEnd);
      if (!read) return false;
      lineStart = newline ? newline + 1 : end;
    }
    return true;
  }

  std::size_t line() const { return before_.lines + line_; }
  bool namesNormals() const { return namesNormals_; }
  const std::string& error() const { return error_; }

  Results<Position> positions;
  Results<CoordinateSpan> spans;
  Results<std::size_t> faceEnds;  // where each face's corners end in faceVertices
  Results<uint32_t> faceVertices;
  std::vector<CoordinateSpan> normalSpans;
  std::vector<uint32_t> cornerNormals;        // filled from the first corner that names a normal
  std::vector<std::size_t> cornerNormalText;  // with cornerNormals
  std::vector<GroupStatement> groups;         // firstFace counted within the stretch

 private:
  bool statement(const char* first, const char* last) {
    Tokens tokens(first, last);
    const std::string_view keyword = tokens.next();
    if (keyword == "v") return vertex(tokens);
    if (keyword == "f") return face(tokens);
    if (keyword == "vt") ++textureCount_;
    if (keyword == "vn") normal(keyword, tokens);
    if (keyword == "g" || keyword == "o") group(keyword == "o", tokens);
    return true;
  }

  // Only where x to z stand is kept: the numbers are never read, as a normal the writer does
  // not recompute is carried through as written.
  void normal(std::string_view keyword, Tokens& tokens) {
    ++normalCount_;
    const std::size_t after = offsetOf(keyword) + keyword.size();
    CoordinateSpan span{after, after};
    std::string_view token;
    for (int count = 0; count < 3; ++count) {
      token = tokens.next();
      if (token.empty()) break;
      if (count == 0) span.begin = offsetOf(token);
      if (count == 2) span.end = offsetOf(token) + token.size();
    }
    if (span.end == after) span.begin = after;
    normalSpans.push_back(span);
  }

  void group(bool object, Tokens& tokens) {
    GroupStatement statement{faceEnds.size(), object, {}};
    for (std::string_view token = tokens.next(); !token.empty(); token = tokens.next()) {
      if (object && !statement.names.empty()) {
        statement.names.back() += ' ';
        statement.names.back() += token;
      } else {
        statement.names.emplace_back(token);
      }
    }
    groups.push_back(std::move(statement));
  }

  std::size_t offsetOf(std::string_view token) const {
    return static_cast<std::size_t>(token.data() - bytes_.data());
  }

  bool vertex(Tokens& tokens) {
    constexpr int kMaxNumbers = 7;
    Position position{};
    CoordinateSpan span{};
    int count = 0;
    for (std::string_view token = tokens.next(); !token.empty(); token = tokens.next()) {
      ++count;
      if (count > kMaxNumbers) continue;  // counted for the message below
      const ParsedNumber number = parseNumber(token);
      if (number.status == ParsedNumber::Status::Malformed) {
        return fail("malformed number " + quotedWord(token));
      }
      if (number.status == ParsedNumber::Status::NotFinite) {
        return fail("number is not finite: " + quotedWord(token));
      }
      if (count <= 3) position[static_cast<std::size_t>(count - 1)] = number.value;
      const std::size_t offset = static_cast<std::size_t>(token.data() - bytes_.data());
      if (count == 1) span.begin = offset;
      if (count == 3) span.end = offset + token.size();
    }
    if (count < 3 || count > kMaxNumbers) {
      return fail("a v line needs 3 to 7 numbers, found " + std::to_string(count));
    }
    if (before_.positions + positions.size() == std::numeric_limits<uint32_t>::max()) {
      return fail("more vertices than this reader can index");
    }
    positions.push_back(position);
    spans.push_back(span);
    return true;
  }

  bool face(Tokens& tokens) {
    const std::size_t first = faceVertices.size();
    for (std::string_view token = tokens.next(); !token.empty(); token = tokens.next()) {
      if (!faceEntry(token)) {
        faceVertices.truncate(first);
        if (namesNormals_) {
          cornerNormals.resize(first);
          cornerNormalText.resize(first);
        }
        return false;
      }
    }
    // A polygon needs three points; one or two make no surface and no neighbours.
    if (const std::size_t n = faceVertices.size() - first; n < 3) {
      faceVertices.truncate(first);
      if (namesNormals_) {
        cornerNormals.resize(first);
        cornerNormalText.resize(first);
      }
      return fail("a face needs at least 3 vertices, found " + std::to_string(n));
    }
    // Counted from the file's first corner: the corners above the stretch are known.
    faceEnds.push_back(before_.corners + faceVertices.size());
    return true;
  }

  // One entry: v, v/t, v//n or v/t/n.
  bool faceEntry(std::string_view entry) {
    const char* at = entry.data();
    const char* const last = entry.data() + entry.size();
    const auto readIndex = [&](int64_t& outIndex) {
      // from_chars takes a '-' but no '+', which suits: "+3" is not an index anyone writes.
      const auto [ptr, ec] = std::from_chars(at, last, outIndex);
      if (ec != std::errc{} || ptr == at) return false;
      at = ptr;
      return true;
    };
    int64_t vertex = 0;
    int64_t texture = 0;
    int64_t normal = 0;
    bool hasTexture = false;
    bool hasNormal = false;
    const char* normalText = nullptr;
    bool wellFormed = readIndex(vertex);
    if (wellFormed && at != last) {
      wellFormed = *at++ == '/';
      if (wellFormed && at != last && *at != '/') wellFormed = hasTexture = readIndex(texture);
      if (wellFormed && at != last) {
        wellFormed = *at++ == '/';
        normalText = at;
        wellFormed = wellFormed && (hasNormal = readIndex(normal));
      } else if (wellFormed && !hasTexture) {
        wellFormed = false;  // "v/" names neither
      }
    }
    if (!wellFormed || at != last) return fail("malformed face entry " + quotedWord(entry));

    ResolvedIndex n{kNoNormal, nullptr};
    const ResolvedIndex v = resolveIndex(vertex, before_.positions + positions.size());
    if (v.problem)
      return fail("face vertex " + std::string(v.problem) + " in " + quotedWord(entry));
    if (hasTexture) {
      const ResolvedIndex t = resolveIndex(texture, before_.textures + textureCount_);
      if (t.problem)
        return fail("face texture " + std::string(t.problem) + " in " + quotedWord(entry));
    }
    if (hasNormal) {
      n = resolveIndex(normal, before_.normals + normalCount_);
      if (n.problem)
        return fail("face normal " + std::string(n.problem) + " in " + quotedWord(entry));
    }
    // Most files name normals at every corner or at none: no room is taken until one does.
    if (hasNormal && !namesNormals_) {
      namesNormals_ = true;
      cornerNormals.assign(faceVertices.size(), kNoNormal);
      cornerNormalText.assign(faceVertices.size(), 0);
    }
    faceVertices.push_back(v.index);
    if (namesNormals_) {
      cornerNormals.push_back(n.index);
      cornerNormalText.push_back(hasNormal ? offsetOf({normalText, 1}) : 0);
    }
    return true;
  }

  bool fail(std::string what) {
    error_ = std::move(what);
    return false;
  }

  std::string_view bytes_;
  std::size_t first_, last_;
  Counts before_;
  std::size_t line_ = 0;
  std::size_t textureCount_ = 0;
  std::size_t normalCount_ = 0;
  bool namesNormals_ = false;  // whether cornerNormals is kept
  std::string error_;
};

// Files below this size are read on one thread: starting more would cost more than it saves
// (and would keep address space in their cached stacks, where the limit is low). Above, a
// thread for each kStretchBytes, up to the cores.
constexpr std::size_t kStretchBytes = std::size_t{4} << 20;
// Stretches per thread: the threads take the next stretch as they finish one, so a stretch of
// faces and one of points, which take unequal times, even out.
constexpr std::size_t kStretchesPerThread = 4;
// Stretches below this size are read one after the other on the calling thread.
constexpr std::size_t kThreadedStretchBytes = std::size_t{64} << 10;

// Where `stretches` stretches of whole lines begin, and the end: stretches end after a newline,
// and some may be empty. A UTF-8 byte order mark at the start is no part of the first statement;
// the writer copies it with the rest of the bytes.
std::vector<std::size_t> stretchBounds(std::string_view bytes, std::size_t stretches) {
  std::vector<std::size_t> bounds{bytes.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0};
  for (std::size_t k = 1; k < stretches; ++k) {
    std::size_t at = std::max(bounds.back(), bytes.size() / stretches * k);
    const std::size_t newline = bytes.find('\n', at);
    at = newline == std::string::npos ? bytes.size() : newline + 1;
    bounds.push_back(at);
  }
  bounds.push_back(bytes.size());
  return bounds;
}

std::size_t threadsFor(std::size_t bytes) {
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  return std::clamp<std::size_t>(bytes / kStretchBytes, 1, cores);
}

std::size_t stretchesFor(std::size_t bytes) {
  const std::size_t threads = threadsFor(bytes);
  return threads == 1 ? 1 : kStretchesPerThread * threads;
}

}  // namespace

std::optional<ObjMesh> parseObjInStretches(std::string path,
                                           FileText text,
                                           std::size_t stretches,
                                           std::string& outError) {
  const std::string_view bytes(text.data(), text.size());
  stretches = std::max<std::size_t>(1, stretches);
  const std::vector<std::size_t> bounds = stretchBounds(bytes, stretches);

  // What each stretch needs from the ones above, then every stretch at once.
  const std::size_t threads = bytes.size() / stretches >= kThreadedStretchBytes
                                  ? std::min(stretches, threadsFor(bytes.size()))
                                  : 1;
  std::vector<Counts> before(stretches);
  std::vector<Counts> counts(stretches);
  if (stretches > 1) {
    eachOnThreads(stretches, threads, [&](std::size_t k) {
      counts[k] = countStretch(bytes.data() + bounds[k], bytes.data() + bounds[k + 1]);
    });
    for (std::size_t k = 1; k < stretches; ++k) {
      before[k] = {before[k - 1].lines + counts[k - 1].lines,
                   before[k - 1].positions + counts[k - 1].positions,
                   before[k - 1].textures + counts[k - 1].textures,
                   before[k - 1].normals + counts[k - 1].normals,
                   before[k - 1].faces + counts[k - 1].faces,
                   before[k - 1].corners + counts[k - 1].corners};
    }
  }
  // Cut in stretches, the counts tell each stretch's share of the points and faces before they
  // are read: the parsers write those straight into the whole mesh's arrays, whose pages they
  // then first touch on all cores, and nothing is copied or given back after.
  ObjMesh mesh;
  std::vector<Shares> shares(stretches);
  if (stretches > 1) {
    const std::size_t points = before.back().positions + counts.back().positions;
    mesh.positions.resize(points);
    mesh.spans.resize(points);
    mesh.faceStarts.resize(before.back().faces + counts.back().faces + 1);
    mesh.faceStarts[0] = 0;
    mesh.faceVertices.resize(before.back().corners + counts.back().corners);
    for (std::size_t k = 0; k < stretches; ++k) {
      shares[k] = {mesh.positions.data() + before[k].positions,
                   mesh.spans.data() + before[k].positions,
                   mesh.faceStarts.data() + before[k].faces + 1,
                   mesh.faceVertices.data() + before[k].corners};
    }
  }
  std::vector<std::optional<Parser>> parsers(stretches);
  std::vector<char> read(stretches, 0);
  eachOnThreads(stretches, threads, [&](std::size_t k) {
    parsers[k].emplace(bytes, bounds[k], bounds[k + 1], before[k], counts[k], shares[k]);
    read[k] = parsers[k]->run();
  });
  // The file's first bad line is in the first stretch that has one.
  for (std::size_t k = 0; k < stretches; ++k) {
    if (!read[k]) {
      outError = path + ":" + std::to_string(parsers[k]->line()) + ": " + parsers[k]->error();
      return std::nullopt;
    }
  }

  if (stretches == 1) {
    Parser& p = *parsers[0];
    mesh.positions = std::move(p.positions.owned());
    mesh.spans = std::move(p.spans.owned());
    mesh.faceStarts = std::move(p.faceEnds.owned());
    mesh.faceVertices = std::move(p.faceVertices.owned());
    mesh.normalSpans = std::move(p.normalSpans);
    mesh.cornerNormals = std::move(p.cornerNormals);
    mesh.cornerNormalText = std::move(p.cornerNormalText);
    mesh.groups = std::move(p.groups);
  } else {
    // The rest of each stretch's results go to their place in the whole, all stretches at once.
    // A stretch read whole has the lines it was counted with, so `before` places its results.
    bool cornersNameNormals = false;
    for (std::size_t k = 0; k < stretches; ++k) {
      const Parser& p = *parsers[k];
      assert(p.positions.size() == counts[k].positions && p.faceEnds.size() == counts[k].faces &&
             p.faceVertices.size() == counts[k].corners &&
             p.normalSpans.size() == counts[k].normals);
      cornersNameNormals = cornersNameNormals || p.namesNormals();
      for (const GroupStatement& statement : p.groups) {
        mesh.groups.push_back(statement);
        mesh.groups.back().firstFace += before[k].faces;
      }
    }
    const std::size_t normals = before.back().normals + counts.back().normals;
    const std::size_t corners = mesh.faceVertices.size();
    mesh.normalSpans.resize(normals);
    if (cornersNameNormals) {
      mesh.cornerNormals.resize(corners);
      mesh.cornerNormalText.resize(corners);
    }
    // Nothing is left to put in place for a file of v and f lines alone.
    const bool left = normals > 0 || cornersNameNormals;
    if (left)
      eachOnThreads(stretches, threads, [&](std::size_t k) {
        const Parser& p = *parsers[k];
        std::copy(p.normalSpans.begin(), p.normalSpans.end(),
                  mesh.normalSpans.begin() + before[k].normals);
        if (!cornersNameNormals) return;
        const auto to = mesh.cornerNormals.begin() + before[k].corners;
        const auto textTo = mesh.cornerNormalText.begin() + before[k].corners;
        if (!p.namesNormals()) {
          std::fill(to, to + p.faceVertices.size(), kNoNormal);
          std::fill(textTo, textTo + p.faceVertices.size(), 0);
        } else {
          std::copy(p.cornerNormals.begin(), p.cornerNormals.end(), to);
          std::copy(p.cornerNormalText.begin(), p.cornerNormalText.end(), textTo);
        }
      });
  }
  parsers.clear();
  if (mesh.positions.empty()) {
    outError = path + ": no vertices (no v line)";
    return std::nullopt;
  }
  mesh.path = std::move(path);
  mesh.bytes = std::move(text);
  return mesh;
}

std::optional<ObjMesh> parseObjInStretches(std::string path,
                                           std::string_view bytes,
                                           std::size_t stretches,
                                           std::string& outError) {
  return parseObjInStretches(std::move(path), FileText(bytes.begin(), bytes.end()), stretches,
                             outError);
}

std::optional<ObjMesh> parseObj(std::string path, FileText bytes, std::string& outError) {
  const std::size_t stretches = stretchesFor(bytes.size());
  return parseObjInStretches(std::move(path), std::move(bytes), stretches, outError);
}

FilledVector<CoordinateSpan> vertexSpans(std::string_view bytes, std::size_t count) {
  const std::size_t stretches = stretchesFor(bytes.size());
  const std::vector<std::size_t> bounds = stretchBounds(bytes, stretches);
  std::vector<FilledVector<CoordinateSpan>> found(stretches);
  eachOnThreads(stretches, threadsFor(bytes.size()), [&](std::size_t k) {
    // Room for the stretch's share of the points, give or take.
    found[k].reserve(count / stretches + count / (8 * stretches) + 16);
    forEachVLine(
        bytes.data() + bounds[k], bytes.data() + bounds[k + 1],
        [&](std::string_view x, std::string_view z) {
          found[k].push_back({static_cast<std::size_t>(x.data() - bytes.data()),
                              static_cast<std::size_t>(z.data() + z.size() - bytes.data())});
        });
  });
  std::vector<std::size_t> at(stretches + 1, 0);
  for (std::size_t k = 0; k < stretches; ++k) at[k + 1] = at[k] + found[k].size();
  FilledVector<CoordinateSpan> spans(at.back());
  eachOnThreads(stretches, threadsFor(bytes.size()), [&](std::size_t k) {
    std::copy(found[k].begin(), found[k].end(), spans.begin() + static_cast<std::ptrdiff_t>(at[k]));
  });
  return spans;
}

std::optional<ObjMesh> parseObj(std::string path, std::string_view bytes, std::string& outError) {
  return parseObj(std::move(path), FileText(bytes.begin(), bytes.end()), outError);
}

std::optional<ObjMesh> readObj(const std::string& path, std::string& outError) {
  return readObjWatched(path, outError, [] {});
}

std::optional<ObjMesh> readObjWatched(const std::string& path,
                                      std::string& outError,
                                      const std::function<void()>& afterFirstRead) {
  std::optional<FileText> bytes = readFileText(path, outError, afterFirstRead);
  if (!bytes) return std::nullopt;
  return parseObj(path, std::move(*bytes), outError);
}

}  // namespace veskel::cli
