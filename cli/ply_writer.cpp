#include "ply_writer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <charconv>
#include <cstring>
#include <vector>

#include "number_text.h"
#include "ply_reader.h"
#include "recomputed_normals.h"

namespace veskel::cli {

namespace {

// The value a field of `type` holds for `value`: float rounds to the nearest float.
double stored(PlyType type, double value) {
  return type == PlyType::Float32 ? static_cast<double>(static_cast<float>(value)) : value;
}

bool sameBits(double a, double b) {
  return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

// The bytes of `value` as `type` (float or double) in the file's byte order, at `at`.
void storeBinary(char* at, PlyType type, double value, bool bigEndian) {
  unsigned char raw[8];
  std::size_t size = 8;
  if (type == PlyType::Float32) {
    const uint32_t bits = std::bit_cast<uint32_t>(static_cast<float>(value));
    size = 4;
    for (std::size_t k = 0; k < 4; ++k) raw[k] = static_cast<unsigned char>(bits >> (8 * k));
  } else {
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    for (std::size_t k = 0; k < 8; ++k) raw[k] = static_cast<unsigned char>(bits >> (8 * k));
  }
  if (bigEndian) std::reverse(raw, raw + size);
  std::memcpy(at, raw, size);
}

// The decimal text of `value` as `type`: the shortest that reads back to it as that type, or
// `digits` significant digits.
std::string text(PlyType type, double value, int digits) {
  char buffer[48];
  char* end = buffer;
  if (type == PlyType::Float32) {
    const float f = static_cast<float>(value);
    end = digits == 0
              ? std::to_chars(buffer, buffer + sizeof buffer, f).ptr
              : std::to_chars(buffer, buffer + sizeof buffer, f, std::chars_format::general, digits)
                    .ptr;
  } else {
    end = writeDigits(buffer, value, digits);
  }
  return std::string(buffer, end);
}

}  // namespace

std::string plyBytes(const PlyMesh& mesh,
                     std::span<const Position> positions,
                     const ObjWriteSettings& settings) {
  assert(positions.size() == mesh.positions.size() && "one position per vertex");
  const std::size_t n = positions.size();
  std::vector<Position> now(n);
  std::vector<bool> moved(n, false);
  for (std::size_t k = 0; k < n; ++k) {
    for (std::size_t axis = 0; axis < 3; ++axis) {
      now[k][axis] = stored(mesh.types[axis], positions[k][axis]);
      if (!sameBits(now[k][axis], mesh.positions[k][axis])) moved[k] = true;
    }
  }
  // The fresh normal of each point that gets one: a vertex normal is named by every corner of
  // its point, so the corners' normal indices are the points themselves.
  std::vector<uint32_t> normalOf;
  RecomputedNormals normals;
  if (mesh.hasNormals() && settings.normals == ObjWriteSettings::Normals::Recompute) {
    normals =
        recomputeNormals(now, mesh.faceStarts, mesh.faceVertices, mesh.faceVertices, n, moved);
    normalOf.assign(n, kNoNormal);
    for (std::size_t c = 0; c < mesh.faceVertices.size(); ++c) {
      if (normals.cornerValues[c] != kNoNormal) {
        normalOf[mesh.faceVertices[c]] = normals.cornerValues[c];
      }
    }
  }
  // The new value of field f of point k, or none when it keeps its bytes.
  const auto newValue = [&](std::size_t k, std::size_t f, double& outValue) {
    if (f < 3) {
      outValue = now[k][f];
      return moved[k] && !sameBits(now[k][f], mesh.positions[k][f]);
    }
    if (normalOf.empty() || normalOf[k] == kNoNormal) return false;
    outValue = normals.values[normalOf[k]][f - 3];
    return true;
  };

  if (mesh.encoding != PlyEncoding::Ascii) {
    const bool big = mesh.encoding == PlyEncoding::BinaryBigEndian;
    std::string out = mesh.bytes;
    for (std::size_t k = 0; k < n; ++k) {
      for (std::size_t f = 0; f < mesh.fields; ++f) {
        double value = 0.0;
        if (newValue(k, f, value)) {
          storeBinary(out.data() + mesh.fieldBegin[k * mesh.fields + f], mesh.types[f], value, big);
        }
      }
    }
    return out;
  }

  // ASCII: the file's bytes between the rewritten numbers, in file order (a record may list
  // its fields in any order, and the vertex records follow each other).
  std::string out;
  out.reserve(mesh.bytes.size() + mesh.bytes.size() / 8);
  std::size_t copied = 0;
  struct Edit {
    uint64_t begin;
    uint32_t length;
    std::size_t field;
    double value;
  };
  std::array<Edit, 6> edits{};
  for (std::size_t k = 0; k < n; ++k) {
    std::size_t count = 0;
    for (std::size_t f = 0; f < mesh.fields; ++f) {
      double value = 0.0;
      if (!newValue(k, f, value)) continue;
      const std::size_t at = k * mesh.fields + f;
      // A fresh normal equal to the one read keeps its text.
      if (f >= 3) {
        const ParsedNumber old = parsePlyReal(
            std::string_view(mesh.bytes).substr(mesh.fieldBegin[at], mesh.fieldLength[at]),
            mesh.types[f]);
        if (old.status == ParsedNumber::Status::Ok &&
            sameBits(old.value, stored(mesh.types[f], value))) {
          continue;
        }
      }
      edits[count++] = Edit{mesh.fieldBegin[at], mesh.fieldLength[at], f, value};
    }
    // At most six, by insertion.
    for (std::size_t e = 1; e < count; ++e) {
      for (std::size_t back = e; back > 0 && edits[back].begin < edits[back - 1].begin; --back) {
        std::swap(edits[back], edits[back - 1]);
      }
    }
    for (std::size_t e = 0; e < count; ++e) {
      const Edit& edit = edits[e];
      out.append(mesh.bytes, copied, edit.begin - copied);
      out += text(mesh.types[edit.field], edit.value, settings.digits);
      copied = edit.begin + edit.length;
    }
  }
  out.append(mesh.bytes, copied, std::string::npos);
  return out;
}

}  // namespace veskel::cli
