#include "obj_reader.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>
#include <utility>

#include "number_text.h"

namespace veskel::cli {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

// Walks the tokens of one line; a token that starts with '#' begins a comment, which ends the
// statement.
class Tokens {
 public:
  Tokens(const char* first, const char* last) : at_(first), last_(last) {}

  // The next token, or an empty view at the end of the statement.
  std::string_view next() {
    while (at_ != last_ && isBlank(*at_)) ++at_;
    if (at_ == last_ || *at_ == '#') return {};
    const char* start = at_;
    while (at_ != last_ && !isBlank(*at_)) ++at_;
    return {start, static_cast<std::size_t>(at_ - start)};
  }

 private:
  const char* at_;
  const char* last_;
};

// A token for a message: quoted, cut short when long.
std::string quoted(std::string_view token) {
  constexpr std::size_t kMax = 40;
  std::string text = "\"";
  text += token.substr(0, kMax);
  if (token.size() > kMax) text += "...";
  return text + "\"";
}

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

class Parser {
 public:
  Parser(std::string path, std::string bytes) {
    mesh_.path = std::move(path);
    mesh_.bytes = std::move(bytes);
    mesh_.faceStarts.push_back(0);
  }

  std::optional<ObjMesh> run(std::string& outError) {
    const char* const base = mesh_.bytes.data();
    const char* const end = base + mesh_.bytes.size();
    const char* lineStart = base;
    while (lineStart != end) {
      ++line_;
      const char* newline = static_cast<const char*>(
          std::memchr(lineStart, '\n', static_cast<std::size_t>(end - lineStart)));
      const char* lineEnd = newline ? newline : end;
      // A NUL byte never stands in OBJ text: the file is something else.
      const bool binary =
          std::memchr(lineStart, '\0', static_cast<std::size_t>(lineEnd - lineStart)) != nullptr;
      const bool read =
          binary ? fail("binary data (a NUL byte), not OBJ text") : statement(lineStart, lineEnd);
      if (!read) {
        outError = mesh_.path + ":" + std::to_string(line_) + ": " + error_;
        return std::nullopt;
      }
      lineStart = newline ? newline + 1 : end;
    }
    if (mesh_.positions.empty()) {
      outError = mesh_.path + ": no vertices (no v line)";
      return std::nullopt;
    }
    return std::move(mesh_);
  }

 private:
  bool statement(const char* first, const char* last) {
    Tokens tokens(first, last);
    const std::string_view keyword = tokens.next();
    if (keyword == "v") return vertex(tokens);
    if (keyword == "f") return face(tokens);
    if (keyword == "vt") ++textureCount_;
    if (keyword == "vn") ++normalCount_;
    return true;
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
        return fail("malformed number " + quoted(token));
      }
      if (number.status == ParsedNumber::Status::NotFinite) {
        return fail("number is not finite: " + quoted(token));
      }
      if (count <= 3) position[static_cast<std::size_t>(count - 1)] = number.value;
      const std::size_t offset = static_cast<std::size_t>(token.data() - mesh_.bytes.data());
      if (count == 1) span.begin = offset;
      if (count == 3) span.end = offset + token.size();
    }
    if (count < 3 || count > kMaxNumbers) {
      return fail("a v line needs 3 to 7 numbers, found " + std::to_string(count));
    }
    if (mesh_.positions.size() == std::numeric_limits<uint32_t>::max()) {
      return fail("more vertices than this reader can index");
    }
    mesh_.positions.push_back(position);
    mesh_.spans.push_back(span);
    return true;
  }

  bool face(Tokens& tokens) {
    const std::size_t first = mesh_.faceVertices.size();
    for (std::string_view token = tokens.next(); !token.empty(); token = tokens.next()) {
      if (!faceEntry(token)) {
        mesh_.faceVertices.resize(first);
        return false;
      }
    }
    // A polygon needs three points; one or two make no surface and no neighbours.
    if (const std::size_t n = mesh_.faceVertices.size() - first; n < 3) {
      mesh_.faceVertices.resize(first);
      return fail("a face needs at least 3 vertices, found " + std::to_string(n));
    }
    mesh_.faceStarts.push_back(mesh_.faceVertices.size());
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
    bool wellFormed = readIndex(vertex);
    if (wellFormed && at != last) {
      wellFormed = *at++ == '/';
      if (wellFormed && at != last && *at != '/') wellFormed = hasTexture = readIndex(texture);
      if (wellFormed && at != last) {
        wellFormed = *at++ == '/' && (hasNormal = readIndex(normal));
      } else if (wellFormed && !hasTexture) {
        wellFormed = false;  // "v/" names neither
      }
    }
    if (!wellFormed || at != last) return fail("malformed face entry " + quoted(entry));

    const ResolvedIndex v = resolveIndex(vertex, mesh_.positions.size());
    if (v.problem) return fail("face vertex " + std::string(v.problem) + " in " + quoted(entry));
    if (hasTexture) {
      const ResolvedIndex t = resolveIndex(texture, textureCount_);
      if (t.problem) return fail("face texture " + std::string(t.problem) + " in " + quoted(entry));
    }
    if (hasNormal) {
      const ResolvedIndex n = resolveIndex(normal, normalCount_);
      if (n.problem) return fail("face normal " + std::string(n.problem) + " in " + quoted(entry));
    }
    mesh_.faceVertices.push_back(v.index);
    return true;
  }

  bool fail(std::string what) {
    error_ = std::move(what);
    return false;
  }

  ObjMesh mesh_;
  std::size_t line_ = 0;
  std::size_t textureCount_ = 0;
  std::size_t normalCount_ = 0;
  std::string error_;
};

}  // namespace

std::optional<ObjMesh> parseObj(std::string path, std::string bytes, std::string& outError) {
  return Parser(std::move(path), std::move(bytes)).run(outError);
}

std::optional<ObjMesh> readObj(const std::string& path, std::string& outError) {
  const auto cannotRead = [&](int error) {
    outError = path + ": cannot read: " + std::strerror(error);
    return std::nullopt;
  };
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return cannotRead(errno);
  // Read straight into the buffer, by the size the file claims and then by chunks until the
  // end, which also serves pipes and files that grow while read.
  std::string bytes;
  std::error_code sizeError;
  const auto claimedSize = std::filesystem::file_size(path, sizeError);
  std::size_t filled = 0;
  bytes.resize(sizeError ? std::size_t{1} << 16 : static_cast<std::size_t>(claimedSize) + 1);
  while (true) {
    filled += std::fread(bytes.data() + filled, 1, bytes.size() - filled, file);
    if (filled < bytes.size()) break;
    bytes.resize(bytes.size() * 2);
  }
  bytes.resize(filled);
  const int readError = std::ferror(file) ? errno : 0;
  std::fclose(file);
  if (readError != 0) return cannotRead(readError);
  return parseObj(path, std::move(bytes), outError);
}

}  // namespace veskel::cli
