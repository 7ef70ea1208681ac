#include "bounding_box.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "base/on_threads.h"

namespace veskel::cli {

Position BoundingBox::center() const {
  Position middle{};
  for (std::size_t axis = 0; axis < 3; ++axis) middle[axis] = std::midpoint(low[axis], high[axis]);
  return middle;
}

double BoundingBox::diagonal() const {
  if (empty) return 0.0;
  return std::hypot(high[0] - low[0], high[1] - low[1], high[2] - low[2]);
}

namespace {

BoundingBox boxOf(std::span<const Position> positions) {
  BoundingBox box;
  for (const Position& p : positions) {
    if (box.empty) {
      box = {false, p, p};
      continue;
    }
    for (std::size_t axis = 0; axis < 3; ++axis) {
      box.low[axis] = std::min(box.low[axis], p[axis]);
      box.high[axis] = std::max(box.high[axis], p[axis]);
    }
  }
  return box;
}

}  // namespace

BoundingBox boundingBox(std::span<const std::span<const Position>> meshes) {
  // In blocks on a few threads (a million points take about 2 ms on one), the blocks' boxes
  // merged in order: std::min and std::max keep the earlier of two equal values (0 and -0), in
  // the blocks and in the merge alike, so the box is the one a single pass gives, bit for bit,
  // for finite positions (every reader refuses others; a NaN would drop out differently).
  constexpr std::size_t kBlock = std::size_t{1} << 18;
  BoundingBox box;
  for (const std::span<const Position> positions : meshes) {
    std::vector<BoundingBox> blocks((positions.size() + kBlock - 1) / kBlock);
    const auto inBlocks = [&](std::size_t begin, std::size_t end) {
      blocks[begin / kBlock] = boxOf(positions.subspan(begin, end - begin));
    };
    blocksOnThreads(positions.size(), kBlock, inBlocks);
    for (const BoundingBox& block : blocks) box = merged(box, block);
  }
  return box;
}

BoundingBox merged(const BoundingBox& a, const BoundingBox& b) {
  if (a.empty) return b;
  if (b.empty) return a;
  BoundingBox box = a;
  for (std::size_t axis = 0; axis < 3; ++axis) {
    box.low[axis] = std::min(a.low[axis], b.low[axis]);
    box.high[axis] = std::max(a.high[axis], b.high[axis]);
  }
  return box;
}

}  // namespace veskel::cli
