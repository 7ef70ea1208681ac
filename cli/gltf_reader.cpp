/*
 * Turns the bytes of a .gltf or .glb file into one layer: world-space points, triangles and, for a
 * foreground, the places in the buffers that its points came from. parseGltf() hands an empty mesh
 * and the bytes to a Reader, whose steps run in a fixed order, as later ones use what earlier ones
 * stored: container, JSON, buffers, nodes, then a check for shared bytes. The first step to fail
 * leaves a message in error_ and ends the run. The matrix functions after the class are
 * column-major. readGltf() adds the disk access, so parseGltf() can also run on bytes from
 * elsewhere.
 */
#include "gltf_reader.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string_view>

#include "display_text.h"
#include "file_bytes.h"

namespace veskel::cli {

namespace {

constexpr uint32_t kGlbMagic = 0x46546C67;  // "glTF"
constexpr uint32_t kJsonChunk = 0x4E4F534A;
constexpr uint32_t kBinChunk = 0x004E4942;

// glTF's codes for a float component and for the three primitive modes that make triangles. The
// limits given to index() are exclusive, hence the 5127 and the 7 in calls below.
constexpr int kFloat = 5126;
constexpr int kTriangles = 4;
constexpr int kStrip = 5;
constexpr int kFan = 6;

// Reads low byte first whatever the machine's own order: bytes 2, 0, 0, 0 give 2. The caller must
// have checked that four bytes stand at `at`.
uint32_t loadU32(std::string_view bytes, std::size_t at) {
  uint32_t value = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    value |= uint32_t{static_cast<unsigned char>(bytes[at + k])} << (8 * k);
  }
  return value;
}

const GltfMatrix kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// A whole number member within [0, limit), or `fallback` when absent; nothing when present
// but not such a number.
std::optional<uint64_t> index(const JsonValue& object,
                              std::string_view key,
                              uint64_t limit,
                              std::optional<uint64_t> fallback = std::nullopt) {
  const JsonValue* value = object.find(key);
  // The fallback is not checked against `limit`, so a default of 0 comes back even when the list
  // it points into is empty.
  if (value == nullptr) return fallback;
  // A string, -1 and 2.5 all fail here. The cast below is defined only because these tests come
  // first; a limit of UINT64_MAX becomes 2^64 as a double, which still keeps out what does not
  // fit.
  if (!value->isNumber() || value->number < 0 || value->number != std::floor(value->number) ||
      value->number >= static_cast<double>(limit)) {
    return std::nullopt;
  }
  return static_cast<uint64_t>(value->number);
}

// A member that is absent or no array reads as an empty list, so callers can loop without a test.
// The result is a reference into the document or to the shared empty list, so the document must
// stay in place while it is used.
const std::vector<JsonValue>& arrayOf(const JsonValue& document, std::string_view key) {
  static const std::vector<JsonValue> kNone;
  const JsonValue* value = document.find(key);
  return value != nullptr && value->kind == JsonValue::Kind::Array ? value->items : kNone;
}

// A node without a name goes by # and its index, so "#3" chooses an unnamed node 3.
std::string nameOf(const JsonValue& object, std::size_t number) {
  const JsonValue* name = object.find("name");
  if (name != nullptr && name->kind == JsonValue::Kind::String) return name->string;
  return "#" + std::to_string(number);
}

// For messages only: nodes are compared by the plain result of nameOf().
std::string quoted(const std::string& name) { return "\"" + displayText(name) + "\""; }

// The six bits a base64 character stands for, or -1 for one outside the alphabet, which includes
// blanks, line breaks and a '=' before the end.
int base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Collects six bits per character and puts out a byte whenever eight are there. "TQ==" gives 19
// and 16, twelve bits: the upper eight make 0x4D and the last four are dropped. The padding may be
// left out, but more than two '=' are malformed.
std::optional<std::string> base64Decode(std::string_view text) {
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  std::size_t end = text.size();
  while (end > 0 && text[end - 1] == '=') --end;
  if (text.size() - end > 2) return std::nullopt;
  for (std::size_t k = 0; k < end; ++k) {
    const int value = base64Value(text[k]);
    if (value < 0) return std::nullopt;
    // Used bits shift out at the top of the unsigned value; at most the low 12 are still wanted.
    bits = (bits << 6) | static_cast<uint32_t>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return out;
}

// A buffer's uri is percent-encoded while the file's name on disk is not: "a%20b" gives "a b". A
// '%' without two hex digits after it is kept as it stands and not refused.
std::string percentDecode(std::string_view text) {
  std::string out;
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (text[k] == '%' && k + 2 < text.size() &&
        std::isxdigit(static_cast<unsigned char>(text[k + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[k + 2]))) {
      out += static_cast<char>(std::stoi(std::string(text.substr(k + 1, 2)), nullptr, 16));
      // Together with the loop's own step this passes the whole escape of three characters.
      k += 2;
    } else {
      out += text[k];
    }
  }
  return out;
}

// One run over one file. It refers to the mesh it fills and to the caller's choice and file
// reader, so all three must outlive it. After a failure the mesh is left partly filled, and
// parseGltf() drops it.
class Reader {
 public:
  Reader(GltfMesh& mesh, const GltfLayerChoice& choice, const GltfExternalReader& external)
      : mesh_(mesh), choice_(choice), external_(external) {}

  // The chain stops at the first step that fails. buffers() needs the BIN chunk found by
  // container(), layer() needs the loaded buffers, and ownBytes() needs the blocks that layer()
  // records. A background has no blocks, so the last check is left out for it. `outError` is not
  // touched on success.
  bool run(std::string& outError) {
    const bool read =
        container() && json() && buffers() && layer() && (!choice_.foreground || ownBytes());
    if (!read) outError = error_;
    return read;
  }

 private:
  // ---- the container and the JSON ----

  bool container() {
    const std::string_view bytes = mesh_.fileBytes;
    // A GLB is told by its first bytes and not by the file's extension. Whatever lacks them is
    // taken whole as JSON text, for json() to judge.
    if (bytes.size() < 4 || loadU32(bytes, 0) != kGlbMagic) {
      mesh_.json = mesh_.fileBytes;
      return true;
    }
    mesh_.glb = true;
    // Twelve bytes of file header and eight of the first chunk's header.
    if (bytes.size() < 20) return fail("a GLB file too short for its header and JSON chunk");
    if (loadU32(bytes, 4) != 2)
      return fail("GLB version " + std::to_string(loadU32(bytes, 4)) + "; only 2 is read");
    // Equality refuses cut-off files and trailing bytes alike. It also holds the file's size
    // within 32 bits, so the 32-bit chunk sums below cannot wrap.
    if (loadU32(bytes, 8) != bytes.size()) {
      return fail("the GLB header gives " + std::to_string(loadU32(bytes, 8)) +
                  " bytes, the file has " + std::to_string(bytes.size()));
    }
    const uint32_t jsonLength = loadU32(bytes, 12);
    if (loadU32(bytes, 16) != kJsonChunk) return fail("the first GLB chunk is not JSON");
    // Compared by subtraction, as the 20 bytes are known to be there; a sum with a huge length
    // could wrap.
    if (jsonLength > bytes.size() - 20) return fail("the GLB JSON chunk runs past the file's end");
    mesh_.json = std::string(bytes.substr(20, jsonLength));
    mesh_.jsonEnd = 20 + jsonLength;
    std::size_t at = mesh_.jsonEnd;
    // Steps over the chunks after the JSON, at least 8 bytes each turn. The first BIN chunk is
    // kept; later ones and other types are passed by, though their lengths must still fit.
    while (at < bytes.size()) {
      if (bytes.size() - at < 8) return fail("a GLB chunk header runs past the file's end");
      const uint32_t length = loadU32(bytes, at);
      const uint32_t type = loadU32(bytes, at + 4);
      if (length > bytes.size() - at - 8) return fail("a GLB chunk runs past the file's end");
      if (type == kBinChunk && !bin_) {
        bin_ = std::pair{at + 8, std::size_t{length}};
        mesh_.binBegin = at + 8;
      }
      at += 8 + length;
    }
    return true;
  }

  bool json() {
    std::string error;
    // Trailing blanks pad a GLB's JSON chunk.
    std::optional<JsonValue> document = parseJson(mesh_.json, error);
    if (!document) {
      error_ = mesh_.path + ":" + error;
      return false;
    }
    if (document->kind != JsonValue::Kind::Object) return fail("the JSON is no object");
    // Stored before a later step takes references into it. The begin and end of its values are
    // places in mesh_.json, so that text must stay as it was parsed.
    mesh_.document = std::move(*document);
    const JsonValue* asset = mesh_.document.find("asset");
    const JsonValue* version = asset ? asset->find("version") : nullptr;
    if (version == nullptr || version->kind != JsonValue::Kind::String) {
      return fail("no asset.version: not a glTF file");
    }
    if (!version->string.starts_with("2.")) {
      return fail("glTF version " + quoted(version->string) + "; only 2.x is read");
    }
    return true;
  }

  // ---- buffers ----

  bool buffers() {
    // Loads all buffers in file order, whether the layer uses them or not, so that a buffer index
    // in the JSON is also the index in mesh_.buffers.
    const std::vector<JsonValue>& list = arrayOf(mesh_.document, "buffers");
    for (std::size_t b = 0; b < list.size(); ++b) {
      const JsonValue& buffer = list[b];
      GltfBuffer out;
      const std::optional<uint64_t> length = index(buffer, "byteLength", UINT64_MAX);
      if (!length) return fail("buffer " + std::to_string(b) + " has no byteLength");
      const JsonValue* uri = buffer.find("uri");
      if (uri == nullptr) {
        // Only the first buffer of a GLB may do without a uri; it then stands for the BIN chunk.
        if (!mesh_.glb || b != 0 || !bin_) {
          return fail("buffer " + std::to_string(b) + " has no uri and no GLB BIN chunk");
        }
        out.source = GltfBuffer::Source::Glb;
        // A copy, so a change to the buffer leaves fileBytes as read.
        out.bytes = mesh_.fileBytes.substr(bin_->first, bin_->second);
      } else if (uri->kind != JsonValue::Kind::String) {
        return fail("buffer " + std::to_string(b) + ": uri is no string");
      } else if (uri->string.starts_with("data:")) {
        const std::size_t comma = uri->string.find(',');
        if (comma == std::string::npos ||
            std::string_view(uri->string).substr(0, comma).find(";base64") ==
                std::string_view::npos) {
          return fail("buffer " + std::to_string(b) + ": a data URI that is not base64");
        }
        std::optional<std::string> decoded =
            base64Decode(std::string_view(uri->string).substr(comma + 1));
        if (!decoded) return fail("buffer " + std::to_string(b) + ": malformed base64 data");
        out.source = GltfBuffer::Source::DataUri;
        // Kept up to and including the comma, so that newly encoded data can follow the same
        // header.
        out.dataPrefix = uri->string.substr(0, comma + 1);
        out.bytes = std::move(*decoded);
      } else {
        if (uri->string.find("://") != std::string::npos) {
          return fail("buffer " + std::to_string(b) + ": " + quoted(uri->string) +
                      " is no file beside the glTF file");
        }
        out.source = GltfBuffer::Source::External;
        // A relative uri is taken from the glTF file's folder and not from the working directory.
        out.filePath =
            (std::filesystem::path(mesh_.path).parent_path() / percentDecode(uri->string)).string();
        std::string error;
        std::optional<std::string> bytes = external_(out.filePath, error);
        if (!bytes) {
          error_ = mesh_.path + ": buffer " + std::to_string(b) + ": " + error;
          return false;
        }
        out.bytes = std::move(*bytes);
      }
      if (uri != nullptr) {
        out.uriBegin = uri->begin;
        out.uriEnd = uri->end;
      }
      // More bytes than byteLength are accepted, as a BIN chunk can end in padding, and the extra
      // ones are kept.
      if (out.bytes.size() < *length) {
        return fail("buffer " + std::to_string(b) + " holds " + std::to_string(out.bytes.size()) +
                    " bytes, fewer than its byteLength " + std::to_string(*length));
      }
      mesh_.buffers.push_back(std::move(out));
    }
    return true;
  }

  // Where accessor `a`'s elements stand, checked to lie within its buffer view and buffer;
  // `components` and `componentSize` give an element's bytes.
  bool elements(std::size_t a,
                std::size_t components,
                std::size_t componentSize,
                GltfElements& out,
                uint64_t& outCount) {
    // The index `a` must already be in range. A failure leaves its reason in error_, so a caller
    // that can do without the accessor has to put error_ right again.
    const std::vector<JsonValue>& accessors = arrayOf(mesh_.document, "accessors");
    const JsonValue& accessor = accessors[a];
    const std::string what = "accessor " + std::to_string(a);
    const std::optional<uint64_t> count = index(accessor, "count", UINT32_MAX);
    if (!count || *count == 0) return fail(what + " has no count");
    outCount = *count;
    const std::vector<JsonValue>& views = arrayOf(mesh_.document, "bufferViews");
    const std::optional<uint64_t> viewIndex = index(accessor, "bufferView", views.size());
    if (!viewIndex) return fail(what + " has no buffer view");
    const JsonValue& view = views[*viewIndex];
    const std::optional<uint64_t> buffer = index(view, "buffer", mesh_.buffers.size());
    const std::optional<uint64_t> viewOffset = index(view, "byteOffset", UINT32_MAX * 4ull, 0);
    const std::optional<uint64_t> viewLength = index(view, "byteLength", UINT32_MAX * 4ull);
    // Lets strides up to 252 through; 0 or no stride means that the elements are packed.
    const std::optional<uint64_t> stride = index(view, "byteStride", 253, 0);
    const std::optional<uint64_t> offset = index(accessor, "byteOffset", UINT32_MAX * 4ull, 0);
    if (!buffer || !viewOffset || !viewLength || !stride || !offset) {
      return fail("buffer view " + std::to_string(*viewIndex) + " of " + what + " is malformed");
    }
    const uint64_t elementSize = components * componentSize;
    const uint64_t step = *stride == 0 ? elementSize : *stride;
    if (step < elementSize) return fail(what + ": a byteStride smaller than its elements");
    // The last element needs its own bytes but no full step after it: 3 float VEC3 at stride 16
    // take 16 * 2 + 12 = 44 bytes. A count of 0 was refused above, so count - 1 cannot wrap, and
    // the limits on the members keep these 64-bit sums far from overflow.
    const uint64_t span = *offset + step * (*count - 1) + elementSize;
    if (span > *viewLength || *viewOffset + *viewLength > mesh_.buffers[*buffer].bytes.size()) {
      return fail(what + " runs past the end of its buffer view or buffer");
    }
    // The offset counts from the start of the buffer, with the view's own offset added in.
    out = GltfElements{*buffer, *viewOffset + *offset, step};
    return true;
  }

  // Accessor `a` as `count` elements of `components` doubles each, of any component type
  // (normalized or not), with its sparse values applied.
  bool readAccessor(std::size_t a, std::size_t components, std::vector<double>& out) {
    // The values come out one element after another, so element k starts at out[k * components].
    // Anything but 1 component is expected to be a VEC3, so callers must pass 1 or 3.
    const JsonValue& accessor = arrayOf(mesh_.document, "accessors")[a];
    const std::string what = "accessor " + std::to_string(a);
    const JsonValue* typeName = accessor.find("type");
    const char* expected = components == 1 ? "SCALAR" : "VEC3";
    if (typeName == nullptr || typeName->kind != JsonValue::Kind::String ||
        typeName->string != expected) {
      return fail(what + " must be " + expected);
    }
    const std::optional<uint64_t> type = index(accessor, "componentType", 5127);
    const JsonValue* normalizedValue = accessor.find("normalized");
    const bool normalized = normalizedValue && normalizedValue->boolean;
    std::size_t size = 0;
    // An absent or unknown type ends here. That is why *type can be read below, and why the
    // default case there can only be float.
    switch (type.value_or(0)) {
      case 5120:
      case 5121:
        size = 1;
        break;
      case 5122:
      case 5123:
        size = 2;
        break;
      case 5125:
      case 5126:
        size = 4;
        break;
      default:
        return fail(what + " has an unknown componentType");
    }
    GltfElements where;
    uint64_t count = 0;
    if (!elements(a, components, size, where, count)) return false;
    const std::string_view bytes = mesh_.buffers[where.buffer].bytes;
    out.resize(count * components);
    const auto component = [&](std::size_t at) -> double {
      // Joins the bytes low byte first. The signed cases then narrow the value to its own width,
      // so a raw 0xFF read as a signed byte is -1.
      const uint32_t raw =
          size == 1   ? static_cast<unsigned char>(bytes[at])
          : size == 2 ? static_cast<uint32_t>(static_cast<unsigned char>(bytes[at]) |
                                              static_cast<unsigned char>(bytes[at + 1]) << 8)
                      : loadU32(bytes, at);
      switch (*type) {
        case 5120:
          // -128 / 127 lies just below -1, so the normalized signed types are clamped.
          return normalized ? std::max(static_cast<int8_t>(raw) / 127.0, -1.0)
                            : static_cast<int8_t>(raw);
        case 5121:
          return normalized ? raw / 255.0 : raw;
        case 5122:
          return normalized ? std::max(static_cast<int16_t>(raw) / 32767.0, -1.0)
                            : static_cast<int16_t>(raw);
        case 5123:
          return normalized ? raw / 65535.0 : raw;
        case 5125:
          return raw;
        default:
          return std::bit_cast<float>(raw);
      }
    };
    for (uint64_t k = 0; k < count; ++k) {
      for (std::size_t c = 0; c < components; ++c) {
        out[k * components + c] = component(where.offset + k * where.stride + c * size);
      }
    }
    if (accessor.find("sparse") != nullptr) {
      return fail(what + ": sparse accessors are not read");
    }
    return true;
  }

  // ---- the bytes the writer changes ----

  // The bytes of accessor `a`'s elements, each as a call of `visit(buffer, first, last)`;
  // nothing for an accessor that is not well formed (it is never read).
  template <typename Visit>
  void accessorBytes(std::size_t a, Visit&& visit) {
    const JsonValue& accessor = arrayOf(mesh_.document, "accessors")[a];
    const JsonValue* type = accessor.find("type");
    const std::optional<uint64_t> componentType = index(accessor, "componentType", 5127);
    // ownBytes() asks about each accessor in the file, of whatever type, so one that cannot be
    // understood is passed over and does not fail the run.
    if (type == nullptr || !componentType) return;
    const std::size_t components = type->string == "SCALAR"                           ? 1
                                   : type->string == "VEC2"                           ? 2
                                   : type->string == "VEC3"                           ? 3
                                   : type->string == "VEC4" || type->string == "MAT2" ? 4
                                   : type->string == "MAT3"                           ? 9
                                   : type->string == "MAT4"                           ? 16
                                                                                      : 0;
    const std::size_t size = *componentType == 5126 || *componentType == 5125   ? 4
                             : *componentType == 5122 || *componentType == 5123 ? 2
                                                                                : 1;
    GltfElements where;
    uint64_t count = 0;
    // elements() writes error_ when it fails, but here a malformed accessor is no failure, so the
    // earlier text is put back.
    const std::string kept = error_;
    if (components == 0 || !elements(a, components, size, where, count)) {
      error_ = kept;
      return;
    }
    // One call per element and not one for the whole span, as the gaps between interleaved
    // elements belong to other attributes.
    for (uint64_t k = 0; k < count; ++k) {
      const std::size_t first = where.offset + k * where.stride;
      visit(where.buffer, first, first + components * size);
    }
  }

  // The foreground's POSITION and NORMAL bytes are rewritten in place, so no other accessor, and
  // none of them another, may use them.
  bool ownBytes() {
    // One mark per byte of each buffer. Positions at offset 0 and normals at offset 12, both with
    // stride 24, mark different bytes and pass; two accessors over the same bytes do not.
    std::vector<std::vector<char>> used(mesh_.buffers.size());
    for (std::size_t b = 0; b < used.size(); ++b) used[b].assign(mesh_.buffers[b].bytes.size(), 0);
    std::vector<std::size_t> written;
    for (const GltfBlock& block : mesh_.blocks) {
      written.push_back(block.accessor);
      if (block.normalAccessor != SIZE_MAX) written.push_back(block.normalAccessor);
    }
    // Each in turn, so one that two blocks write (or that is both a POSITION and a NORMAL)
    // meets its own marks.
    for (const std::size_t a : written) {
      bool shared = false;
      accessorBytes(a, [&](std::size_t buffer, std::size_t first, std::size_t last) {
        for (std::size_t at = first; at < last; ++at) {
          // Tested before it is marked. Within one call of accessorBytes() an accessor cannot meet
          // its own marks, as elements() refuses a stride shorter than the element.
          shared = shared || used[buffer][at];
          used[buffer][at] = 1;
        }
      });
      if (shared) {
        return fail("accessor " + std::to_string(a) +
                    " shares its bytes with another POSITION or NORMAL of the foreground, so "
                    "they cannot be written back apart");
      }
    }
    // The second pass must leave out the written accessors, which would meet their own marks; the
    // binary search for them needs this order.
    std::sort(written.begin(), written.end());
    const std::size_t accessors = arrayOf(mesh_.document, "accessors").size();
    for (std::size_t a = 0; a < accessors; ++a) {
      if (std::binary_search(written.begin(), written.end(), a)) continue;
      bool shared = false;
      accessorBytes(a, [&](std::size_t buffer, std::size_t first, std::size_t last) {
        // The test of `shared` ends the loop at the first hit and also keeps the calls for later
        // elements from overwriting it.
        for (std::size_t at = first; at < last && !shared; ++at) shared = used[buffer][at];
      });
      if (shared) {
        return fail("accessor " + std::to_string(a) +
                    " shares its bytes with a POSITION or NORMAL of the foreground, which "
                    "would change it too");
      }
    }
    return true;
  }

  // ---- nodes and the layer ----

  bool layer() {
    // The whole hierarchy is checked before a node is chosen, because sceneMeshNodes() and
    // globalOf() follow children and parents without checks of their own.
    const std::vector<JsonValue>& nodes = arrayOf(mesh_.document, "nodes");
    // Parents, checked to form a forest.
    std::vector<std::size_t> parent(nodes.size(), SIZE_MAX);
    for (std::size_t n = 0; n < nodes.size(); ++n) {
      for (const JsonValue& child : arrayOf(nodes[n], "children")) {
        if (!child.isNumber() || child.number < 0 || child.number >= nodes.size() ||
            child.number != std::floor(child.number)) {
          return fail("node " + std::to_string(n) + " has a child that is no node");
        }
        const std::size_t c = static_cast<std::size_t>(child.number);
        // A child listed twice by the same node ends here too, as its parent is already set.
        if (parent[c] != SIZE_MAX || c == n)
          return fail("node " + std::to_string(c) + " has two parents");
        parent[c] = n;
      }
    }
    global_.assign(nodes.size(), std::nullopt);
    for (std::size_t n = 0; n < nodes.size(); ++n) {
      std::size_t steps = 0;
      // With at most one parent per node, a walk upwards ends at a root unless it enters a loop. A
      // chain of n nodes takes at most n - 1 steps. If nodes 0 and 1 are each other's child, the
      // third step from 0 exceeds the 2 nodes and the file is refused.
      for (std::size_t at = parent[n]; at != SIZE_MAX; at = parent[at]) {
        if (++steps > nodes.size()) return fail("the nodes' children form a loop");
      }
    }
    const std::vector<std::size_t> chosen = choose(nodes, parent);
    // An empty list can mean a failure or a background without nodes; error_ tells them apart.
    if (!error_.empty()) return false;
    // With this leading 0, face f runs from faceStarts[f] to faceStarts[f + 1]; addTriangles()
    // appends only the ends.
    mesh_.faceStarts.push_back(0);
    for (const std::size_t n : chosen) {
      if (!addNode(nodes, parent, n)) return false;
    }
    return true;
  }

  // Mesh nodes of the default scene, depth first.
  std::vector<std::size_t> sceneMeshNodes(const std::vector<JsonValue>& nodes,
                                          const std::vector<std::size_t>& parent) {
    std::vector<std::size_t> roots;
    const std::vector<JsonValue>& scenes = arrayOf(mesh_.document, "scenes");
    const std::optional<uint64_t> scene = index(mesh_.document, "scene", scenes.size(), 0);
    // `scene` is 0 when the document names none, even if it has no scenes, hence the test for an
    // empty list. Without a usable scene the nodes that have no parent serve as roots.
    if (!scenes.empty() && scene) {
      for (const JsonValue& root : arrayOf(scenes[*scene], "nodes")) {
        if (root.isNumber() && root.number >= 0 && root.number < nodes.size()) {
          roots.push_back(static_cast<std::size_t>(root.number));
        }
      }
    } else {
      for (std::size_t n = 0; n < nodes.size(); ++n) {
        if (parent[n] == SIZE_MAX) roots.push_back(n);
      }
    }
    std::vector<std::size_t> out;
    std::vector<char> seen(nodes.size(), 0);
    // Reversed, as the children are below, so that the first comes off the stack first: roots 0
    // and 4, with 1 and 2 the children of 0, are visited as 0, 1, 2, 4.
    std::vector<std::size_t> stack(roots.rbegin(), roots.rend());
    while (!stack.empty()) {
      const std::size_t n = stack.back();
      stack.pop_back();
      // A scene can list a node twice, or list one that also stands below another root; it is
      // taken once.
      if (seen[n]) continue;
      seen[n] = 1;
      if (nodes[n].find("mesh") != nullptr) out.push_back(n);
      const std::vector<JsonValue>& children = arrayOf(nodes[n], "children");
      for (auto child = children.rbegin(); child != children.rend(); ++child) {
        // No test is needed here, as layer() has checked each child to be a whole number within
        // the nodes.
        stack.push_back(static_cast<std::size_t>(child->number));
      }
    }
    return out;
  }

  // Without names, the choice is the default scene's mesh nodes less the excluded ones. With
  // names, all nodes of the file are searched, in the scene or not, and the excluded list plays no
  // part. A failure shows in error_ alone, so the caller must look there.
  std::vector<std::size_t> choose(const std::vector<JsonValue>& nodes,
                                  const std::vector<std::size_t>& parent) {
    std::vector<std::size_t> chosen;
    const std::vector<std::size_t> inScene = sceneMeshNodes(nodes, parent);
    if (choice_.nodes.empty()) {
      for (const std::size_t n : inScene) {
        const std::string name = nameOf(nodes[n], n);
        if (std::find(choice_.excluded.begin(), choice_.excluded.end(), name) ==
            choice_.excluded.end()) {
          chosen.push_back(n);
        }
      }
      // Without a name the foreground must be beyond doubt, so neither none nor several will do. A
      // background takes whatever is left, even nothing.
      if (choice_.foreground && chosen.size() != 1) {
        std::string names;
        for (const std::size_t n : inScene) {
          names += (names.empty() ? "" : ", ") + quoted(nameOf(nodes[n], n));
        }
        fail(inScene.empty()
                 ? std::string("no mesh node in the default scene")
                 : "give the foreground with --fg-node NAME; its mesh nodes are " + names);
      }
      return chosen;
    }
    for (const std::string& name : choice_.nodes) {
      std::vector<std::size_t> named;
      for (std::size_t n = 0; n < nodes.size(); ++n) {
        if (nameOf(nodes[n], n) == name) named.push_back(n);
      }
      // Several nodes may bear one name. For the foreground a name must lead to a single mesh node
      // that is not chosen yet. For a background it takes all mesh nodes of that name, and a name
      // that matches nothing is passed over without a message.
      if (choice_.foreground) {
        if (named.empty()) {
          std::string names;
          for (const std::size_t n : inScene) {
            names += (names.empty() ? "" : ", ") + quoted(nameOf(nodes[n], n));
          }
          fail("--fg-node: no node named " + quoted(name) + "; the mesh nodes are " +
               (names.empty() ? std::string("none") : names));
          return {};
        }
        if (named.size() > 1) {
          fail("--fg-node: several nodes are named " + quoted(name));
          return {};
        }
        if (nodes[named[0]].find("mesh") == nullptr) {
          fail("--fg-node: node " + quoted(name) + " has no mesh");
          return {};
        }
        if (std::find(chosen.begin(), chosen.end(), named[0]) != chosen.end()) {
          fail("--fg-node: " + quoted(name) + " is given twice");
          return {};
        }
      }
      for (const std::size_t n : named) {
        if (nodes[n].find("mesh") != nullptr) chosen.push_back(n);
      }
    }
    return chosen;
  }

  // Multiplies from the node up to its root with the parent on the left, so a point goes through
  // the node's own transform first. The climb ends because layer() has ruled out loops. The result
  // is kept in global_ for the next call.
  std::optional<GltfMatrix> globalOf(const std::vector<JsonValue>& nodes,
                                     const std::vector<std::size_t>& parent,
                                     std::size_t n) {
    if (global_[n]) return global_[n];
    GltfMatrix m = nodeMatrix(nodes[n]);
    for (std::size_t at = parent[n]; at != SIZE_MAX; at = parent[at]) {
      m = multiply(nodeMatrix(nodes[at]), m);
    }
    // Catches products that overflowed as well as the NaN that nodeMatrix() puts in for an entry
    // that is no number.
    for (const double v : m) {
      if (!std::isfinite(v)) return std::nullopt;
    }
    global_[n] = m;
    return m;
  }

  // Appends one node's triangle primitives to the layer, so its points and faces follow those of
  // the nodes added before it. The checks that hold only for a foreground guard the later writing
  // back; a background that fails them can still be read.
  bool addNode(const std::vector<JsonValue>& nodes,
               const std::vector<std::size_t>& parent,
               std::size_t n) {
    const JsonValue& node = nodes[n];
    const std::string name = nameOf(node, n);
    const std::string what = "node " + quoted(name);
    const std::vector<JsonValue>& meshes = arrayOf(mesh_.document, "meshes");
    const std::optional<uint64_t> meshIndex = index(node, "mesh", meshes.size());
    if (!meshIndex) return fail(what + " has a mesh index that names no mesh");
    const std::optional<GltfMatrix> world = globalOf(nodes, parent, n);
    if (!world) return fail(what + ": its transform is not finite");
    GltfMatrix toLocal{};
    if (choice_.foreground) {
      std::string users;
      for (std::size_t other = 0; other < nodes.size(); ++other) {
        // Looks at all nodes, in the scene or not. A node without a valid mesh index gives an
        // empty optional, which does not equal meshIndex.
        if (other != n && index(nodes[other], "mesh", meshes.size()) == meshIndex) {
          users += ", " + quoted(nameOf(nodes[other], other));
        }
      }
      if (!users.empty()) {
        return fail(what + ": its mesh is used by several nodes (" + quoted(name) + users +
                    "), so its points cannot move for one alone");
      }
      const std::optional<GltfMatrix> inverse = affineInverse(*world);
      if (!inverse) return fail(what + ": its transform cannot be inverted");
      toLocal = *inverse;
    }
    // The place in the layer's own nodeNames, which differs from the node's index n in the file.
    const std::size_t nodeNumber = mesh_.nodeNames.size();
    mesh_.nodeNames.push_back(name);
    const std::vector<JsonValue>& accessors = arrayOf(mesh_.document, "accessors");
    const std::vector<JsonValue>& primitives = arrayOf(meshes[*meshIndex], "primitives");
    // A POSITION accessor that several primitives share gives its points once.
    std::vector<std::pair<std::size_t, std::size_t>> firstPointOf;
    for (std::size_t p = 0; p < primitives.size(); ++p) {
      const JsonValue& primitive = primitives[p];
      const std::string where = what + ", primitive " + std::to_string(p);
      const std::optional<uint64_t> mode = index(primitive, "mode", 7, kTriangles);
      if (!mode) return fail(where + " has an unknown mode");
      // Points and lines are skipped before their attributes are looked at, so a mesh may mix them
      // with triangles.
      if (*mode != kTriangles && *mode != kStrip && *mode != kFan) continue;
      const JsonValue* extensions = primitive.find("extensions");
      if (extensions && extensions->find("KHR_draco_mesh_compression")) {
        return fail(where + " is Draco-compressed, which is not read");
      }
      // A background with morph targets is taken in its base shape.
      if (choice_.foreground && !arrayOf(primitive, "targets").empty()) {
        return fail(where + " has morph targets, whose moved points would not follow");
      }
      const JsonValue* attributes = primitive.find("attributes");
      if (attributes == nullptr) return fail(where + " has no attributes");
      const std::optional<uint64_t> position = index(*attributes, "POSITION", accessors.size());
      if (!position) return fail(where + " has no POSITION accessor");
      if (attributes->find("TANGENT") != nullptr) mesh_.hasTangents = true;
      const JsonValue& accessor = accessors[*position];
      const JsonValue* type = accessor.find("type");
      if (type == nullptr || type->string != "VEC3") {
        return fail(where + ": POSITION is not VEC3");
      }
      std::size_t first = SIZE_MAX;
      // The list is made anew for each node, as the same accessor under another transform gives
      // other points.
      for (const auto& [a, at] : firstPointOf) {
        if (a == *position) first = at;
      }
      if (first == SIZE_MAX) {
        first = mesh_.positions.size();
        firstPointOf.emplace_back(*position, first);
        if (!addPositions(*position, *world, toLocal, nodeNumber, *attributes, where)) return false;
      }
      const std::size_t count = mesh_.positions.size() - first;
      if (!addTriangles(primitive, *mode, first, count, where)) return false;
    }
    return true;
  }

  // Appends one POSITION accessor's points in world space and, for a foreground, records a block
  // with their place in the buffer and the matrices for both directions. The layer's points
  // [first, first + count) match the accessor's elements in order.
  bool addPositions(std::size_t a,
                    const GltfMatrix& world,
                    const GltfMatrix& toLocal,
                    std::size_t nodeNumber,
                    const JsonValue& attributes,
                    const std::string& where) {
    const JsonValue& accessor = arrayOf(mesh_.document, "accessors")[a];
    std::vector<double> values;
    // Moved points of a foreground go back into the same bytes, so these must be plain floats. A
    // background may use any component type that readAccessor() takes.
    if (choice_.foreground) {
      if (accessor.find("sparse") != nullptr) {
        return fail(where + ": POSITION is sparse, which cannot be written back");
      }
      const std::optional<uint64_t> type = index(accessor, "componentType", 5127);
      if (type != std::optional<uint64_t>{kFloat}) {
        return fail(where + ": POSITION is quantized (not float), which cannot be written back");
      }
    }
    if (!readAccessor(a, 3, values)) return false;
    const std::size_t count = values.size() / 3;
    // faceVertices holds point numbers as uint32_t; beyond this limit the casts in addTriangles()
    // would cut them off.
    if (mesh_.positions.size() + count >= std::numeric_limits<uint32_t>::max()) {
      return fail("more points than this reader can index");
    }
    const std::size_t first = mesh_.positions.size();
    for (std::size_t k = 0; k < count; ++k) {
      const Position local{values[3 * k], values[3 * k + 1], values[3 * k + 2]};
      for (const double c : local) {
        if (!std::isfinite(c)) return fail(where + ": a POSITION that is not finite");
      }
      const Position p = transformPoint(world, local);
      // Finite coordinates can still overflow in the transform, hence a second test.
      for (const double c : p) {
        if (!std::isfinite(c)) return fail(where + ": a point that is not finite in world space");
      }
      mesh_.positions.push_back(p);
      // Grows in step with positions, one entry per point.
      mesh_.pointNode.push_back(nodeNumber);
    }
    if (!choice_.foreground) return true;
    GltfBlock block;
    block.accessor = a;
    block.node = nodeNumber;
    block.count = count;
    block.firstPoint = first;
    uint64_t elementCount = 0;
    // The lookup readAccessor() has already made, repeated to keep the place and not the values.
    // The size of 4 holds because only float gets this far.
    if (!elements(a, 3, 4, block.positions, elementCount)) return false;
    block.toWorld = world;
    block.toLocal = toLocal;
    // Kept as ranges of the JSON text, so that the arrays can be replaced there; without the
    // member both ends stay 0.
    if (const JsonValue* min = accessor.find("min")) {
      block.minBegin = min->begin;
      block.minEnd = min->end;
    }
    if (const JsonValue* max = accessor.find("max")) {
      block.maxBegin = max->begin;
      block.maxEnd = max->end;
    }
    const std::vector<JsonValue>& accessors = arrayOf(mesh_.document, "accessors");
    if (const std::optional<uint64_t> normal = index(attributes, "NORMAL", accessors.size())) {
      const JsonValue& n = accessors[*normal];
      const JsonValue* type = n.find("type");
      GltfElements where2;
      uint64_t normalCount = 0;
      // Normals are optional. They are taken when they are float VEC3, not sparse, within bounds
      // and one per position; otherwise the block goes without them and normalAccessor stays
      // SIZE_MAX, which ownBytes() tests for.
      if (index(n, "componentType", 5127) == std::optional<uint64_t>{kFloat} && type &&
          type->string == "VEC3" && n.find("sparse") == nullptr &&
          elements(*normal, 3, 4, where2, normalCount) && normalCount == count) {
        block.normals = where2;
        block.normalAccessor = *normal;
      }
      // elements() may have left a message about normals that were not taken. The run goes on, so
      // it is dropped.
      error_.clear();
    }
    mesh_.blocks.push_back(block);
    return true;
  }

  // Turns a primitive's index list into triangles of the layer. Its indices count from the
  // primitive's first point, and `first` moves them to the layer's numbering: index 2 with `first`
  // 100 is point 102.
  bool addTriangles(const JsonValue& primitive,
                    uint64_t mode,
                    std::size_t first,
                    std::size_t count,
                    const std::string& where) {
    const std::vector<JsonValue>& accessors = arrayOf(mesh_.document, "accessors");
    std::vector<double> indices;
    if (primitive.find("indices") != nullptr) {
      const std::optional<uint64_t> a = index(primitive, "indices", accessors.size());
      if (!a) return fail(where + " has an indices accessor that names no accessor");
      const std::optional<uint64_t> type = index(accessors[*a], "componentType", 5127);
      // With signed and float types ruled out, no index below can be negative or fractional. An
      // absent type is refused as well.
      if (type != std::optional<uint64_t>{5121} && type != std::optional<uint64_t>{5123} &&
          type != std::optional<uint64_t>{5125}) {
        return fail(where + ": indices must be unsigned integers");
      }
      if (!readAccessor(*a, 1, indices)) return false;
    } else {
      // Without an indices accessor the list is 0, 1, 2 and so on, so that the rest of the method
      // treats both kinds alike.
      indices.resize(count);
      for (std::size_t k = 0; k < count; ++k) indices[k] = static_cast<double>(k);
    }
    // Once this holds, first + index lies within mesh_.positions, so the casts to uint32_t below
    // lose nothing.
    for (const double i : indices) {
      if (i >= static_cast<double>(count)) {
        return fail(where + ": index " + std::to_string(static_cast<uint64_t>(i)) +
                    " is past its " + std::to_string(count) + " points");
      }
    }
    // `a`, `b` and `c` are places in the index list and not point numbers.
    const auto triangle = [&](std::size_t a, std::size_t b, std::size_t c, bool skipDegenerate) {
      const uint32_t i = static_cast<uint32_t>(first + static_cast<std::size_t>(indices[a]));
      const uint32_t j = static_cast<uint32_t>(first + static_cast<std::size_t>(indices[b]));
      const uint32_t k = static_cast<uint32_t>(first + static_cast<std::size_t>(indices[c]));
      // Strips can repeat an index to join two pieces, which gives triangles without area; strips
      // and fans drop them. A plain list keeps even these, so its triangles stay one for every
      // three indices.
      if (skipDegenerate && (i == j || j == k || i == k)) return;
      mesh_.faceVertices.insert(mesh_.faceVertices.end(), {i, j, k});
      mesh_.faceStarts.push_back(mesh_.faceVertices.size());
    };
    const std::size_t n = indices.size();
    if (mode == kTriangles) {
      // Testing t + 2 < n leaves out an unfinished last triangle, so 7 indices give 2. Unlike n -
      // 2 it cannot wrap when the list is shorter than that.
      for (std::size_t t = 0; t + 2 < n; t += 3) triangle(t, t + 1, t + 2, false);
    } else if (mode == kStrip) {
      // Every other triangle of a strip is turned, so that all face the same way.
      for (std::size_t t = 0; t + 2 < n; ++t) {
        // Indices 0, 1, 2, 3 give 0 1 2 and then 2 1 3. Their common edge runs from 1 to 2 in the
        // first and from 2 to 1 in the second, as it must when both face the same way.
        if (t % 2 == 0) {
          triangle(t, t + 1, t + 2, true);
        } else {
          triangle(t + 1, t, t + 2, true);
        }
      }
    } else {
      // All triangles of a fan share the first index: 0, 1, 2, 3 give 0 1 2 and 0 2 3.
      for (std::size_t t = 1; t + 1 < n; ++t) triangle(0, t, t + 1, true);
    }
    return true;
  }

  // Gives false so that a step can end with it in one statement. A later message replaces an
  // earlier one.
  bool fail(const std::string& what) {
    error_ = mesh_.path + ": " + what;
    return false;
  }

  GltfMesh& mesh_;
  const GltfLayerChoice& choice_;
  const GltfExternalReader& external_;
  std::optional<std::pair<std::size_t, std::size_t>> bin_;  // the BIN chunk's bytes
  // Per node of the file, its transform to world space once globalOf() has worked it out.
  std::vector<std::optional<GltfMatrix>> global_;
  // Must be empty when choose() is called, as layer() takes any text found afterwards for a
  // failure.
  std::string error_;
};

}  // namespace

// Gives a * b, which applies b first and then a. The entry at a row and column stands at column *
// 4 + row, so a translation is at 12, 13 and 14.
GltfMatrix multiply(const GltfMatrix& a, const GltfMatrix& b) {
  GltfMatrix out{};
  for (std::size_t column = 0; column < 4; ++column) {
    for (std::size_t row = 0; row < 4; ++row) {
      double sum = 0.0;
      for (std::size_t k = 0; k < 4; ++k) sum += a[k * 4 + row] * b[column * 4 + k];
      out[column * 4 + row] = sum;
    }
  }
  return out;
}

// The transform from the node's space to its parent's. A matrix of 16 entries wins over the
// separate parts; otherwise a part that is absent or of the wrong length takes its neutral value:
// no translation, no turn, scale 1.
GltfMatrix nodeMatrix(const JsonValue& node) {
  const auto numbers = [&](std::string_view key,
                           std::size_t count) -> std::optional<std::vector<double>> {
    const JsonValue* value = node.find(key);
    if (value == nullptr || value->kind != JsonValue::Kind::Array || value->items.size() != count) {
      return std::nullopt;
    }
    std::vector<double> out;
    // An entry that is no number becomes NaN and not a failure here; it spreads through the
    // products until globalOf() refuses the result.
    for (const JsonValue& item : value->items) out.push_back(item.isNumber() ? item.number : NAN);
    return out;
  };
  if (const auto matrix = numbers("matrix", 16)) {
    GltfMatrix m{};
    std::copy(matrix->begin(), matrix->end(), m.begin());
    return m;
  }
  const std::vector<double> t = numbers("translation", 3).value_or(std::vector<double>{0, 0, 0});
  const std::vector<double> q = numbers("rotation", 4).value_or(std::vector<double>{0, 0, 0, 1});
  const std::vector<double> s = numbers("scale", 3).value_or(std::vector<double>{1, 1, 1});
  // The quaternion must have unit length for `r` to be a pure rotation. With x, y, z, w about 0,
  // 0, 0.7071, 0.7071, a quarter turn about z, the first column comes out as about 0, 1, 0.
  const double x = q[0], y = q[1], z = q[2], w = q[3];
  // The rotation's columns, each scaled.
  const double r[9] = {1 - 2 * (y * y + z * z), 2 * (x * y + z * w),     2 * (x * z - y * w),
                       2 * (x * y - z * w),     1 - 2 * (x * x + z * z), 2 * (y * z + x * w),
                       2 * (x * z + y * w),     2 * (y * z - x * w),     1 - 2 * (x * x + y * y)};
  GltfMatrix m = kIdentity;
  for (std::size_t column = 0; column < 3; ++column) {
    // Scaling the columns amounts to rotation * scale, so the scale acts first, then the rotation,
    // then the translation set below.
    for (std::size_t row = 0; row < 3; ++row) m[column * 4 + row] = r[column * 3 + row] * s[column];
  }
  m[12] = t[0];
  m[13] = t[1];
  m[14] = t[2];
  return m;
}

// Takes the bottom row as 0 0 0 1 without reading it. A scale of 2 with a translation of 6 along x
// inverts to a scale of 0.5 with a translation of -3. Gives nothing when there is no finite
// inverse.
std::optional<GltfMatrix> affineInverse(const GltfMatrix& m) {
  // The 3 x 3 part by its adjugate, then the translation.
  const auto at = [&](std::size_t row, std::size_t column) { return m[column * 4 + row]; };
  const double a = at(0, 0), b = at(0, 1), c = at(0, 2);
  const double d = at(1, 0), e = at(1, 1), f = at(1, 2);
  const double g = at(2, 0), h = at(2, 1), i = at(2, 2);
  const double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
  // Refuses 0, as from a scale with a zero in it, and a determinant that is infinite or NaN.
  if (!(std::fabs(det) > 0.0) || !std::isfinite(det)) return std::nullopt;
  const double inv[3][3] = {{(e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det},
                            {(f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det},
                            {(d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det}};
  GltfMatrix out = kIdentity;
  for (std::size_t row = 0; row < 3; ++row) {
    for (std::size_t column = 0; column < 3; ++column) out[column * 4 + row] = inv[row][column];
    // The new translation is minus the inverted 3 x 3 part applied to the old one.
    out[12 + row] = -(inv[row][0] * m[12] + inv[row][1] * m[13] + inv[row][2] * m[14]);
  }
  // A determinant close to 0 passes the test above, yet dividing by it can overflow.
  for (const double v : out) {
    if (!std::isfinite(v)) return std::nullopt;
  }
  return out;
}

// The bottom row is not used, so there is no division by a fourth coordinate. With scale 2 and
// translation 6, x = 1 goes to 8, and the inverse brings it back: 8 * 0.5 - 3 = 1.
Position transformPoint(const GltfMatrix& m, const Position& p) {
  Position out{};
  for (std::size_t row = 0; row < 3; ++row) {
    out[row] = m[row] * p[0] + m[4 + row] * p[1] + m[8 + row] * p[2] + m[12 + row];
  }
  return out;
}

// The path is used for messages and to find buffers beside the file; the file's own bytes come in
// `bytes`. The Reader is a temporary that refers to the local mesh and is gone before the mesh is
// returned. `outError` is written only on failure.
std::optional<GltfMesh> parseGltf(std::string path,
                                  std::string bytes,
                                  const GltfLayerChoice& choice,
                                  const GltfExternalReader& external,
                                  std::string& outError) {
  GltfMesh mesh;
  mesh.path = std::move(path);
  mesh.fileBytes = std::move(bytes);
  if (!Reader(mesh, choice, external).run(outError)) return std::nullopt;
  // Nodes whose primitives are all points or lines get through the Reader without an error. That
  // leaves a foreground with nothing to fit, while a background may be empty.
  if (choice.foreground && mesh.positions.empty()) {
    outError = mesh.path + ": the foreground nodes have no triangle points";
    return std::nullopt;
  }
  return mesh;
}

std::optional<GltfMesh> readGltf(const std::string& path,
                                 const GltfLayerChoice& choice,
                                 std::string& outError) {
  std::optional<std::string> bytes = readFileBytes(path, outError);
  if (!bytes) return std::nullopt;
  // Buffers in files of their own are read the same way as the main file; parseGltf() adds the
  // buffer's number to the error.
  const GltfExternalReader external = [](const std::string& file, std::string& error) {
    return readFileBytes(file, error);
  };
  return parseGltf(path, std::move(*bytes), choice, external, outError);
}

}  // namespace veskel::cli
