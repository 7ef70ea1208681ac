/*
 * Builds an StlMesh from bytes: picks the format, reads facet after facet and merges equal corners
 * into shared points on the way. readStl loads the file and hands over to parseStl, which runs
 * AsciiReader or readBinary. Both pass their corners to a Points object, which fills the mesh's
 * positions and faceVertices, and both close a facet by pushing the new end of faceVertices onto
 * faceStarts. The ASCII path also records where numbers stand in mesh.bytes, so those bytes must
 * not change while the spans are in use.
 */
#include "stl_reader.h"

#include <bit>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>
#include <unordered_map>

#include "display_text.h"
#include "file_bytes.h"
#include "number_text.h"

namespace veskel::cli {

namespace {

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// Only `word` is folded, so `keyword` must be given in lower case. The cast keeps tolower defined
// for bytes above 127. An empty word, which marks the end of the bytes, matches no keyword.
bool sameWord(std::string_view word, std::string_view keyword) {
  if (word.size() != keyword.size()) return false;
  for (std::size_t k = 0; k < word.size(); ++k) {
    if (std::tolower(static_cast<unsigned char>(word[k])) != keyword[k]) return false;
  }
  return true;
}

// Corners at exactly the same position are one point: -0 and 0 are the same position.
struct CornerKey {
  std::array<uint64_t, 3> bits;
  bool operator==(const CornerKey&) const = default;
};
// Multiplying carries differences only towards higher bits, and values such as 1.0 and 2.0 differ
// only near the top. The shift brings those bits down, so that the low bits of the hash differ as
// well.
struct CornerHash {
  std::size_t operator()(const CornerKey& key) const {
    uint64_t h = 0x9e3779b97f4a7c15u;
    for (const uint64_t b : key.bits) h = (h ^ b) * 0xff51afd7ed558ccdu, h ^= h >> 33;
    return static_cast<std::size_t>(h);
  }
};

// Holds the map from a position to its index in mesh_.positions. While it is in use, positions
// must grow through add alone, or the indices handed out would no longer fit.
class Points {
 public:
  explicit Points(StlMesh& mesh) : mesh_(mesh) {}

  // The point at `position`, made when it is the first corner there; false when the mesh
  // would have more points than it can index.
  bool add(const Position& position) {
    CornerKey key{};
    for (std::size_t axis = 0; axis < 3; ++axis) {
      // Only the key folds the sign of zero; the position is stored as it came, so a point first
      // met with -0 keeps it.
      key.bits[axis] = std::bit_cast<uint64_t>(position[axis] == 0.0 ? 0.0 : position[axis]);
    }
    // The current size is the index a new point will get. For a known position try_emplace changes
    // nothing and yields the earlier index. After a false return the map holds an entry without a
    // position, so the caller must stop reading.
    const auto [at, made] = index_.try_emplace(key, static_cast<uint32_t>(mesh_.positions.size()));
    if (made) {
      if (mesh_.positions.size() == std::numeric_limits<uint32_t>::max()) return false;
      mesh_.positions.push_back(position);
    }
    mesh_.faceVertices.push_back(at->second);
    return true;
  }

 private:
  StlMesh& mesh_;
  std::unordered_map<CornerKey, uint32_t, CornerHash> index_;
};

// Puts the bytes together lowest first, whatever the byte order of the machine and the alignment
// of `at`: 00 00 80 3F gives 0x3F800000, which is 1.0.
float loadFloat(const char* at) {
  uint32_t bits = 0;
  for (std::size_t k = 0; k < 4; ++k)
    bits |= uint32_t{static_cast<unsigned char>(at[k])} << (8 * k);
  return std::bit_cast<float>(bits);
}

// Words of an ASCII file, with the line each stands on.
class Words {
 public:
  explicit Words(std::string_view bytes) : bytes_(bytes) {}

