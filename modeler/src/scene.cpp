#include "modeler/scene.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "base/on_threads.h"

namespace modeler {

std::size_t IndexList::operator[](std::size_t i) const {
  const auto after = std::upper_bound(runs_.begin(), runs_.end(), i,
                                      [](std::size_t k, const Run& run) { return k < run.before; });
  const Run& run = *(after - 1);
  return run.first + (i - run.before);
}

void IndexList::append(std::size_t first, std::size_t count) {
  if (count == 0) return;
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
  if (!referred) showOwn();
}

Scene::Scene(const Scene& other)
    : layers_(other.layers_),
      positions_(other.positions_),
      selected_(other.selected_),
      polygonCount_(other.polygonCount_) {
  blocks_.reserve(other.blocks_.size());
  for (const auto& block : other.blocks_) blocks_.push_back(std::make_unique<PolygonBlock>(*block));
}

Scene& Scene::operator=(const Scene& other) {
  if (this != &other) *this = Scene(other);
  return *this;
}

std::size_t Scene::addLayer(Side side) {
  layers_.push_back(Layer{.side = side, .points = {}, .polygons = {}});
  return layers_.size() - 1;
}

PointHandle Scene::addPoint(std::size_t layer, Position position, bool selected) {
  if (layer >= layers_.size()) {
    throw std::out_of_range("scene: no layer " + std::to_string(layer));
  }
  const std::size_t index = positions_.size();
  positions_.push_back(position);
  try {
    selected_.push_back(selected ? 1 : 0);
    layers_[layer].points.push_back(index);
  } catch (...) {
    positions_.resize(index);
    if (selected_.size() > index) selected_.resize(index);
    throw;
  }
  return pointHandle(index);
}

namespace {

// body(begin, end) over blocks of [0, n) on all cores; the first exception is thrown again here.
template <typename Body>
void onAllCores(std::size_t n, const Body& body) {
  constexpr std::size_t kBlock = 65536;
  veskel::blocksOnThreads(n, kBlock, body);
}

}  // namespace

std::size_t Scene::addMesh(std::size_t layer,
                           std::span<const Position> positions,
                           const std::vector<bool>* selected,
                           std::span<const std::size_t> faceStarts,
                           std::span<const uint32_t> faceVertices,
                           Faces facesKept) {
  if (layer >= layers_.size()) {
    throw std::out_of_range("scene: no layer " + std::to_string(layer));
  }
  const std::size_t faces = faceStarts.empty() ? 0 : faceStarts.size() - 1;
  if (!faceStarts.empty() && (faceStarts.front() != 0 || faceStarts.back() > faceVertices.size() ||
                              !std::is_sorted(faceStarts.begin(), faceStarts.end()))) {
    throw std::invalid_argument("scene: face starts out of order");
  }
  const std::size_t corners = faces == 0 ? 0 : faceStarts.back();
  std::atomic<bool> known{true};
  onAllCores(corners, [&](std::size_t begin, std::size_t end) {
    for (std::size_t c = begin; c < end; ++c) {
      if (faceVertices[c] >= positions.size()) known = false;
    }
  });
  if (!known) throw std::invalid_argument("scene: polygon names an unknown point");

  const std::size_t firstPoint = positions_.size();
  const std::size_t firstPolygon = polygonCount_;
  // The mesh's faces as they are given: referred to, or copied on all cores.
  std::unique_ptr<PolygonBlock> block;
  if (faces != 0) {
    block = std::make_unique<PolygonBlock>();
    block->firstPolygon = firstPolygon;
    block->pointBase = firstPoint;
    if (facesKept == Faces::Referred) {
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
    blocks_.reserve(blocks_.size() + 1);
  }
  Layer& target = layers_[layer];
  try {
    positions_.resize(firstPoint + positions.size());
    selected_.resize(firstPoint + positions.size());
    target.points.append(firstPoint, positions.size());
    target.polygons.append(firstPolygon, faces);
  } catch (...) {
    positions_.resize(firstPoint);
    selected_.resize(std::min(selected_.size(), firstPoint));
    throw;
  }
  onAllCores(positions.size(), [&](std::size_t begin, std::size_t end) {
    std::copy(positions.begin() + begin, positions.begin() + end,
              positions_.begin() + firstPoint + begin);
    for (std::size_t k = begin; k < end; ++k) {
      selected_[firstPoint + k] = selected != nullptr && (*selected)[k] ? 1 : 0;
    }
  });
  if (block) blocks_.push_back(std::move(block));
  polygonCount_ += faces;
  return firstPoint;
}

void Scene::reserve(std::size_t points, std::size_t /*polygons*/) {
  positions_.reserve(positions_.size() + points);
  selected_.reserve(selected_.size() + points);
}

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
  for (PointHandle p : points) {
    if (pointIndex(p) >= positions_.size()) {
      throw std::invalid_argument("scene: polygon names an unknown point");
    }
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
    try {
      layers_[layer].polygons.push_back(index);
    } catch (...) {
      block.ownStarts.pop_back();
      throw;
    }
  } catch (...) {
    block.ownCorners.resize(corners);
    block.showOwn();
    throw;
  }
  block.showOwn();
  ++polygonCount_;
  return polygonHandle(index);
}

const PolygonBlock& Scene::blockOf(std::size_t index) const {
  const auto after = std::upper_bound(
      blocks_.begin(), blocks_.end(), index,
      [](std::size_t k, const std::unique_ptr<PolygonBlock>& b) { return k < b->firstPolygon; });
  return **(after - 1);
}

PointInfo Scene::pointAt(std::size_t index) const {
  PointInfo info{};
  info.handle = pointHandle(index);
  info.flags = selected_[index] != 0 ? kPointSelected : 0;
  info.position[0] = positions_[index][0];
  info.position[1] = positions_[index][1];
  info.position[2] = positions_[index][2];
  return info;
}

Polygon Scene::polygonAt(std::size_t index) const {
  const PolygonBlock& block = blockOf(index);
  const std::size_t local = index - block.firstPolygon;
  const std::size_t start = block.starts[local];
  return Polygon{.handle = polygonHandle(index),
                 .points = CornerList(&block, start, block.starts[local + 1] - start)};
}

std::optional<PointInfo> Scene::point(PointHandle handle) const {
  const std::size_t index = pointIndex(handle);
  if (index >= positions_.size()) return std::nullopt;
  return pointAt(index);
}

std::optional<Polygon> Scene::polygon(PolygonHandle handle) const {
  const std::size_t index = polygonIndex(handle);
  if (index >= polygonCount_) return std::nullopt;
  return polygonAt(index);
}

std::size_t Scene::knownPoint(PointHandle handle) const {
  const std::size_t index = pointIndex(handle);
  if (index >= positions_.size()) throw std::out_of_range("scene: unknown point handle");
  return index;
}

Position Scene::position(PointHandle handle) const { return positions_[knownPoint(handle)]; }

void Scene::setPosition(PointHandle handle, Position position) {
  positions_[knownPoint(handle)] = position;
}

bool Scene::selected(PointHandle handle) const { return selected_[knownPoint(handle)] != 0; }

void Scene::setSelected(PointHandle handle, bool selected) {
  selected_[knownPoint(handle)] = selected ? 1 : 0;
}

// Handles are numbers + 1 so that no scene element has the null handle.
PointHandle Scene::pointHandle(std::size_t index) {
  return reinterpret_cast<PointHandle>(static_cast<std::uintptr_t>(index) + 1);
}

std::size_t Scene::pointIndex(PointHandle handle) {
  const auto value = reinterpret_cast<std::uintptr_t>(handle);
  return value == 0 ? SIZE_MAX : static_cast<std::size_t>(value - 1);
}

PolygonHandle Scene::polygonHandle(std::size_t index) {
  return reinterpret_cast<PolygonHandle>(static_cast<std::uintptr_t>(index) + 1);
}

std::size_t Scene::polygonIndex(PolygonHandle handle) {
  const auto value = reinterpret_cast<std::uintptr_t>(handle);
  return value == 0 ? SIZE_MAX : static_cast<std::size_t>(value - 1);
}

bool newellNormal(const Scene& scene, const Polygon& polygon, double outNormal[3]) {
  const std::size_t n = polygon.points.size();
  double nx = 0.0;
  double ny = 0.0;
  double nz = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t a = polygon.points.pointNumber(i);
    const std::size_t b = polygon.points.pointNumber(i + 1 < n ? i + 1 : 0);
    if (a >= scene.pointCount() || b >= scene.pointCount()) return false;
    const Position& pi = scene.positionAt(a);
    const Position& pj = scene.positionAt(b);
    const double xi = pi[0], yi = pi[1], zi = pi[2];
    const double xj = pj[0], yj = pj[1], zj = pj[2];
    nx += (yi - yj) * (zi + zj);
    ny += (zi - zj) * (xi + xj);
    nz += (xi - xj) * (yi + yj);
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
