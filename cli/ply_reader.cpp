/*
 * Parses the bytes of a PLY file into a PlyMesh in two stages: the header lines build a list of
 * elements with their properties, then the records are walked in that same order, by byte size for
 * binary or token by token for ASCII. Between the two, the properties that carry geometry get
 * their roles, and the counts are checked against the bytes left, because the arrays are sized
 * from those counts. Both walks feed the same vertex and face helpers. A failure stores one
 * message, and the false it returns travels up until the caller gets nullopt.
 */
#include "ply_reader.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>
#include <system_error>
#include <vector>

#include "display_text.h"
#include "file_bytes.h"
#include "number_text.h"

namespace veskel::cli {

namespace {

// The newline is left out on purpose: the ASCII walk uses it to end a record. The carriage return
// is in, so a record line ending in "\r\n" gives no stray character to its last value.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

// Matches the exact spelling, case included, and gives nullopt for an unknown name, which the
// header turns into an error. It serves both value types and list count types; that a count must
// be an integer is checked by the caller.
std::optional<PlyType> typeNamed(std::string_view name) {
  struct Named {
    std::string_view name;
    PlyType type;
  };
  static constexpr Named kNames[] = {
      {"char", PlyType::Int8},      {"int8", PlyType::Int8},       {"uchar", PlyType::Uint8},
      {"uint8", PlyType::Uint8},    {"short", PlyType::Int16},     {"int16", PlyType::Int16},
      {"ushort", PlyType::Uint16},  {"uint16", PlyType::Uint16},   {"int", PlyType::Int32},
      {"int32", PlyType::Int32},    {"uint", PlyType::Uint32},     {"uint32", PlyType::Uint32},
      {"float", PlyType::Float32},  {"float32", PlyType::Float32}, {"double", PlyType::Float64},
      {"float64", PlyType::Float64}};
  for (const Named& named : kNames) {
    if (named.name == name) return named.type;
  }
  return std::nullopt;
}

bool isFloat(PlyType type) { return type == PlyType::Float32 || type == PlyType::Float64; }

// What a property is to the reader.
enum class Role : uint8_t { Other, X, Y, Z, Nx, Ny, Nz, FaceList };

// Whether `countType` is set is what tells a list from a single value throughout the reader. In a
// binary record the list is a count of that type followed by that many entries of `type`.
struct Property {
  std::string name;
  PlyType type;                      // of the value, or of a list's entries
  std::optional<PlyType> countType;  // set for a list
  Role role = Role::Other;
};

// The order of `properties`, like the order of the elements themselves, is the order in which the
// values stand in the data, so neither may be sorted or filtered.
struct Element {
  std::string name;
  uint64_t count;
  std::size_t line;  // of its element line, for messages
  std::vector<Property> properties;
};

// The header's lines, one at a time, with their numbers.
class HeaderLines {
 public:
  // Keeps a view and not a copy, so the bytes must outlive this object and stay unchanged while it
  // is used.
  explicit HeaderLines(std::string_view bytes) : bytes_(bytes) {}

