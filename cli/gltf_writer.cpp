/*
 * Turns moved points back into the bytes of the glTF they were read from, touching only what the
 * move changes. The work runs on copies of the mesh's buffers: positions are patched first, then
 * normals are recomputed from the patched positions, and flags record which buffers and blocks
 * really differ. Those flags decide which bounds and uris need new JSON text. The text changes are
 * gathered as edits and spliced into the original JSON in one pass, so the rest of it stays byte
 * for byte. No file is written here; the result carries the main bytes and the external buffers
 * with their paths.
 */
#include "gltf_writer.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "gltf_reader.h"
#include "recomputed_normals.h"

namespace veskel::cli {

namespace {

// Puts the value together from little-endian bytes, the order glTF fixes, so neither the host's
// byte order nor the alignment of `at` matters. The caller keeps `at + 4` within `bytes`.
float loadFloat(std::string_view bytes, std::size_t at) {
  uint32_t bits = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    bits |= uint32_t{static_cast<unsigned char>(bytes[at + k])} << (8 * k);
  }
  return std::bit_cast<float>(bits);
}

void storeFloat(std::string& bytes, std::size_t at, float value) {
  const uint32_t bits = std::bit_cast<uint32_t>(value);
  for (std::size_t k = 0; k < 4; ++k) bytes[at + k] = static_cast<char>(bits >> (8 * k));
}

void storeU32(std::string& bytes, std::size_t at, uint32_t value) {
  for (std::size_t k = 0; k < 4; ++k) bytes[at + k] = static_cast<char>(value >> (8 * k));
}

// Compares bits, not values: 0.0 and -0.0 differ, and a NaN equals itself. Equal therefore means
// that storing the value would change no byte.
bool sameFloat(float a, float b) {
  return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}

std::string base64(std::string_view bytes) {
  constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t k = 0; k < bytes.size(); k += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - k);
    uint32_t bits = 0;
    for (std::size_t j = 0; j < 3; ++j) {
      bits = (bits << 8) | (j < n ? static_cast<unsigned char>(bytes[k + j]) : 0u);
    }
    for (std::size_t j = 0; j < 4; ++j) {
      // A group of n bytes gives n + 1 digits, and '=' fills the rest. The single byte 0x4D gives
      // bits 0x4D0000, digits 19 and 16, so "TQ==".
      out += j <= n ? kDigits[(bits >> (18 - 6 * j)) & 0x3F] : '=';
    }
  }
  return out;
}

// A relative path as a URI: what is neither unreserved nor '/' is percent-encoded.
std::string uriOf(std::string_view name) {
  std::string out;
  for (const char c : name) {
    // isalnum is undefined for negative values, which a plain char may hold for bytes above 0x7F.
    // Such bytes are encoded one by one, and a space becomes %20.
    const unsigned char u = static_cast<unsigned char>(c);
    if (std::isalnum(u) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
      out += c;
    } else {
      constexpr char kHex[] = "0123456789ABCDEF";
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 0xF];
    }
  }
  return out;
}

std::string floatArray(const std::array<float, 3>& values) {
  std::string out = "[";
  for (std::size_t k = 0; k < 3; ++k) {
    char buffer[32];
    // Without a precision, to_chars writes the shortest text that reads back as the same float,
    // and it ignores the locale, so the decimal mark is always a point.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, values[k]).ptr;
    if (k > 0) out += ',';
    out.append(buffer, end);
  }
  return out + "]";
}

// Whether the JSON array [begin, end) holds exactly these three values.
bool arrayHolds(const std::string& json,
                std::size_t begin,
                std::size_t end,
                const std::array<float, 3>& values) {
  std::string error;
  const std::optional<JsonValue> old =
      parseJson(std::string_view(json).substr(begin, end - begin), error);
  // Text that does not parse or has another shape counts as different, so the caller replaces it.
  if (!old || old->kind != JsonValue::Kind::Array || old->items.size() != 3) return false;
  for (std::size_t k = 0; k < 3; ++k) {
    if (!old->items[k].isNumber() || old->items[k].number != static_cast<double>(values[k])) {
      return false;
    }
  }
  return true;
}