  // The next word; empty at the end of the bytes, whose line stays that of the last word.
  std::string_view next() {
    std::size_t newlines = 0;
    while (at_ < bytes_.size() && isSpace(bytes_[at_])) {
      if (bytes_[at_] == '\n') ++newlines;
      ++at_;
    }
    const std::size_t start = at_;
    while (at_ < bytes_.size() && !isSpace(bytes_[at_])) ++at_;
    if (at_ != start) line_ += newlines;
    return bytes_.substr(start, at_ - start);
  }
  // Passes the rest of the line (a solid's name).
  void skipLine() {
    while (at_ < bytes_.size() && bytes_[at_] != '\n') ++at_;
  }
  std::size_t line() const { return line_; }
  // Measured as a pointer distance, so `word` must be a view that next() returned, not a copy of
  // its text.
  std::size_t offsetOf(std::string_view word) const {
    return static_cast<std::size_t>(word.data() - bytes_.data());
  }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
  std::size_t line_ = 1;
};

// Whether the bytes are an ASCII STL: "solid", and after its line a facet or the end.
bool looksAscii(std::string_view bytes) {
  Words words(bytes);
  if (!sameWord(words.next(), "solid")) return false;
  words.skipLine();
  const std::string_view next = words.next();
  return sameWord(next, "facet") || sameWord(next, "endsolid");
}

// Whether the bytes have exactly the size their facet count gives a binary STL. Many binary
// files start their header with "solid" too, and a rewritten one must stay binary; an ASCII file
// could only match with text for its count, which gives a size beyond 26 GB.
bool sizedAsBinary(std::string_view bytes) {
  if (bytes.size() < kStlHeaderBytes) return false;
  uint32_t count = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    count |= uint32_t{static_cast<unsigned char>(bytes[80 + k])} << (8 * k);
  }
  // The product needs 64 bits: from 85899346 facets on it would wrap in 32. Two facets give 84 +
  // 100 = 184 bytes.
  return bytes.size() == kStlHeaderBytes + uint64_t{count} * kStlFacetBytes;
}

// Reads by descent: run takes the solids, facet one facet, keyword and number one word each. The
// step that fails writes the message and returns false, which the others pass up at once, leaving
// the mesh half filled for parseStl to drop.
class AsciiReader {
 public:
  AsciiReader(StlMesh& mesh, std::string& error) : mesh_(mesh), error_(error), words_(mesh.bytes) {}

  bool run() {
    // The leading 0 is the start of the first facet. All solids of the file go into this one mesh
    // and share points.
    mesh_.faceStarts.push_back(0);
    std::string_view word = words_.next();
    while (!word.empty()) {
      if (!sameWord(word, "solid")) return fail("expected \"solid\", found " + quotedWord(word));
      // A name may hold any words, "facet" included, so it is passed unread. The newline itself is
      // left for next() to count.
      words_.skipLine();
      while (true) {
        word = words_.next();
        if (sameWord(word, "endsolid")) break;
        if (!sameWord(word, "facet")) {
          return fail(word.empty()
                          ? "the file ends before \"endsolid\""
                          : "expected \"facet\" or \"endsolid\", found " + quotedWord(word));
        }
        if (!facet()) return false;
      }
      words_.skipLine();
      word = words_.next();
    }
    return true;
  }

 private:
  bool facet() {
    if (!keyword("normal")) return false;
    CoordinateSpan normal{};
    for (std::size_t axis = 0; axis < 3; ++axis) {
      double value = 0.0;
      const std::string_view word = words_.next();
      if (!number(word, false, value)) return false;
      // The span runs from the first byte of the first number to just past the last one, with the
      // blanks or newlines between them. For "1.0 2 3.5" it covers 9 bytes.
      if (axis == 0) normal.begin = words_.offsetOf(word);
      if (axis == 2) normal.end = words_.offsetOf(word) + word.size();
    }
    if (!keyword("outer") || !keyword("loop")) return false;
    std::size_t corners = 0;
    while (true) {
      const std::string_view word = words_.next();
      if (sameWord(word, "endloop")) break;
      if (!sameWord(word, "vertex")) {
        return fail("expected \"vertex\" or \"endloop\", found " +
                    (word.empty() ? std::string("the end of the file") : quotedWord(word)));
      }
      Position position{};
      CoordinateSpan span{};
      for (std::size_t axis = 0; axis < 3; ++axis) {
        const std::string_view coordinate = words_.next();
        if (!number(coordinate, true, position[axis])) return false;
        if (axis == 0) span.begin = words_.offsetOf(coordinate);
        if (axis == 2) span.end = words_.offsetOf(coordinate) + coordinate.size();
      }
      if (!points_.add(position)) return fail("more points than this reader can index");
      mesh_.cornerSpans.push_back(span);
      ++corners;
    }
    if (corners < 3) {
      return fail("a facet needs at least 3 vertices, found " + std::to_string(corners));
    }
    if (!keyword("endfacet")) return false;
    // Pushed only once the facet is complete, so normalSpans keeps one entry per facet. The end
    // pushed next is also the start of the following facet: a triangle and then a quad give 0, 3,
    // 7.
    mesh_.normalSpans.push_back(normal);
    mesh_.faceStarts.push_back(mesh_.faceVertices.size());
    return true;
  }