  // The next line without its line end; false at the end of the bytes (no newline left).
  bool next(std::string_view& outLine) {
    const std::size_t newline = bytes_.find('\n', at_);
    if (newline == std::string_view::npos) return false;
    ++line_;
    std::size_t end = newline;
    // The test against `at_` keeps an empty line from looking at the byte before its own start.
    // Dropping the carriage return here matters for the first line, which is compared whole with
    // "ply".
    if (end > at_ && bytes_[end - 1] == '\r') --end;
    outLine = bytes_.substr(at_, end - at_);
    at_ = newline + 1;
    return true;
  }
  // The number, from 1, of the line `next` gave last, or 0 before the first.
  std::size_t line() const { return line_; }
  // The byte just past the newline of the last line given. After end_header this is where the
  // records begin, which in a binary file must be exact to the byte.
  std::size_t offset() const { return at_; }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
  std::size_t line_ = 0;
};

// Splits at runs of blanks, so leading, trailing and repeated ones give no empty words, and a
// blank line gives an empty vector. The words are views into the same bytes as `line`.
std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> result;
  std::size_t at = 0;
  while (true) {
    while (at < line.size() && isBlank(line[at])) ++at;
    if (at == line.size()) return result;
    const std::size_t start = at;
    while (at < line.size() && !isBlank(line[at])) ++at;
    result.push_back(line.substr(start, at - start));
  }
}

// A float from decimal text, correctly rounded to float itself (not through a double), with
// the sign and the strictness of parseNumber.
ParsedNumber parseFloat32(std::string_view text) {
  // parseNumber goes first as the judge of form: text it does not accept as a finite number is
  // returned with its status, before the float conversion is tried.
  const ParsedNumber asDouble = parseNumber(text);
  if (asDouble.status != ParsedNumber::Status::Ok) return asDouble;
  std::string_view body = text;
  // std::from_chars takes no leading plus, so the sign is cut off here and put back on the result
  // at the end.
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) body.remove_prefix(1);
  float magnitude = 0.0f;
  const auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), magnitude);
  // from_chars leaves `magnitude` untouched when the value is out of range, so it can't be used
  // here. The value of parseNumber, which already has its sign, is narrowed instead: 1e39 becomes
  // infinite and is refused, while 1e-60 becomes zero.
  if (ec == std::errc::result_out_of_range || ptr != body.data() + body.size()) {
    // Too large for a float is no finite float; too small rounds to zero or a subnormal.
    const double value = static_cast<double>(static_cast<float>(asDouble.value));
    if (!std::isfinite(value)) return {ParsedNumber::Status::NotFinite, 0.0};
    return {ParsedNumber::Status::Ok, value};
  }
  const double value = static_cast<double>(magnitude);
  // Negating, rather than subtracting from zero, keeps the sign of "-0", which matters to the
  // writer because it compares values by their bits.
  return {ParsedNumber::Status::Ok, text[0] == '-' ? -value : value};
}

// Values come in as int64_t, which holds the whole range of both Int32 and Uint32, so one
// comparison form serves signed and unsigned types alike.
bool inRange(int64_t value, PlyType type) {
  switch (type) {
    case PlyType::Int8:
      return value >= INT8_MIN && value <= INT8_MAX;
    case PlyType::Uint8:
      return value >= 0 && value <= UINT8_MAX;
    case PlyType::Int16:
      return value >= INT16_MIN && value <= INT16_MAX;
    case PlyType::Uint16:
      return value >= 0 && value <= UINT16_MAX;
    case PlyType::Int32:
      return value >= INT32_MIN && value <= INT32_MAX;
    case PlyType::Uint32:
      return value >= 0 && value <= UINT32_MAX;
    // The float types have no integer range to check; `integer`, the caller, is used for integer
    // types.
    default:
      return true;
  }
}

// One value of a binary file, as an integer or a double by its type.
struct BinaryValue {
  // Set for the integer types and 0 for the float types; the caller picks the member that fits the
  // type it asked for.
  int64_t integer;
  double real;
};

// Reads plyTypeSize(type) bytes at `at` without checking that they exist, so the caller must do
// that first, as binaryData does with `need`. The bytes are copied because a value may stand at
// any offset, aligned or not.
BinaryValue loadValue(const char* at, PlyType type, bool bigEndian) {
  const std::size_t size = plyTypeSize(type);
  uint64_t bits = 0;
  unsigned char raw[8];
  std::memcpy(raw, at, size);
  // Brings the bytes into little-endian order, after which the shifts below build the value the
  // same way on any host. The big-endian bytes 01 02 become 02 01 and give 0x02 + (0x01 << 8) =
  // 258.
  if (bigEndian) std::reverse(raw, raw + size);
  for (std::size_t k = 0; k < size; ++k) bits |= uint64_t{raw[k]} << (8 * k);
  switch (type) {
    case PlyType::Int8:
      // Narrowing to the signed type first makes the widening carry the sign: the byte FF is 255
      // in `bits` but -1 as int8_t. The same holds for the 16 and 32 bit cases.
      return {static_cast<int8_t>(bits), 0.0};
    case PlyType::Uint8:
    case PlyType::Uint16:
    case PlyType::Uint32:
      return {static_cast<int64_t>(bits), 0.0};
    case PlyType::Int16:
      return {static_cast<int16_t>(bits), 0.0};
    case PlyType::Int32:
      return {static_cast<int32_t>(bits), 0.0};
    case PlyType::Float32:
      return {0, static_cast<double>(std::bit_cast<float>(static_cast<uint32_t>(bits)))};
    case PlyType::Float64:
      return {0, std::bit_cast<double>(bits)};
  }
  return {0, 0.0};
}

