#include "modeler/scene.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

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
  if (points.size() > cornersCapacity_ - cornersUsed_) {
    cornersCapacity_ = std::max(kBlock, points.size());
    cornersUsed_ = 0;
    cornerBlocks_.push_back(std::make_unique<PointHandle[]>(cornersCapacity_));
  }
  PointHandle* corners = cornerBlocks_.back().get() + cornersUsed_;
  std::copy(points.begin(), points.end(), corners);
  cornersUsed_ += points.size();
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
