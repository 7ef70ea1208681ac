#include "recomputed_normals.h"

#include <cassert>
#include <cmath>

namespace veskel::cli {

namespace {

// Twice the area of the polygon times its unit normal: the sum of the cross products of the
// fan from its first corner, which keeps the digits of a small face far from the origin.
Position areaNormal(std::span<const Position> positions, std::span<const uint32_t> corners) {
  Position sum{0.0, 0.0, 0.0};
  const Position& p0 = positions[corners[0]];
  for (std::size_t k = 1; k + 1 < corners.size(); ++k) {
    const Position& p1 = positions[corners[k]];
    const Position& p2 = positions[corners[k + 1]];
    const double a[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
    const double b[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
    sum[0] += a[1] * b[2] - a[2] * b[1];
    sum[1] += a[2] * b[0] - a[0] * b[2];
    sum[2] += a[0] * b[1] - a[1] * b[0];
  }
  return sum;
}

}  // namespace

RecomputedNormals recomputeNormals(std::span<const Position> positions,
                                   std::span<const std::size_t> faceStarts,
                                   std::span<const uint32_t> faceVertices,
                                   std::span<const uint32_t> cornerNormals,
                                   std::size_t normalCount,
                                   const std::vector<bool>& moved) {
  assert(moved.size() == positions.size() && "one flag per point");
  assert((cornerNormals.empty() || cornerNormals.size() == faceVertices.size()) &&
         "one normal index per corner");
  RecomputedNormals result;
  result.recomputed.assign(normalCount, 0);
  if (cornerNormals.empty() || normalCount == 0) return result;
  const std::size_t faces = faceStarts.empty() ? 0 : faceStarts.size() - 1;

  // The normals to recompute: those a face with a moved point names.
  for (std::size_t f = 0; f < faces; ++f) {
    bool faceMoved = false;
    for (std::size_t c = faceStarts[f]; c < faceStarts[f + 1] && !faceMoved; ++c) {
      faceMoved = moved[faceVertices[c]];
    }
    if (!faceMoved) continue;
    for (std::size_t c = faceStarts[f]; c < faceStarts[f + 1]; ++c) {
      if (cornerNormals[c] != kNoNormal) result.recomputed[cornerNormals[c]] = 1;
    }
  }

  // Every face that names one of them adds its area normal to it, once however many of its
  // corners name it: `lastFace` holds the face that last added to each normal.
  result.values.assign(normalCount, Position{0.0, 0.0, 0.0});
  std::vector<std::size_t> lastFace(normalCount, SIZE_MAX);
  for (std::size_t f = 0; f < faces; ++f) {
    bool namesOne = false;
    for (std::size_t c = faceStarts[f]; c < faceStarts[f + 1] && !namesOne; ++c) {
      namesOne = cornerNormals[c] != kNoNormal && result.recomputed[cornerNormals[c]];
    }
    if (!namesOne) continue;
    const std::span<const uint32_t> corners =
        faceVertices.subspan(faceStarts[f], faceStarts[f + 1] - faceStarts[f]);
    const Position n = areaNormal(positions, corners);
    for (std::size_t c = faceStarts[f]; c < faceStarts[f + 1]; ++c) {
      const uint32_t normal = cornerNormals[c];
      if (normal == kNoNormal || !result.recomputed[normal] || lastFace[normal] == f) continue;
      lastFace[normal] = f;
      for (std::size_t axis = 0; axis < 3; ++axis) result.values[normal][axis] += n[axis];
    }
  }

  for (std::size_t k = 0; k < normalCount; ++k) {
    if (!result.recomputed[k]) continue;
    Position& value = result.values[k];
    const double length = std::hypot(value[0], value[1], value[2]);
    if (!(length > 0.0) || !std::isfinite(length)) {
      result.recomputed[k] = 0;
      continue;
    }
    for (double& coordinate : value) coordinate /= length;
  }
  return result;
}

}  // namespace veskel::cli