// In the order of Role::X to Role::Nz and of PlyField, so that one index f means the same field in
// the names, the roles, the types and the stored places.
const char* const kFieldNames[] = {"x", "y", "z", "nx", "ny", "nz"};

// Does one parse, start to end. The helpers return false right after setting `error_`, and their
// callers return at once, so the message is that of the first problem met.
class Reader {
 public:
  Reader(std::string path, std::string bytes) {
    mesh_.path = std::move(path);
    mesh_.bytes = std::move(bytes);
  }

  // To be called once, since success moves the mesh out. The field places survive that move
  // because they are offsets into the bytes, not pointers.
  std::optional<PlyMesh> run(std::string& outError) {
    // The order matters: data() relies on the element list, the roles and the data offset that
    // header() sets, and on the count checks made at its end.
    if (!header() || !data()) {
      outError = error_;
      return std::nullopt;
    }
    return std::move(mesh_);
  }

 private:
  // ---- the header ----

  bool header() {
    const std::string_view bytes = mesh_.bytes;
    HeaderLines lines(bytes);
    std::string_view line;
    if (!lines.next(line) || line != "ply") {
      return fail("not a PLY file (it does not start with a \"ply\" line)");
    }
    // The format line may stand anywhere before end_header, so its absence can be known only once
    // the loop is over.
    bool formatSeen = false;
    while (true) {
      if (!lines.next(line)) return fail("the header has no end_header line");
      const std::size_t number = lines.line();
      const std::vector<std::string_view> w = words(line);
      // Blank header lines are passed over, though they still count in the line numbers of
      // messages.
      if (w.empty()) continue;
      if (w[0] == "comment" || w[0] == "obj_info") continue;
      if (w[0] == "end_header") {
        if (w.size() != 1) return failAt(number, "end_header takes nothing after it");
        // Taken straight after the line is read, while the offset still points just past
        // end_header's own line end.
        dataStart_ = lines.offset();
        break;
      }
      if (w[0] == "format") {
        if (formatSeen) return failAt(number, "a second format line");
        formatSeen = true;
        if (w.size() != 3 || w[2] != "1.0") {
          return failAt(number, "the format line must be \"format ENCODING 1.0\"");
        }
        if (w[1] == "ascii") {
          mesh_.encoding = PlyEncoding::Ascii;
        } else if (w[1] == "binary_little_endian") {
          mesh_.encoding = PlyEncoding::BinaryLittleEndian;
        } else if (w[1] == "binary_big_endian") {
          mesh_.encoding = PlyEncoding::BinaryBigEndian;
        } else {
          return failAt(number, "unknown format " + quotedWord(w[1]));
        }
        continue;
      }
      if (w[0] == "element") {
        if (w.size() != 3) return failAt(number, "an element line must be \"element NAME COUNT\"");
        uint64_t count = 0;
        const auto [ptr, ec] = std::from_chars(w[2].data(), w[2].data() + w[2].size(), count);
        // Parsing into an unsigned type refuses a minus sign, and the check on `ptr` refuses
        // trailing text, so "-1" and "12x" both fail here, as does a count too large for 64 bits.
        if (ec != std::errc{} || ptr != w[2].data() + w[2].size()) {
          return failAt(number, "malformed element count " + quotedWord(w[2]));
        }
        elements_.push_back(Element{std::string(w[1]), count, number, {}});
        continue;
      }
      if (w[0] == "property") {
        if (elements_.empty()) return failAt(number, "a property line before any element line");
        Property property;
        // A list needs all five words. For "property list uchar int vertex_indices", w[2] is the
        // count's type and w[3] the entries' type; a three-word line starting "property list"
        // falls to the plain form and fails because "list" names no type.
        const bool list = w.size() == 5 && w[1] == "list";
        if (w.size() != 3 && !list) {
          return failAt(number,
                        "a property line must be \"property TYPE NAME\" or "
                        "\"property list COUNTTYPE TYPE NAME\"");
        }
        const std::string_view typeName = list ? w[3] : w[1];
        const std::optional<PlyType> type = typeNamed(typeName);
        if (!type) return failAt(number, "unknown property type " + quotedWord(typeName));
        property.type = *type;
        if (list) {
          property.countType = typeNamed(w[2]);
          if (!property.countType)
            return failAt(number, "unknown list count type " + quotedWord(w[2]));
          if (isFloat(*property.countType)) {
            return failAt(number,
                          "a list count must be of an integer type, not " + quotedWord(w[2]));
          }
        }
        property.name = std::string(w.back());
        // A property belongs to the latest element line above it, which is why one before any
        // element is refused.
        elements_.back().properties.push_back(std::move(property));
        continue;
      }
      return failAt(number, "unknown header line " + quotedWord(line));
    }
    if (!formatSeen) return fail("the header has no format line");
    return roles();
  }

