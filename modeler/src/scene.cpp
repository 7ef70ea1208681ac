#include "modeler/scene.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "base/on_threads.h"

namespace modeler {

Scene::Scene(const Scene& other) : layers_(other.layers_), points_(other.points_) {
  polygons_.reserve(other.polygons_.size());
  for (const Polygon& polygon : other.polygons_) {
    polygons_.push_back(Polygon{.handle = polygon.handle, .points = keepCorners(polygon.points)});
  }
}

Scene& Scene::operator=(const Scene& other) {
  if (this != &other) *this = Scene(other);
  return *this;
}

std::span<const PointHandle> Scene::keepCorners(std::span<const PointHandle> points) {
  if (points.empty()) return {};
  constexpr std::size_t kBlock = std::size_t{1} << 16;
  PointHandle* corners = corners_.allocate(
      points.size(), [](std::size_t) { return kBlock; },
      [](std::size_t places) { return std::make_unique<PointHandle[]>(places); });
  std::copy(points.begin(), points.end(), corners);
  return {corners, points.size()};
}

std::size_t Scene::addLayer(Side side) {
  layers_.push_back(Layer{.side = side, .points = {}, .polygons = {}});
  return layers_.size() - 1;
}

PointHandle Scene::addPoint(std::size_t layer, Position position, bool selected) {
  if (layer >= layers_.size()) {
    throw std::out_of_range("scene: no layer " + std::to_string(layer));
  }
  const std::size_t index = points_.size();
  PointInfo info{};
  info.handle = pointHandle(index);
  info.flags = selected ? kPointSelected : 0;
  info.position[0] = position[0];
  info.position[1] = position[1];
  info.position[2] = position[2];
  points_.push_back(info);
  layers_[layer].points.push_back(index);
  return info.handle;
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
                           std::span<const uint32_t> faceVertices) {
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

  const std::size_t firstPoint = points_.size();
  const std::size_t firstPolygon = polygons_.size();
  Layer& target = layers_[layer];
  const std::size_t layerPoints = target.points.size();
  const std::size_t layerPolygons = target.polygons.size();
  std::unique_ptr<PointHandle[]> block(corners == 0 ? nullptr : new PointHandle[corners]);
  points_.resize(firstPoint + positions.size());
  polygons_.resize(firstPolygon + faces);
  target.points.resize(layerPoints + positions.size());
  target.polygons.resize(layerPolygons + faces);
  onAllCores(positions.size(), [&](std::size_t begin, std::size_t end) {
    for (std::size_t k = begin; k < end; ++k) {
      PointInfo& info = points_[firstPoint + k];
      info = PointInfo{};
      info.handle = pointHandle(firstPoint + k);
      info.flags = selected != nullptr && (*selected)[k] ? kPointSelected : 0;
      info.position[0] = positions[k][0];
      info.position[1] = positions[k][1];
      info.position[2] = positions[k][2];
      target.points[layerPoints + k] = firstPoint + k;
    }
  });
  onAllCores(faces, [&](std::size_t begin, std::size_t end) {
    for (std::size_t f = begin; f < end; ++f) {
      for (std::size_t c = faceStarts[f]; c < faceStarts[f + 1]; ++c) {
        block[c] = pointHandle(firstPoint + faceVertices[c]);
      }
      const std::size_t count = faceStarts[f + 1] - faceStarts[f];
      polygons_[firstPolygon + f] = Polygon{
          .handle = polygonHandle(firstPolygon + f),
          .points = count == 0 ? std::span<const PointHandle>()
                               : std::span<const PointHandle>(&block[faceStarts[f]], count)};
      target.polygons[layerPolygons + f] = firstPolygon + f;
    }
  });
  if (block) {
    // Full: the next corner list starts a block of its own.
    corners_.adopt(std::move(block), corners);
  }
  return firstPoint;
}

void Scene::reserve(std::size_t points, std::size_t polygons) {
  points_.reserve(points_.size() + points);
  polygons_.reserve(polygons_.size() + polygons);
}

void Scene::reserve(std::size_t layer, std::size_t points, std::size_t polygons) {
  if (layer >= layers_.size()) {
    throw std::out_of_range("scene: no layer " + std::to_string(layer));
  }
  points_.reserve(points_.size() + points);
  polygons_.reserve(polygons_.size() + polygons);
  layers_[layer].points.reserve(layers_[layer].points.size() + points);
  layers_[layer].polygons.reserve(layers_[layer].polygons.size() + polygons);
}

PolygonHandle Scene::addPolygon(std::size_t layer, std::span<const PointHandle> points) {
  if (layer >= layers_.size()) {
    throw std::out_of_range("scene: no layer " + std::to_string(layer));
  }
  for (PointHandle p : points) {
    if (point(p) == nullptr) throw std::invalid_argument("scene: polygon names an unknown point");
  }
  const std::size_t index = polygons_.size();
  polygons_.push_back(Polygon{.handle = polygonHandle(index), .points = keepCorners(points)});
  layers_[layer].polygons.push_back(index);
  return polygons_.back().handle;
}

const PointInfo* Scene::point(PointHandle handle) const {
  const std::size_t index = pointIndex(handle);
  return index < points_.size() ? &points_[index] : nullptr;
}

PointInfo* Scene::point(PointHandle handle) {
  const std::size_t index = pointIndex(handle);
  return index < points_.size() ? &points_[index] : nullptr;
}

const Polygon* Scene::polygon(PolygonHandle handle) const {
  const std::size_t index = polygonIndex(handle);
  return index < polygons_.size() ? &polygons_[index] : nullptr;
}

namespace {

template <class Info>
Info& known(Info* info) {
  if (info == nullptr) throw std::out_of_range("scene: unknown point handle");
  return *info;
}

}  // namespace

Position Scene::position(PointHandle handle) const {
  const PointInfo& info = known(point(handle));
  return {info.position[0], info.position[1], info.position[2]};
}

void Scene::setPosition(PointHandle handle, Position position) {
  PointInfo& info = known(point(handle));
  info.position[0] = position[0];
  info.position[1] = position[1];
  info.position[2] = position[2];
}

bool Scene::selected(PointHandle handle) const {
  return (known(point(handle)).flags & kPointSelected) != 0;
}

void Scene::setSelected(PointHandle handle, bool selected) {
  PointInfo& info = known(point(handle));
  info.flags = selected ? (info.flags | kPointSelected) : (info.flags & ~kPointSelected);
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
    const PointInfo* pi = scene.point(polygon.points[i]);
    const PointInfo* pj = scene.point(polygon.points[i + 1 < n ? i + 1 : 0]);
    if (pi == nullptr || pj == nullptr) return false;
    const double xi = pi->position[0], yi = pi->position[1], zi = pi->position[2];
    const double xj = pj->position[0], yj = pj->position[1], zj = pj->position[2];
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