  bool keyword(const char* expected) {
    const std::string_view word = words_.next();
    if (sameWord(word, expected)) return true;
    return fail(std::string("expected \"") + expected + "\", found " +
                (word.empty() ? std::string("the end of the file") : quotedWord(word)));
  }

  // `finite`: a vertex's coordinate, which must be finite; a normal may be anything numeric.
  bool number(std::string_view word, bool finite, double& outValue) {
    if (word.empty()) return fail("the file ends inside a facet");
    const ParsedNumber parsed = parseNumber(word);
    if (parsed.status == ParsedNumber::Status::Malformed) {
      return fail("malformed number " + quotedWord(word));
    }
    if (parsed.status == ParsedNumber::Status::NotFinite && finite) {
      return fail("number is not finite: " + quotedWord(word));
    }
    outValue = parsed.value;
    return true;
  }

  bool fail(const std::string& what) {
    error_ = mesh_.path + ":" + std::to_string(words_.line()) + ": " + what;
    return false;
  }

  StlMesh& mesh_;
  std::string& error_;
  Words words_;
  // Built from mesh_, which must therefore stay declared before it.
  Points points_{mesh_};
};

bool readBinary(StlMesh& mesh, std::string& error) {
  const std::string_view bytes = mesh.bytes;
  const auto fail = [&](const std::string& what) {
    error = mesh.path + ": " + what;
    return false;
  };
  if (bytes.size() < kStlHeaderBytes) {
    return fail("not an STL file: no \"solid\" line, and " + std::to_string(bytes.size()) +
                " bytes are too few for a binary STL's header and facet count");
  }
  uint32_t count = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    count |= uint32_t{static_cast<unsigned char>(bytes[80 + k])} << (8 * k);
  }
  const uint64_t expected = kStlHeaderBytes + uint64_t{count} * kStlFacetBytes;
  // The exact match also bounds the reads below, as the last facet then ends at the last byte. It
  // comes before the reserves, so a garbage count cannot ask for memory out of proportion to the
  // file.
  if (bytes.size() != expected) {
    return fail("a binary STL of " + std::to_string(count) + " facets takes " +
                std::to_string(expected) + " bytes, the file has " + std::to_string(bytes.size()));
  }
  mesh.binary = true;
  mesh.faceStarts.reserve(count + 1);
  mesh.faceVertices.reserve(3 * std::size_t{count});
  mesh.faceStarts.push_back(0);
  Points points(mesh);
  for (std::size_t f = 0; f < count; ++f) {
    const char* facet = bytes.data() + kStlHeaderBytes + f * kStlFacetBytes;
    for (std::size_t corner = 0; corner < 3; ++corner) {
      Position position{};
      for (std::size_t axis = 0; axis < 3; ++axis) {
        // The 12 bytes of the normal are skipped: corner 2, axis 1 is at 12 + 24 + 4 = 40.
        // Widening to double is exact, so corners merge only when their floats are equal.
        position[axis] = static_cast<double>(loadFloat(facet + 12 + 12 * corner + 4 * axis));
        if (!std::isfinite(position[axis])) {
          return fail("facet " + std::to_string(f + 1) + ": corner " + std::to_string(corner + 1) +
                      " is not finite");
        }
      }
      if (!points.add(position)) return fail("more points than this reader can index");
    }
    mesh.faceStarts.push_back(mesh.faceVertices.size());
  }
  return true;
}

}  // namespace

std::optional<StlMesh> parseStl(std::string path, std::string bytes, std::string& outError) {
  StlMesh mesh;
  mesh.path = std::move(path);
  // The mesh takes the bytes before a reader starts, because the readers look at them through
  // views. What they leave behind are offsets, which survive moving the mesh out.
  mesh.bytes = std::move(bytes);
  const bool read = !sizedAsBinary(mesh.bytes) && looksAscii(mesh.bytes)
                        ? AsciiReader(mesh, outError).run()
                        : readBinary(mesh, outError);
  if (!read) return std::nullopt;
  // Both readers accept a file without facets, such as 84 bytes with a count of 0, so it is
  // refused here.
  if (mesh.faceCount() == 0) {
    outError = mesh.path + ": no facets";
    return std::nullopt;
  }
  return mesh;
}

std::optional<StlMesh> readStl(const std::string& path, std::string& outError) {
  std::optional<std::string> bytes = readFileBytes(path, outError);
  if (!bytes) return std::nullopt;
  return parseStl(path, std::move(*bytes), outError);
}

}  // namespace veskel::cli
