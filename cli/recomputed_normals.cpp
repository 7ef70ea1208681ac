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

// The pair (normal, point) of every corner that names a normal, numbered: the corners of one
// normal are gathered (a counting sort by normal), and within them each point gets a number the
// first time it appears.
std::vector<uint32_t> cornerPairs(std::span<const uint32_t> faceVertices,
                                  std::span<const uint32_t> cornerNormals,
                                  std::size_t normalCount,
                                  std::size_t pointCount,
                                  std::size_t& outPairCount) {
  std::vector<std::size_t> starts(normalCount + 1, 0);
  for (const uint32_t n : cornerNormals) {
    if (n != kNoNormal) ++starts[n + 1];
  }
  for (std::size_t n = 0; n < normalCount; ++n) starts[n + 1] += starts[n];
  std::vector<uint32_t> byNormal(starts[normalCount]);
  std::vector<std::size_t> fill(starts.begin(), starts.end() - 1);
  for (std::size_t c = 0; c < cornerNormals.size(); ++c) {
    if (cornerNormals[c] != kNoNormal)
      byNormal[fill[cornerNormals[c]]++] = static_cast<uint32_t>(c);
  }
  std::vector<uint32_t> pairs(cornerNormals.size(), kNoNormal);
  // The pair each point has within the normal being numbered, valid where `owner` is it.
  std::vector<uint32_t> pairOfPoint(pointCount);
  std::vector<uint32_t> owner(pointCount, kNoNormal);
  uint32_t count = 0;
  for (std::size_t n = 0; n < normalCount; ++n) {
    for (std::size_t k = starts[n]; k < starts[n + 1]; ++k) {
      const uint32_t c = byNormal[k];
      const uint32_t point = faceVertices[c];
      if (owner[point] != n) {
        owner[point] = static_cast<uint32_t>(n);
        pairOfPoint[point] = count++;
      }
      pairs[c] = pairOfPoint[point];
    }
  }
  outPairCount = count;
  return pairs;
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
  result.cornerValues.assign(cornerNormals.size(), kNoNormal);
  if (cornerNormals.empty() || normalCount == 0) return result;
  const std::size_t faces = faceStarts.empty() ? 0 : faceStarts.size() - 1;
  std::size_t pairCount = 0;
  const std::vector<uint32_t> pairs =
      cornerPairs(faceVertices, cornerNormals, normalCount, positions.size(), pairCount);

  // The pairs to recompute: those with a face that has a moved point.
  std::vector<char> fresh(pairCount, 0);
  for (std::size_t f = 0; f < faces; ++f) {
    bool faceMoved = false;
    for (std::size_t c = faceStarts[f]; c < faceStarts[f + 1] && !faceMoved; ++c) {
      faceMoved = moved[faceVertices[c]];
    }
    if (!faceMoved) continue;
    for (std::size_t c = faceStarts[f]; c < faceStarts[f + 1]; ++c) {
      if (pairs[c] != kNoNormal) fresh[pairs[c]] = 1;
    }
  }

  // Every face with a corner in one of them adds its area normal to that pair, once however
  // many of its corners are in it: `lastFace` holds the face that last added to each pair.
  std::vector<Position> sums(pairCount, Position{0.0, 0.0, 0.0});
  std::vector<std::size_t> lastFace(pairCount, SIZE_MAX);
  for (std::size_t f = 0; f < faces; ++f) {
    bool namesOne = false;
    for (std::size_t c = faceStarts[f]; c < faceStarts[f + 1] && !namesOne; ++c) {
      namesOne = pairs[c] != kNoNormal && fresh[pairs[c]];
    }
    if (!namesOne) continue;
    const Position n = areaNormal(
        positions, faceVertices.subspan(faceStarts[f], faceStarts[f + 1] - faceStarts[f]));
    for (std::size_t c = faceStarts[f]; c < faceStarts[f + 1]; ++c) {
      const uint32_t pair = pairs[c];
      if (pair == kNoNormal || !fresh[pair] || lastFace[pair] == f) continue;
      lastFace[pair] = f;
      for (std::size_t axis = 0; axis < 3; ++axis) sums[pair][axis] += n[axis];
    }
  }

  // The pairs with a direction become values, in the order of their numbers.
  std::vector<uint32_t> valueOfPair(pairCount, kNoNormal);
  for (std::size_t pair = 0; pair < pairCount; ++pair) {
    if (!fresh[pair]) continue;
    const Position& sum = sums[pair];
    const double length = std::hypot(sum[0], sum[1], sum[2]);
    if (!(length > 0.0) || !std::isfinite(length)) continue;
    valueOfPair[pair] = static_cast<uint32_t>(result.values.size());
    result.values.push_back({sum[0] / length, sum[1] / length, sum[2] / length});
  }
  for (std::size_t c = 0; c < pairs.size(); ++c) {
    if (pairs[c] != kNoNormal) result.cornerValues[c] = valueOfPair[pairs[c]];
  }
  return result;
}

}  // namespace veskel::cli
