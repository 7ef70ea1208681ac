#include "obj_normal_lines.h"

#include <bit>
#include <unordered_map>

namespace veskel::cli {

namespace {

bool sameBits(const Position& a, const Position& b) {
  for (std::size_t axis = 0; axis < 3; ++axis) {
    if (std::bit_cast<uint64_t>(a[axis]) != std::bit_cast<uint64_t>(b[axis])) return false;
  }
  return true;
}

// A line and the bits of a value.
struct ValueKey {
  uint32_t line;
  uint64_t x, y, z;
  friend bool operator==(const ValueKey&, const ValueKey&) = default;
};

struct ValueKeyHash {
  std::size_t operator()(const ValueKey& key) const {
    uint64_t h = key.line;
    for (const uint64_t bits : {key.x, key.y, key.z}) h = (h ^ bits) * 0x100000001b3ULL + (h >> 29);
    return static_cast<std::size_t>(h);
  }
};

}  // namespace

ObjNormalLines objNormalLines(const ObjMesh& mesh, RecomputedNormals normals) {
  const std::size_t lines = mesh.normalSpans.size();
  const std::size_t corners = mesh.cornerNormals.size();
  ObjNormalLines layout;
  layout.values = std::move(normals.values);
  layout.lineValue.assign(lines, kNoNormal);
  std::vector<uint32_t>& value = normals.cornerValues;
  // A line with no room for numbers keeps its corners on it.
  for (std::size_t c = 0; c < corners; ++c) {
    const uint32_t line = mesh.cornerNormals[c];
    if (line != kNoNormal && mesh.normalSpans[line].begin == mesh.normalSpans[line].end) {
      value[c] = kNoNormal;
    }
  }

  // A line stays in place with one value when all its corners have that value.
  std::vector<char> keepsOld(lines, 0), several(lines, 0);
  std::vector<uint32_t> first(lines, kNoNormal);
  for (std::size_t c = 0; c < corners; ++c) {
    const uint32_t line = mesh.cornerNormals[c];
    if (line == kNoNormal) continue;
    if (value[c] == kNoNormal) {
      keepsOld[line] = 1;
    } else if (first[line] == kNoNormal) {
      first[line] = value[c];
    } else if (!sameBits(layout.values[first[line]], layout.values[value[c]])) {
      several[line] = 1;
    }
  }
  for (std::size_t line = 0; line < lines; ++line) {
    const bool hasValue = first[line] != kNoNormal;
    if (hasValue && (keepsOld[line] || several[line])) layout.added = true;
    if (hasValue && !keepsOld[line]) layout.lineValue[line] = first[line];
  }
  if (!layout.added) return layout;

  // The distinct values of each line that it does not hold itself, in the order of their
  // corners, told apart by their bits.
  std::vector<std::vector<uint32_t>> extra(lines);
  std::vector<uint32_t> slot(corners, kNoNormal);  // per corner: its place in its line's list
  std::unordered_map<ValueKey, uint32_t, ValueKeyHash> places;
  for (std::size_t c = 0; c < corners; ++c) {
    const uint32_t line = mesh.cornerNormals[c];
    if (line == kNoNormal || value[c] == kNoNormal) continue;
    if (layout.lineValue[line] != kNoNormal &&
        sameBits(layout.values[layout.lineValue[line]], layout.values[value[c]])) {
      continue;
    }
    const Position& v = layout.values[value[c]];
    const ValueKey key{line, std::bit_cast<uint64_t>(v[0]), std::bit_cast<uint64_t>(v[1]),
                       std::bit_cast<uint64_t>(v[2])};
    const auto [place, fresh] = places.try_emplace(key, static_cast<uint32_t>(extra[line].size()));
    if (fresh) extra[line].push_back(value[c]);
    slot[c] = place->second;
  }
  layout.addedStarts.assign(lines + 1, 0);
  for (std::size_t line = 0; line < lines; ++line) {
    layout.addedStarts[line + 1] = layout.addedStarts[line] + extra[line].size();
    layout.addedValues.insert(layout.addedValues.end(), extra[line].begin(), extra[line].end());
  }
  // Old line k is new line k + (lines added above it); its added lines follow it.
  layout.cornerLine.assign(corners, 0);
  for (std::size_t c = 0; c < corners; ++c) {
    const uint32_t line = mesh.cornerNormals[c];
    if (line == kNoNormal) continue;
    const std::size_t moved = line + layout.addedStarts[line];
    layout.cornerLine[c] = slot[c] == kNoNormal ? moved : moved + 1 + slot[c];
  }
  return layout;
}

}  // namespace veskel::cli
