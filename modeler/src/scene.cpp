/*
 * Holds layers, points and polygons in blocks, so that a whole mesh is taken at once, copied or
 * referred to in the caller's memory, while elements added singly gather in growing blocks. Points
 * and polygons are numbered across the scene in order of arrival; a block knows the number of its
 * first element, and layers keep only runs of numbers. Handles carry these numbers shifted by one,
 * which leaves null free to mean none. Operations that add points or may move their storage renew
 * pointStamp_.
 */
#include "modeler/scene.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "base/on_threads.h"

namespace modeler {

namespace {

// body(begin, end) over blocks of [0, n) on all cores; the first exception is thrown again here.
template <typename Body>
void onAllCores(std::size_t n, const Body& body) {
  // Blocks may run at the same time, so a body must write only to elements of its own range or to
  // an atomic.
  constexpr std::size_t kBlock = 65536;
  veskel::blocksOnThreads(n, kBlock, body);
}

}  // namespace

// Finds the last run that starts at or before i. With runs of 4 from 0 and 3 from 10, whose
// `before` values are 0 and 4, i = 5 falls in the second and gives 10 + (5 - 4) = 11. The index
// must be below the list's size, as there is no run to step back to in an empty list.
std::size_t IndexList::operator[](std::size_t i) const {
  const auto after = std::upper_bound(runs_.begin(), runs_.end(), i,
                                      [](std::size_t k, const Run& run) { return k < run.before; });
  const Run& run = *(after - 1);
  return run.first + (i - run.before);
}

void IndexList::append(std::size_t first, std::size_t count) {
  // An empty run would share its `before` with the next one and serve no index.
  if (count == 0) return;
  // Numbers that carry straight on extend the last run: 0 to 3 followed by 4 to 5 stays one run of
  // 6, so points added singly to one layer cost no run each.
  if (!runs_.empty() && runs_.back().first + runs_.back().count == first) {
    runs_.back().count += count;
  } else {
    runs_.push_back(Run{.first = first, .count = count, .before = size_});
  }
  size_ += count;
}

PolygonBlock::PolygonBlock(const PolygonBlock& other)
    : firstPolygon(other.firstPolygon),
      pointBase(other.pointBase),
      oneByOne(other.oneByOne),
      referred(other.referred),
      starts(other.starts),
      corners(other.corners),
      ownStarts(other.ownStarts),
      ownCorners(other.ownCorners) {
  // The views copied above still point into the other block's vectors and must be turned to this
  // block's own. A referred block keeps looking at the caller's memory, which therefore has to
  // outlive the copy as well.
  if (!referred) showOwn();
}

Scene::Scene(const Scene& other)
    : layers_(other.layers_),
      pointBlocks_(other.pointBlocks_),
      pointCount_(other.pointCount_),
      pointsToReserve_(other.pointsToReserve_),
      pointStamp_(other.pointStamp_),
      polygonCount_(other.polygonCount_) {
  blocks_.reserve(other.blocks_.size());
  // Each block is copied in depth because the scene owns its polygon blocks alone.
  for (const auto& block : other.blocks_) blocks_.push_back(std::make_unique<PolygonBlock>(*block));
}

Scene& Scene::operator=(const Scene& other) {
  // The copy is completed before anything here is replaced, so a failed allocation leaves this
  // scene as it was.
  if (this != &other) *this = Scene(other);
  return *this;
}

std::size_t Scene::addLayer(Side side) {
  layers_.push_back(Layer{.side = side, .points = {}, .polygons = {}});
  return layers_.size() - 1;
}

// A block covers consecutive numbers, so a mesh in between forces a new one: after 2 single points
// and a mesh of 100, the next single point opens a block whose first is 102.
PointBlock& Scene::oneByOnePointBlock() {
  if (pointBlocks_.empty() || !pointBlocks_.back().oneByOne) {
    PointBlock block;
    block.first = pointCount_;
    block.oneByOne = true;
    block.own.reserve(pointsToReserve_);
    block.selected.reserve(pointsToReserve_);
    pointBlocks_.push_back(std::move(block));
    // The room asked for is given once, to the first block opened after the request.
    pointsToReserve_ = 0;
  }
  return pointBlocks_.back();
}

PointHandle Scene::addPoint(std::size_t layer, Position position, bool selected) {
  if (layer >= layers_.size()) {
    throw std::out_of_range("scene: no layer " + std::to_string(layer));
  }
  const std::size_t index = pointCount_;
  // Renewed before the push below, which may move the block's positions.
  pointStamp_.renew();
  PointBlock& block = oneByOnePointBlock();
  const std::size_t count = block.count();
  try {
    block.own.push_back(position);
    block.selected.push_back(selected ? 1 : 0);
    layers_[layer].points.push_back(index);
  } catch (...) {
    // Cuts both lists back to the old length, whichever of the pushes succeeded, so that they stay
    // equally long.
    block.own.resize(count);
    block.selected.resize(count);
    // The block was opened for this point, and without it would be left empty.
    if (count == 0) pointBlocks_.pop_back();
    throw;
  }
  ++pointCount_;
  return pointHandle(index);
}

void Scene::takeOwnPositions(PointBlock& block) {
  // The first point of the block to move: its positions become the scene's own, copied on all
  // cores. A module moves its points at the end of its run, once it has freed most of what it
  // held: that memory goes back to the system first, so that the copy does not add to the
  // process's peak.
  const std::span<const Position> from = block.referred;
  pointStamp_.renew();
  malloc_trim(0);
  block.own.resize(from.size());
  onAllCores(from.size(), [&](std::size_t begin, std::size_t end) {
    std::copy(from.begin() + begin, from.begin() + end, block.own.begin() + begin);
  });
  // Ends the use of the caller's memory, now that the copy is complete.
  block.referred = {};
}

// Adds a mesh whose face starts hold one entry more than it has faces: {0, 4, 7} means two faces,
// with corners 0 to 3 and 4 to 6. Input is checked and memory set aside before the blocks and
// counts change, so a failure leaves them as they were. Spans taken with Keep::Refer must stay
// valid while the scene uses them, and `selected`, unless null, needs an entry for each position.
std::size_t Scene::addMesh(std::size_t layer,
                           std::span<const Position> positions,
                           const std::vector<bool>* selected,
                           std::span<const std::size_t> faceStarts,
                           std::span<const uint32_t> faceVertices,
                           Keep facesKept,
                           Keep pointsKept) {
  if (layer >= layers_.size()) {
    throw std::out_of_range("scene: no layer " + std::to_string(layer));
  }
  const std::size_t faces = faceStarts.empty() ? 0 : faceStarts.size() - 1;
  // A first entry of 0, ascending order and a last entry within faceVertices together keep the
  // starts between in range. Vertices beyond the last start are left out.
  if (!faceStarts.empty() && (faceStarts.front() != 0 || faceStarts.back() > faceVertices.size() ||
                              !std::is_sorted(faceStarts.begin(), faceStarts.end()))) {
    throw std::invalid_argument("scene: face starts out of order");
  }
  const std::size_t corners = faces == 0 ? 0 : faceStarts.back();
  // Atomic because several threads may clear it; they only write false, so their order does not
  // matter.
  std::atomic<bool> known{true};
  onAllCores(corners, [&](std::size_t begin, std::size_t end) {
    for (std::size_t c = begin; c < end; ++c) {
      // Face vertices count from the mesh's own first point, hence the test against its positions
      // and not the scene's; pointBase holds the shift.
      if (faceVertices[c] >= positions.size()) known = false;
    }
  });
  if (!known) throw std::invalid_argument("scene: polygon names an unknown point");

  const std::size_t firstPoint = pointCount_;
  const std::size_t firstPolygon = polygonCount_;
  // The mesh's faces as they are given: referred to, or copied on all cores.
  std::unique_ptr<PolygonBlock> block;
  if (faces != 0) {
    block = std::make_unique<PolygonBlock>();
    block->firstPolygon = firstPolygon;
    block->pointBase = firstPoint;
    if (facesKept == Keep::Refer) {
      block->referred = true;
      block->starts = faceStarts;
      block->corners = faceVertices.first(corners);
    } else {
      block->ownStarts.resize(faces + 1);
      block->ownCorners.resize(corners);
      onAllCores(faces + 1, [&](std::size_t begin, std::size_t end) {
        std::copy(faceStarts.begin() + begin, faceStarts.begin() + end,
                  block->ownStarts.begin() + begin);
      });
      onAllCores(corners, [&](std::size_t begin, std::size_t end) {
        std::copy(faceVertices.begin() + begin, faceVertices.begin() + end,
                  block->ownCorners.begin() + begin);
      });
      block->showOwn();
    }
    // Makes room now so that the push_back at the end needs no allocation, which could fail after
    // the layer has changed. The point blocks get the same below.
    blocks_.reserve(blocks_.size() + 1);
  }
  PointBlock points;
  if (!positions.empty()) {
    points.first = firstPoint;
    points.selected.resize(positions.size());
    if (pointsKept == Keep::Refer) {
      points.referred = positions;
    } else {
      points.own.resize(positions.size());
    }
    pointBlocks_.reserve(pointBlocks_.size() + 1);
  }
  Layer& target = layers_[layer];
  // Needed for the way back: the points may be appended and the polygons then fail.
  const Layer before = target;
  try {
    target.points.append(firstPoint, positions.size());
    target.polygons.append(firstPolygon, faces);
  } catch (...) {
    target = before;
    throw;
  }
  onAllCores(positions.size(), [&](std::size_t begin, std::size_t end) {
    if (pointsKept == Keep::Copy) {
      std::copy(positions.begin() + begin, positions.begin() + end, points.own.begin() + begin);
    }
    for (std::size_t k = begin; k < end; ++k) {
      // A null `selected` leaves the points unselected.
      points.selected[k] = selected != nullptr && (*selected)[k] ? 1 : 0;
    }
  });
  // The layer already names the new numbers, so the blocks and counts follow here with nothing
  // left to allocate.
  pointStamp_.renew();
  if (!positions.empty()) pointBlocks_.push_back(std::move(points));
  if (block) blocks_.push_back(std::move(block));
  pointCount_ += positions.size();
  polygonCount_ += faces;
  // Vertex v of the mesh is the scene's point firstPoint + v.
  return firstPoint;
}

// Meshes get blocks of their own size: the room is for points added one by one.
void Scene::reserve(std::size_t points, std::size_t /*polygons*/) {
  // Reserving may move the positions of the open block, so the stamp changes although no point
  // does.
  pointStamp_.renew();
  if (!pointBlocks_.empty() && pointBlocks_.back().oneByOne) {
    PointBlock& block = pointBlocks_.back();
    block.own.reserve(block.count() + points);
    block.selected.reserve(block.count() + points);
  } else {
    // Kept for the next block of single points, as a mesh's block does not grow. A later request
    // replaces this one.
    pointsToReserve_ = points;
  }
}

// The layer is only checked: points of all layers share the same blocks, so the room is not tied
// to one.
void Scene::reserve(std::size_t layer, std::size_t points, std::size_t polygons) {
  if (layer >= layers_.size()) {
    throw std::out_of_range("scene: no layer " + std::to_string(layer));
  }
  reserve(points, polygons);
}

PolygonBlock& Scene::oneByOneBlock() {
  if (blocks_.empty() || !blocks_.back()->oneByOne) {
    auto block = std::make_unique<PolygonBlock>();
    block->firstPolygon = polygonCount_;
    block->oneByOne = true;
    // With a leading 0, polygon i runs from starts[i] to starts[i + 1], the first one included.
    block->ownStarts.push_back(0);
    block->showOwn();
    blocks_.push_back(std::move(block));
  }
  return *blocks_.back();
}

PolygonHandle Scene::addPolygon(std::size_t layer, std::span<const PointHandle> points) {
  if (layer >= layers_.size()) {
    throw std::out_of_range("scene: no layer " + std::to_string(layer));
  }
  // Checks all corners before the block is touched. A null handle becomes SIZE_MAX and is refused
  // here too.
  for (PointHandle p : points) {
    if (pointIndex(p) >= pointCount_) {
      throw std::invalid_argument("scene: polygon names an unknown point");
    }
    // Corners are stored in 32 bits, and a larger number would be cut to that of another point.
    if (pointIndex(p) > UINT32_MAX) {
      throw std::length_error("scene: a point numbered past 2^32 in a polygon added alone");
    }
  }
  PolygonBlock& block = oneByOneBlock();
  const std::size_t index = polygonCount_;
  const std::size_t corners = block.ownCorners.size();
  try {
    for (PointHandle p : points) block.ownCorners.push_back(static_cast<uint32_t>(pointIndex(p)));
    block.ownStarts.push_back(block.ownCorners.size());
    // Two levels because the steps are undone separately: the start is taken back only if it was
    // added, the corners in either case.
    try {
      layers_[layer].polygons.push_back(index);
    } catch (...) {
      block.ownStarts.pop_back();
      throw;
    }
  } catch (...) {
    block.ownCorners.resize(corners);
    // Needed on failure too, as the corners may have moved to new storage before the throw.
    block.showOwn();
    throw;
  }
  block.showOwn();
  ++polygonCount_;
  return polygonHandle(index);
}

// With blocks starting at polygons 0, 10 and 25, index 12 finds the one at 25 as the first beyond
// it and steps back to the one at 10. The index must be below polygonCount_.
const PolygonBlock& Scene::blockOf(std::size_t index) const {
  const auto after = std::upper_bound(
      blocks_.begin(), blocks_.end(), index,
      [](std::size_t k, const std::unique_ptr<PolygonBlock>& b) { return k < b->firstPolygon; });
  return **(after - 1);
}

PointInfo Scene::pointAt(std::size_t index) const {
  PointInfo info{};
  writePointInfo(index, info);
  return info;
}

Polygon Scene::polygonAt(std::size_t index) const {
  const PolygonBlock& block = blockOf(index);
  const std::size_t local = index - block.firstPolygon;
  const std::size_t start = block.starts[local];
  // The corner list refers to the block instead of copying, and the block keeps its address when
  // blocks_ grows.
  return Polygon{.handle = polygonHandle(index),
                 .points = CornerList(&block, start, block.starts[local + 1] - start)};
}

std::optional<PointInfo> Scene::point(PointHandle handle) const {
  const std::size_t index = pointIndex(handle);
  if (index >= pointCount_) return std::nullopt;
  return pointAt(index);
}

std::optional<Polygon> Scene::polygon(PolygonHandle handle) const {
  const std::size_t index = polygonIndex(handle);
  if (index >= polygonCount_) return std::nullopt;
  return polygonAt(index);
}

// Turns an unknown handle into an exception for callers that have no empty answer to give, where
// point and polygon return nullopt.
std::size_t Scene::knownPoint(PointHandle handle) const {
  const std::size_t index = pointIndex(handle);
  if (index >= pointCount_) throw std::out_of_range("scene: unknown point handle");
  return index;
}

Position Scene::position(PointHandle handle) const { return positionAt(knownPoint(handle)); }

void Scene::setPosition(PointHandle handle, Position position) {
  setPositionAt(knownPoint(handle), position);
}

bool Scene::selected(PointHandle handle) const { return selectedAt(knownPoint(handle)); }

// Leaves pointStamp_ alone, since no point is added and no position moves.
void Scene::setSelected(PointHandle handle, bool selected) {
  const std::size_t index = knownPoint(handle);
  PointBlock& block = pointBlockOf(index);
  block.selected[index - block.first] = selected ? 1 : 0;
}

std::size_t Scene::pointIndex(PointHandle handle) {
  const auto value = reinterpret_cast<std::uintptr_t>(handle);
  // Value 1 is point 0. Null gives SIZE_MAX, which fails the range checks of the callers, so they
  // need no test of their own for null.
  return value == 0 ? SIZE_MAX : static_cast<std::size_t>(value - 1);
}

std::size_t Scene::polygonIndex(PolygonHandle handle) {
  const auto value = reinterpret_cast<std::uintptr_t>(handle);
  return value == 0 ? SIZE_MAX : static_cast<std::size_t>(value - 1);
}

// Sums over the edges, so polygons that are not flat or convex work too. For the square (0,0,0),
// (1,0,0), (1,1,0), (0,1,0) only the third edge adds to nz, (1 - 0) * (1 + 1) = 2, which gives the
// normal (0, 0, 1). The order of the corners sets its sign, and outNormal is written only when the
// answer is true.
bool newellNormal(const Scene& scene, const Polygon& polygon, double outNormal[3]) {
  const std::size_t n = polygon.points.size();
  // A corner the scene does not hold leaves the polygon without a normal.
  for (std::size_t i = 0; i < n; ++i) {
    if (polygon.points.pointNumber(i) >= scene.pointCount()) return false;
  }
  // The host asks this of every guide polygon: the corners nearly always lie in one block,
  // which is looked up again only for a corner outside it.
  const PointBlock* block = nullptr;
  const auto positionOf = [&](std::size_t i) -> const Position& {
    const std::size_t k = polygon.points.pointNumber(i);
    // The subtraction is unsigned: a number below the block's first wraps to a huge value, so one
    // comparison covers both ends.
    if (block == nullptr || k - block->first >= block->count()) block = &scene.pointBlockOf(k);
    return block->position(k - block->first);
  };
  // The sums over the corners in order, each pair (i, i + 1) and the last with the first.
  double nx = 0.0;
  double ny = 0.0;
  double nz = 0.0;
  const auto sum = [&](const auto& corner) {
    for (std::size_t i = 0; i < n; ++i) {
      const Position& pi = corner(i);
      const Position& pj = corner(i + 1 < n ? i + 1 : 0);
      const double xi = pi[0], yi = pi[1], zi = pi[2];
      const double xj = pj[0], yj = pj[1], zj = pj[2];
      nx += (yi - yj) * (zi + zj);
      ny += (zi - zj) * (xi + xj);
      nz += (xi - xj) * (yi + yj);
    }
  };
  // A small polygon's corners are found once each, a large one's as the sums need them.
  constexpr std::size_t kFoundOnce = 16;
  if (n <= kFoundOnce) {
    // Pointers into the scene's blocks, which hold still during the call. Each corner is used by
    // two edges and would otherwise be looked up twice.
    const Position* found[kFoundOnce];
    for (std::size_t i = 0; i < n; ++i) found[i] = &positionOf(i);
    sum([&](std::size_t i) -> const Position& { return *found[i]; });
  } else {
    sum(positionOf);
  }
  const double length = std::sqrt(nx * nx + ny * ny + nz * nz);
  // Exact zero: a polygon with no area (or fewer than three distinct corners) has no normal.
  if (length == 0.0 || !std::isfinite(length)) return false;
  outNormal[0] = nx / length;
  outNormal[1] = ny / length;
  outNormal[2] = nz / length;
  return true;
}

}  // namespace modeler