  // Which properties are the points, the normals and the faces.
  bool roles() {
    for (std::size_t e = 0; e < elements_.size(); ++e) {
      Element& element = elements_[e];
      // The first element of this name supplies the points. A later one keeps the role Other on
      // its properties, so its records are checked for form and otherwise passed over.
      if (element.name == "vertex" && vertexElement_ == kNone) {
        vertexElement_ = e;
        // Holds pointers into `element.properties`, which stay good because that vector does not
        // grow here. With a repeated name the first property wins, and a list called "x" is not
        // taken.
        std::array<Property*, 6> found{};
        for (Property& property : element.properties) {
          for (std::size_t f = 0; f < 6; ++f) {
            if (property.name == kFieldNames[f] && !property.countType && !found[f]) {
              found[f] = &property;
            }
          }
        }
        for (std::size_t f = 0; f < 3; ++f) {
          if (!found[f]) {
            return failAt(element.line,
                          std::string("the vertex element has no ") + kFieldNames[f] + " property");
          }
          if (!isFloat(found[f]->type)) {
            return failAt(element.line, std::string("the vertex property ") + kFieldNames[f] +
                                            " must be float or double");
          }
        }
        // The normals are all or nothing: a vertex with nx and ny but no nz keeps three fields,
        // and its nx and ny are treated like any other property.
        const bool normals = std::all_of(found.begin() + 3, found.end(), [](const Property* p) {
          return p != nullptr && isFloat(p->type);
        });
        mesh_.fields = normals ? 6 : 3;
        for (std::size_t f = 0; f < mesh_.fields; ++f) {
          // Relies on the Role values from X to Nz being consecutive: f = 3 gives Role::Nx.
          // `field` undoes the same sum to get f back.
          found[f]->role = static_cast<Role>(static_cast<int>(Role::X) + static_cast<int>(f));
          mesh_.types[f] = found[f]->type;
        }
      } else if (element.name == "face" && faceElement_ == kNone) {
        faceElement_ = e;
        for (Property& property : element.properties) {
          if ((property.name == "vertex_indices" || property.name == "vertex_index") &&
              property.countType) {
            if (isFloat(property.type)) {
              return failAt(element.line,
                            "the face list " + property.name + " must be of an integer type");
            }
            property.role = Role::FaceList;
            // Stopping at the first match leaves one index list per face record, so each record
            // closes exactly one face in `faceStarts`.
            break;
          }
        }
        const bool hasList =
            std::any_of(element.properties.begin(), element.properties.end(),
                        [](const Property& p) { return p.role == Role::FaceList; });
        // An empty face element may lack the list, as there is no record that would need it.
        if (!hasList && element.count > 0) {
          return failAt(element.line, "the face element has no vertex_indices list");
        }
      }
    }
    if (vertexElement_ == kNone) return fail("no vertex element");
    const uint64_t vertices = elements_[vertexElement_].count;
    if (vertices == 0) return fail("no vertices (the vertex element is empty)");
    // Face entries are kept as uint32_t, so the count must stay below that type's maximum for each
    // index to fit.
    if (vertices >= std::numeric_limits<uint32_t>::max()) {
      return fail("more vertices than this reader can index");
    }
    // Each record takes at least its values' bytes (a character and a blank each in ASCII), so a
    // count
    // the rest of the file cannot hold is refused before anything is sized by it.
    const uint64_t left = mesh_.bytes.size() - dataStart_;
    for (const Element& element : elements_) {
      const bool ascii = mesh_.encoding == PlyEncoding::Ascii;
      // The smallest size of one record, a list being counted as empty. Binary x y z floats take
      // 12 bytes, so 120 bytes hold at most 10 records; in ASCII the three values take at least 6,
      // and ten such lines without a last newline are 59 bytes, giving (59 + 1) / 6 = 10.
      uint64_t least = 0;
      for (const Property& property : element.properties) {
        least += ascii ? 2 : plyTypeSize(property.countType.value_or(property.type));
      }
      // The last ASCII record may end without a newline.
      if (least > 0 && element.count > (ascii ? left + 1 : left) / least) {
        return failAt(element.line, "element " + element.name + " counts " +
                                        std::to_string(element.count) +
                                        " records, more than the file holds");
      }
    }
    return true;
  }

