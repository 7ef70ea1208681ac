/*
 * Writes a mesh back as the bytes it was read from, replacing only the corners of moved points and
 * the normals computed afresh. stlBytes first settles which points moved, then gets the new
 * normals if the settings ask for them, then patches: a binary file in place at fixed offsets, an
 * ASCII one by copying the text between the replaced spans. Names, spacing and attribute bytes
 * thus come out as read.
 */
#include "stl_writer.h"

#include <bit>
#include <cassert>
#include <cstring>
#include <vector>

#include "number_text.h"
#include "recomputed_normals.h"

namespace veskel::cli {

namespace {

void storeFloat(char* at, double value) {
  const uint32_t bits = std::bit_cast<uint32_t>(static_cast<float>(value));
  for (std::size_t k = 0; k < 4; ++k) at[k] = static_cast<char>(bits >> (8 * k));
}

}  // namespace

std::string stlBytes(const StlMesh& mesh,
                     std::span<const Position> positions,
                     const ObjWriteSettings& settings) {
  assert(positions.size() == mesh.positions.size() && "one position per point");
  const std::size_t n = positions.size();
  std::vector<Position> now(positions.begin(), positions.end());
  std::vector<bool> moved(n, false);
  for (std::size_t k = 0; k < n; ++k) {
    if (mesh.binary) {
      // Rounded before the comparison, since the file can hold only floats: a point moved from 1
      // to 1.00000001 rounds back to 1 and counts as unmoved.
      for (double& coordinate : now[k]) coordinate = static_cast<float>(coordinate);
    }
    moved[k] = positionChanged(mesh.positions[k], now[k]);
  }
  // Each facet names its own normal at all its corners.
  const std::size_t facets = mesh.faceCount();
  std::vector<uint32_t> facetOfCorner(mesh.faceVertices.size());
  for (std::size_t f = 0; f < facets; ++f) {
    for (std::size_t c = mesh.faceStarts[f]; c < mesh.faceStarts[f + 1]; ++c) {
      facetOfCorner[c] = static_cast<uint32_t>(f);
    }
  }
  RecomputedNormals normals;
  if (settings.normals == ObjWriteSettings::Normals::Recompute) {
    normals =
        recomputeNormals(now, mesh.faceStarts, mesh.faceVertices, facetOfCorner, facets, moved);
  } else {
    // With no normal at any corner, freshNormal returns null for every facet and the old normals
    // stay.
    normals.cornerValues.assign(mesh.faceVertices.size(), kNoNormal);
  }
  // A facet's fresh normal is that of its corners, which all name it.
  const auto freshNormal = [&](std::size_t f) -> const Position* {
    const uint32_t value = normals.cornerValues[mesh.faceStarts[f]];
    return value == kNoNormal ? nullptr : &normals.values[value];
  };

  if (mesh.binary) {
    std::string out = mesh.bytes;
    for (std::size_t f = 0; f < facets; ++f) {
      char* facet = out.data() + kStlHeaderBytes + f * kStlFacetBytes;
      if (const Position* normal = freshNormal(f)) {
        for (std::size_t axis = 0; axis < 3; ++axis) storeFloat(facet + 4 * axis, (*normal)[axis]);
      }
      for (std::size_t corner = 0; corner < 3; ++corner) {
        const uint32_t point = mesh.faceVertices[3 * f + corner];
        // Points are shared between facets, so a moved one is written again in each facet that
        // uses it.
        if (!moved[point]) continue;
        for (std::size_t axis = 0; axis < 3; ++axis) {
          storeFloat(facet + 12 + 12 * corner + 4 * axis, now[point][axis]);
        }
      }
    }
    return out;
  }

  // ASCII: every facet's normal comes before its corners in the file.
  std::string out;
  out.reserve(mesh.bytes.size() + mesh.bytes.size() / 8);
  std::size_t copied = 0;
  // `old`: a corner's position as read, whose unchanged coordinates keep their exact value
  // whatever the digits; null for a normal.
  const auto rewrite = [&](const CoordinateSpan& span, const Position& value, const Position* old) {
    // Copies the untouched text since the last replacement. Spans must come in file order, or the
    // length would wrap. With copied at 40 and a span of 52 to 60, bytes 40 to 51 pass through and
    // copied becomes 60.
    out.append(mesh.bytes, copied, span.begin - copied);
    char buffer[3 * 32 + 2];
    char* at = buffer;
    for (std::size_t axis = 0; axis < 3; ++axis) {
      if (axis > 0) *at++ = ' ';
      const bool kept =
          old && std::bit_cast<uint64_t>((*old)[axis]) == std::bit_cast<uint64_t>(value[axis]);
      // When a corner moved only along z, its x and y are kept and the rounding to settings.digits
      // touches z alone.
      at = writeDigits(at, value[axis], kept ? 0 : settings.digits);
    }
    out.append(buffer, static_cast<std::size_t>(at - buffer));
    copied = span.end;
  };
  for (std::size_t f = 0; f < facets; ++f) {
    if (const Position* normal = freshNormal(f)) rewrite(mesh.normalSpans[f], *normal, nullptr);
    for (std::size_t c = mesh.faceStarts[f]; c < mesh.faceStarts[f + 1]; ++c) {
      const uint32_t point = mesh.faceVertices[c];
      if (moved[point]) rewrite(mesh.cornerSpans[c], now[point], &mesh.positions[point]);
    }
  }
  // Adds the rest after the last replacement; if there was none, copied is still 0 and the whole
  // file passes unchanged.
  out.append(mesh.bytes, copied, std::string::npos);
  return out;
}

}  // namespace veskel::cli