// `m` without its translation, applied to `v`.
Position linearPart(const GltfMatrix& m, const Position& v) {
  Position out{};
  for (std::size_t row = 0; row < 3; ++row) {
    out[row] = m[row] * v[0] + m[4 + row] * v[1] + m[8 + row] * v[2];
  }
  return out;
}

// A replacement for the bytes [begin, end) of the mesh's JSON. Offsets refer to the original text,
// so edits must not overlap and are applied together, in order.
struct Edit {
  std::size_t begin;
  std::size_t end;
  std::string text;
};

// False when the comparison fails, as it does for a path that does not exist yet: an output still
// to be created is no input file.
bool sameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  return std::filesystem::equivalent(a, b, error) && !error;
}

}  // namespace

// Returns nothing, with `outError` set, when a changed external buffer has no place to go. `mesh`
// is left as it was, so its old positions and JSON offsets hold throughout.
std::optional<GltfOutput> gltfOutput(const GltfMesh& mesh,
                                     std::span<const Position> positions,
                                     const ObjWriteSettings& settings,
                                     const std::string& outPath,
                                     bool inPlace,
                                     std::string& outError) {
  assert(positions.size() == mesh.positions.size() && "one position per point");
  std::vector<std::string> buffers;
  for (const GltfBuffer& buffer : mesh.buffers) buffers.push_back(buffer.bytes);
  // Set only where stored bits differ, so a point whose move is lost in rounding leaves its
  // buffer, its bounds and the JSON alone.
  std::vector<char> bufferChanged(buffers.size(), 0);
  const std::size_t n = positions.size();
  std::vector<bool> moved(n, false);
  std::vector<char> blockChanged(mesh.blocks.size(), 0);
  // Each point as its node's space now holds it.
  std::vector<Position> local(n);
  for (std::size_t b = 0; b < mesh.blocks.size(); ++b) {
    const GltfBlock& block = mesh.blocks[b];
    std::string& bytes = buffers[block.positions.buffer];
    for (std::size_t k = 0; k < block.count; ++k) {
      const std::size_t point = block.firstPoint + k;
      const std::size_t at = block.positions.offset + k * block.positions.stride;
      std::array<float, 3> stored{};
      for (std::size_t axis = 0; axis < 3; ++axis) stored[axis] = loadFloat(bytes, at + 4 * axis);
      if (positionChanged(mesh.positions[point], positions[point])) {
        // The move, not the place, goes through the inverse: a coordinate the move leaves alone
        // in the node's space keeps its exact value.
        Position move{};
        for (std::size_t axis = 0; axis < 3; ++axis) {
          move[axis] = positions[point][axis] - mesh.positions[point][axis];
        }
        const Position p = linearPart(block.toLocal, move);
        for (std::size_t axis = 0; axis < 3; ++axis) {
          // The sum is taken in double and rounded once. Floats near 1000 lie about 0.00006 apart,
          // so a stored 1000 moved by 0.00001 rounds back to 1000 and the point does not count as
          // moved.
          const float value = static_cast<float>(static_cast<double>(stored[axis]) + p[axis]);
          if (sameFloat(value, stored[axis])) continue;
          stored[axis] = value;
          storeFloat(bytes, at + 4 * axis, value);
          moved[point] = true;
        }
      }
      if (moved[point]) {
        bufferChanged[block.positions.buffer] = 1;
        blockChanged[b] = 1;
      }
      // Filled for unmoved points too: the normals and bounds below need the whole block, not just
      // its moved points.
      for (std::size_t axis = 0; axis < 3; ++axis) local[point][axis] = stored[axis];
    }
  }

  // Vertex normals: each corner names its point's normal; the triangles lie in their node's
  // space, where the file keeps the normals.
  if (settings.normals == ObjWriteSettings::Normals::Recompute) {
    const RecomputedNormals normals =
        recomputeNormals(local, mesh.faceStarts, mesh.faceVertices, mesh.faceVertices, n, moved);
    std::vector<uint32_t> normalOf(n, kNoNormal);
    for (std::size_t c = 0; c < mesh.faceVertices.size(); ++c) {
      // A corner without a new normal must not wipe out one that another corner has already given
      // to the same point.
      if (normals.cornerValues[c] != kNoNormal)
        normalOf[mesh.faceVertices[c]] = normals.cornerValues[c];
    }
    for (const GltfBlock& block : mesh.blocks) {
      if (!block.normals) continue;
      std::string& bytes = buffers[block.normals->buffer];
      for (std::size_t k = 0; k < block.count; ++k) {
        const uint32_t value = normalOf[block.firstPoint + k];
        // No new normal for this point: the file's own stays.
        if (value == kNoNormal) continue;
        const std::size_t at = block.normals->offset + k * block.normals->stride;
        for (std::size_t axis = 0; axis < 3; ++axis) {
          const float f = static_cast<float>(normals.values[value][axis]);
          if (sameFloat(f, loadFloat(bytes, at + 4 * axis))) continue;
          storeFloat(bytes, at + 4 * axis, f);
          bufferChanged[block.normals->buffer] = 1;
        }
      }
    }
  }

  // The bounds of each changed POSITION accessor.
  std::vector<Edit> edits;
  for (std::size_t b = 0; b < mesh.blocks.size(); ++b) {
    if (!blockChanged[b]) continue;
    const GltfBlock& block = mesh.blocks[b];
    std::array<float, 3> low{}, high{};
    // Runs over the whole block, because moving the outermost point inwards shrinks the bounds to
    // a point that may not have moved.
    for (std::size_t k = 0; k < block.count; ++k) {
      for (std::size_t axis = 0; axis < 3; ++axis) {
        const float v = static_cast<float>(local[block.firstPoint + k][axis]);
        // The first point seeds both bounds; starting from the zeros would give a minimum of 0 to
        // a block lying wholly between 2 and 5.
        low[axis] = k == 0 ? v : std::min(low[axis], v);
        high[axis] = k == 0 ? v : std::max(high[axis], v);
      }
    }
    // An empty range means there is no array in the JSON to replace.
    if (block.minEnd > block.minBegin &&
        !arrayHolds(mesh.json, block.minBegin, block.minEnd, low)) {
      edits.push_back({block.minBegin, block.minEnd, floatArray(low)});
    }
    if (block.maxEnd > block.maxBegin &&
        !arrayHolds(mesh.json, block.maxBegin, block.maxEnd, high)) {
      edits.push_back({block.maxBegin, block.maxEnd, floatArray(high)});
    }
  }

  // The changed buffers' homes.
  GltfOutput output;
  std::size_t externals = 0;
  for (std::size_t b = 0; b < buffers.size(); ++b) {
    // Counted ahead of the loop below, since the first name already depends on whether more
    // follow: one changed buffer gives "out.bin", two give "out_1.bin" and "out_2.bin".
    externals += bufferChanged[b] && mesh.buffers[b].source == GltfBuffer::Source::External;
  }
  std::size_t external = 0;
  // An unchanged external buffer stays where it is; an OUT in another folder names it from
  // there, so that the file it writes still finds it.
  const std::filesystem::path outFolder = std::filesystem::path(outPath).parent_path();
  const std::filesystem::path inFolder = std::filesystem::path(mesh.path).parent_path();
  std::error_code ignored;
  // An empty parent path means the current folder, hence the ".". Canonical forms make two
  // spellings of one folder compare equal.
  const bool otherFolder =
      outPath != kStdoutPath && !inPlace &&
      std::filesystem::weakly_canonical(outFolder.empty() ? "." : outFolder, ignored) !=
          std::filesystem::weakly_canonical(inFolder.empty() ? "." : inFolder, ignored);
  for (std::size_t b = 0; b < buffers.size(); ++b) {
    const GltfBuffer& buffer = mesh.buffers[b];
    if (!bufferChanged[b] && otherFolder && buffer.source == GltfBuffer::Source::External) {
      const std::filesystem::path relative =
          std::filesystem::relative(buffer.filePath, outFolder.empty() ? "." : outFolder, ignored);
      // Empty when no relative path could be formed; the uri then keeps its text.
      if (!relative.empty()) {
        edits.push_back({buffer.uriBegin, buffer.uriEnd, jsonString(uriOf(relative.string()))});
      }
    }
    if (!bufferChanged[b]) continue;
    // A buffer inside the GLB matches neither branch: it has no uri to edit, and its bytes are put
    // back at the end.
    if (buffer.source == GltfBuffer::Source::DataUri) {
      edits.push_back(
          {buffer.uriBegin, buffer.uriEnd, jsonString(buffer.dataPrefix + base64(buffers[b]))});
    } else if (buffer.source == GltfBuffer::Source::External) {
      if (outPath == kStdoutPath) {
        outError = "-o -: the external buffer " + buffer.filePath +
                   " changed and cannot go to the standard output with the JSON";
        return std::nullopt;
      }
      ++external;
      std::string path = buffer.filePath;
      // In place, the buffer goes back to its own path and its uri stays valid, so no edit is
      // needed.
      if (!inPlace) {
        const std::filesystem::path out(outPath);
        const std::string name =
            out.stem().string() + (externals > 1 ? "_" + std::to_string(external) : "") + ".bin";
        path = (out.parent_path() / name).string();
        // Checks every external input, unchanged ones included, since the written file may still
        // refer to them. The plain path comparison also catches a match when sameFile cannot tell.
        for (const GltfBuffer& input : mesh.buffers) {
          if (input.source == GltfBuffer::Source::External &&
              (sameFile(path, input.filePath) || path == input.filePath)) {
            outError = path + ": the changed buffer would be written over an input buffer";
            return std::nullopt;
          }
        }
        if (sameFile(path, mesh.path)) {
          outError = path + ": the changed buffer would be written over the --fg file";
          return std::nullopt;
        }
        edits.push_back({buffer.uriBegin, buffer.uriEnd, jsonString(uriOf(name))});
      }
      output.buffers.emplace_back(path, buffers[b]);
    }
  }

  // The bounds were gathered before the uris, whatever their order in the text, while the splice
  // below only moves forward.
  std::sort(edits.begin(), edits.end(),
            [](const Edit& a, const Edit& b) { return a.begin < b.begin; });
  std::string json;
  std::size_t copied = 0;
  for (const Edit& edit : edits) {
    json.append(mesh.json, copied, edit.begin - copied);
    json += edit.text;
    copied = edit.end;
  }
  // Copies the tail after the last edit, or the whole text when there are none.
  json.append(mesh.json, copied, std::string::npos);

  if (!mesh.glb) {
    output.bytes = std::move(json);
    return output;
  }
  std::string bytes = mesh.fileBytes;
  const bool binChanged =
      !buffers.empty() && mesh.buffers[0].source == GltfBuffer::Source::Glb && bufferChanged[0];
  // Patching never changes a buffer's length, so the chunk sizes and `jsonEnd` stay right for the
  // steps below.
  if (binChanged) bytes.replace(mesh.binBegin, buffers[0].size(), buffers[0]);
  if (!edits.empty()) {
    // The JSON chunk, padded with blanks to four bytes as GLB asks, and the lengths.
    while (json.size() % 4 != 0) json += ' ';
    // Rebuilds the container: the 12-byte file header, 8 bytes of chunk header, the new JSON, then
    // everything after the old JSON chunk, including binary data patched above.
    std::string out = bytes.substr(0, 12);
    out += std::string(8, '\0');
    // The chunk length counts the padding: 101 bytes of JSON are stored as 104. The chunk type
    // after it is copied from the input.
    storeU32(out, 12, static_cast<uint32_t>(json.size()));
    out.replace(16, 4, bytes, 16, 4);
    out += json;
    out.append(bytes, mesh.jsonEnd, std::string::npos);
    // The total length at offset 8 covers the headers too, so it can only be set once everything
    // is appended.
    storeU32(out, 8, static_cast<uint32_t>(out.size()));
    bytes = std::move(out);
  }
  output.bytes = std::move(bytes);
  return output;
}

}  // namespace veskel::cli