  // ---- the records ----

  bool data() {
    const uint64_t vertices = elements_[vertexElement_].count;
    // Sized before any record is read, so face entries can be checked against the number of points
    // even when the face element comes before the vertex element.
    mesh_.positions.resize(vertices);
    mesh_.fieldBegin.resize(vertices * mesh_.fields);
    // Left empty for binary files, and `field` takes that emptiness as the sign to store no
    // length.
    if (mesh_.encoding == PlyEncoding::Ascii) mesh_.fieldLength.resize(vertices * mesh_.fields);
    // The leading 0 makes face k the range from faceStarts[k] to faceStarts[k + 1]. A triangle and
    // then a quad leave 0, 3, 7.
    mesh_.faceStarts.push_back(0);
    if (faceElement_ != kNone) mesh_.faceStarts.reserve(elements_[faceElement_].count + 1);
    return mesh_.encoding == PlyEncoding::Ascii ? asciiData() : binaryData();
  }

  // A vertex's field, kept: its place and, for x y z, its value.
  bool field(Role role, uint64_t record, uint64_t begin, uint32_t length, double value) {
    const std::size_t f = static_cast<std::size_t>(role) - static_cast<std::size_t>(Role::X);
    // The fields of a vertex lie side by side: with six fields, nx (f = 3) of record 2 goes to
    // slot 2 * 6 + 3 = 15. `record` is in range because the roles X to Nz are given to one
    // element, the one the arrays were sized by.
    mesh_.fieldBegin[record * mesh_.fields + f] = begin;
    if (!mesh_.fieldLength.empty()) mesh_.fieldLength[record * mesh_.fields + f] = length;
    if (f < 3) {
      if (!std::isfinite(value)) {
        return recordFail("vertex " + std::to_string(record + 1) + ": " + kFieldNames[f] +
                          " is not finite");
      }
      mesh_.positions[record][f] = value;
    }
    return true;
  }

  // One face's list: its count checked, then each entry as it comes, then the face closed.
  bool faceCount(uint64_t record, int64_t count) {
    if (count < 3) {
      return recordFail("face " + std::to_string(record + 1) + " has " + std::to_string(count) +
                        " vertices; a face needs at least 3");
    }
    return true;
  }
  bool faceEntry(uint64_t record, int64_t index) {
    const std::size_t vertices = mesh_.positions.size();
    // The negative test comes first because the cast would turn -1 into a huge unsigned number.
    // With 4 vertices, 0 to 3 pass and 4 is refused.
    if (index < 0 || static_cast<uint64_t>(index) >= vertices) {
      return recordFail("face " + std::to_string(record + 1) + ": vertex index " +
                        std::to_string(index) + " out of range (the file has " +
                        std::to_string(vertices) + " vertices, from 0)");
    }
    mesh_.faceVertices.push_back(static_cast<uint32_t>(index));
    return true;
  }
  void faceDone() { mesh_.faceStarts.push_back(mesh_.faceVertices.size()); }

  bool binaryData() {
    const bool big = mesh_.encoding == PlyEncoding::BinaryBigEndian;
    const std::string_view bytes = mesh_.bytes;
    uint64_t at = dataStart_;
    for (std::size_t e = 0; e < elements_.size(); ++e) {
      const Element& element = elements_[e];
      for (uint64_t record = 0; record < element.count; ++record) {
        for (const Property& property : element.properties) {
          // Must pass before any bytes are loaded or skipped. As `at` advances only over bytes
          // checked here, it never exceeds the size and the subtraction can't wrap.
          const auto need = [&](uint64_t size) {
            if (bytes.size() - at >= size) return true;
            return fail("the data ends inside " + element.name + " " + std::to_string(record + 1) +
                        " of " + std::to_string(element.count));
          };
          if (property.countType) {
            const std::size_t countSize = plyTypeSize(*property.countType);
            if (!need(countSize)) return false;
            const int64_t count = loadValue(bytes.data() + at, *property.countType, big).integer;
            at += countSize;
            if (count < 0) {
              return fail(element.name + " " + std::to_string(record + 1) +
                          ": a list count below 0");
            }
            const std::size_t itemSize = plyTypeSize(property.type);
            // Checks the whole list at once, so the entries below are loaded without a test each.
            // The product can't overflow: a count comes from at most 32 bits and an entry takes at
            // most 8 bytes.
            if (!need(static_cast<uint64_t>(count) * itemSize)) return false;
            if (property.role == Role::FaceList) {
              if (!faceCount(record, count)) return false;
              for (int64_t k = 0; k < count; ++k) {
                const int64_t index = loadValue(bytes.data() + at, property.type, big).integer;
                if (!faceEntry(record, index)) return false;
                at += itemSize;
              }
              faceDone();
            } else {
              // An entry of any other list has no bearing on the geometry, so the walk steps over
              // them all; an empty list moves nothing.
              at += static_cast<uint64_t>(count) * itemSize;
            }
            continue;
          }
          const std::size_t size = plyTypeSize(property.type);
          if (!need(size)) return false;
          if (property.role != Role::Other) {
            const double value = loadValue(bytes.data() + at, property.type, big).real;
            // A binary field passes length 0, as its size follows from its type.
            if (!field(property.role, record, at, 0, value)) return false;
          }
          at += size;
        }
      }
    }
    // Leftover bytes mean that the header and the data disagree about the layout, so the values
    // read may be misplaced too.
    if (at != bytes.size()) {
      return fail(std::to_string(bytes.size() - at) + " bytes after the last element");
    }
    return true;
  }

  bool asciiData() {
    const std::string_view bytes = mesh_.bytes;
    std::size_t at = dataStart_;
    // From here `line_` is the number of the last line finished, and starts at that of end_header.
    line_ = headerLines();
    const auto skipBlankLines = [&] {
      while (at < bytes.size() && (isBlank(bytes[at]) || bytes[at] == '\n')) {
        if (bytes[at] == '\n') ++line_;
        ++at;
      }
    };
    // The next value of the record's line: false at its end.
    const auto nextToken = [&](std::string_view& outToken) {
      while (at < bytes.size() && isBlank(bytes[at])) ++at;
      // Stops at the newline without passing it, so a short record is reported and can't borrow
      // values from the next line.
      if (at == bytes.size() || bytes[at] == '\n') return false;
      const std::size_t start = at;
      while (at < bytes.size() && !isBlank(bytes[at]) && bytes[at] != '\n') ++at;
      outToken = bytes.substr(start, at - start);
      return true;
    };
    for (const Element& element : elements_) {
      // Such records hold no values, so their lines could only be blank, and those are skipped
      // anyway.
      if (element.properties.empty()) continue;
      for (uint64_t record = 0; record < element.count; ++record) {
        skipBlankLines();
        // Moves from the last finished line to the record's own. After a 10 line header and one
        // blank line, `line_` is 11 and then 12, the line the record stands on.
        ++line_;
        const auto what = [&] { return element.name + " " + std::to_string(record + 1); };
        const auto token = [&](std::string_view& outToken) {
          if (nextToken(outToken)) return true;
          return failAt(line_, what() + ": fewer values than the header gives its properties");
        };
        std::string_view text;
        for (const Property& property : element.properties) {
          if (property.countType) {
            if (!token(text)) return false;
            int64_t count = 0;
            if (!integer(text, *property.countType, count)) return false;
            if (count < 0) return failAt(line_, what() + ": a list count below 0");
            // Checked before the entries are read, so a face of two vertices is reported as such
            // and not by whatever is wrong further along its line.
            if (property.role == Role::FaceList && !faceCount(record, count)) return false;
            for (int64_t k = 0; k < count; ++k) {
              if (!token(text)) return false;
              if (isFloat(property.type)) {
                if (!real(text, property.type, false, nullptr)) return false;
                continue;
              }
              int64_t value = 0;
              if (!integer(text, property.type, value)) return false;
              if (property.role == Role::FaceList && !faceEntry(record, value)) return false;
            }
            if (property.role == Role::FaceList) faceDone();
            continue;
          }
          if (!token(text)) return false;
          if (!isFloat(property.type)) {
            int64_t value = 0;
            if (!integer(text, property.type, value)) return false;
            continue;
          }
          double value = 0.0;
          if (!real(text, property.type, property.role != Role::Other, &value)) return false;
          // `text` is a view into the file's bytes, so the difference of the two pointers is the
          // offset the writer later uses to replace exactly this number.
          if (property.role != Role::Other &&
              !field(property.role, record, static_cast<uint64_t>(text.data() - bytes.data()),
                     static_cast<uint32_t>(text.size()), value)) {
            return false;
          }
        }
        if (nextToken(text)) {
          return failAt(line_, what() + ": more values than the header gives its properties");
        }
        // The newline is not counted here, because the step to the next record's line already does
        // that.
        if (at < bytes.size()) ++at;  // the newline
      }
    }
    skipBlankLines();
    if (at != bytes.size()) return failAt(line_ + 1, "data after the last element");
    return true;
  }

  // Reads through int64_t and then holds the value to the range of `type`, so a well-formed 300
  // for a uchar is reported as out of range. Text with something left over, such as "1.5" or
  // "12x", is malformed instead.
  bool integer(std::string_view text, PlyType type, int64_t& outValue) {
    const char* first = text.data();
    const char* last = first + text.size();
    if (first != last && *first == '+') ++first;
    const auto [ptr, ec] = std::from_chars(first, last, outValue);
    if (ec == std::errc::result_out_of_range ||
        (ec == std::errc{} && ptr == last && !inRange(outValue, type))) {
      return failAt(line_, "integer out of range of its type: " + quotedWord(text));
    }
    if (ec != std::errc{} || ptr != last)
      return failAt(line_, "malformed integer " + quotedWord(text));
    return true;
  }

  // A float or double; `finite`: the value must be finite (the points and normals).
  bool real(std::string_view text, PlyType type, bool finite, double* outValue) {
    const ParsedNumber number = parsePlyReal(text, type);
    if (number.status == ParsedNumber::Status::Malformed) {
      return failAt(line_, "malformed number " + quotedWord(text));
    }
    // For properties that are not points or normals an infinite value or a NaN passes, since their
    // text is kept and their value goes unused.
    if (number.status == ParsedNumber::Status::NotFinite && finite) {
      return failAt(line_, "number is not finite: " + quotedWord(text));
    }
    if (outValue) *outValue = number.value;
    return true;
  }

  // Counts the newlines up to the data, end_header's included, so that line numbers in the records
  // carry on from those of the header.
  std::size_t headerLines() const {
    return static_cast<std::size_t>(std::count(
        mesh_.bytes.begin(), mesh_.bytes.begin() + static_cast<std::ptrdiff_t>(dataStart_), '\n'));
  }

  // A record's error, with its line in ASCII.
  bool recordFail(const std::string& what) {
    return mesh_.encoding == PlyEncoding::Ascii ? failAt(line_, what) : fail(what);
  }
  bool failAt(std::size_t line, const std::string& what) {
    error_ = mesh_.path + ":" + std::to_string(line) + ": " + what;
    return false;
  }
  bool fail(const std::string& what) {
    error_ = mesh_.path + ": " + what;
    return false;
  }

  // Marks an element not found yet; it can't be a real index into `elements_`.
  static constexpr std::size_t kNone = SIZE_MAX;
  PlyMesh mesh_;
  std::vector<Element> elements_;
  std::size_t vertexElement_ = kNone;
  std::size_t faceElement_ = kNone;
  std::size_t dataStart_ = 0;
  std::size_t line_ = 0;
  std::string error_;
};

}  // namespace

// The writer reads the old text of a normal through this same function to see if a fresh one has
// equal bits, so a change in rounding here also changes which normals are rewritten.
ParsedNumber parsePlyReal(std::string_view text, PlyType type) {
  return type == PlyType::Float32 ? parseFloat32(text) : parseNumber(text);
}

std::optional<PlyMesh> parsePly(std::string path, std::string bytes, std::string& outError) {
  return Reader(std::move(path), std::move(bytes)).run(outError);
}

// A file that can't be read returns early with the message readFileBytes was given to fill;
// otherwise the bytes are handed on without a copy.
std::optional<PlyMesh> readPly(const std::string& path, std::string& outError) {
  std::optional<std::string> bytes = readFileBytes(path, outError);
  if (!bytes) return std::nullopt;
  return parsePly(path, std::move(*bytes), outError);
}

}  // namespace veskel::cli
