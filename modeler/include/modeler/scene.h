// The headless host's scene: layers of points and polygons. Points are numbered across the whole
// scene in the order they are added; a point's handle is its number + 1, so the first point added
// has handle 1. Polygons are numbered the same way.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/arena.h"
#include "base/default_init_allocator.h"
#include "host/host_api.h"

namespace modeler {

using Position = std::array<double, 3>;

enum class Side { Foreground, Background };

// resize leaves new elements unwritten, for addMesh to fill them in parallel.
using IndexList = std::vector<std::size_t, veskel::DefaultInitAllocator<std::size_t>>;

struct Layer {
  Side side;
  IndexList points;    // scene point indices, in scan order
  IndexList polygons;  // scene polygon indices, in scan order
};

struct Polygon {
  PolygonHandle handle;
  std::span<const PointHandle> points;  // held by the scene
};

// An allocator whose construct() with no arguments writes nothing, not even what the type's
// default constructor would (a Polygon's span sets itself empty): for records of a trivially
// copyable, trivially destructible type that addMesh writes whole, on all cores, right after
// resize. Its memory comes from operator new, which begins such records' lifetime itself.
template <typename T>
class UnwrittenAllocator : public std::allocator<T> {
 public:
  template <typename U>
  struct rebind {
    using other = UnwrittenAllocator<U>;
  };

  UnwrittenAllocator() = default;
  template <typename U>
  UnwrittenAllocator(const UnwrittenAllocator<U>&) noexcept {}

  template <typename U>
  void construct(U*) noexcept {
    static_assert(std::is_trivially_copyable_v<U> && std::is_trivially_destructible_v<U>);
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

class Scene {
 public:
  Scene() = default;
  // Polygons refer to corner lists the scene holds: a copy makes its own.
  Scene(const Scene& other);
  Scene& operator=(const Scene& other);
  Scene(Scene&&) = default;
  Scene& operator=(Scene&&) = default;

  // A new layer; the layers of one side are scanned in the order they were added.
  std::size_t addLayer(Side side);
  PointHandle addPoint(std::size_t layer, Position position, bool selected = false);
  PolygonHandle addPolygon(std::size_t layer, std::span<const PointHandle> points);
  PolygonHandle addPolygon(std::size_t layer, std::initializer_list<PointHandle> points) {
    return addPolygon(layer, std::span<const PointHandle>(points.begin(), points.size()));
  }
  // Room for that many more points and polygons in the layer, so that a large mesh is added
  // without the scene's arrays growing step by step.
  void reserve(std::size_t layer, std::size_t points, std::size_t polygons);
  // Room for that many more points and polygons in the scene, whichever layers get them.
  void reserve(std::size_t points, std::size_t polygons);
  // A whole mesh at once, on several threads: the same as adding its points in order (point k
  // selected when selected[k], with no selection none is) and then, for each face f, the
  // polygon of points faceVertices[faceStarts[f] .. faceStarts[f + 1]) of this mesh. Gives the
  // number of the mesh's first point. A face vertex past the mesh's points, or faceStarts that
  // do not ascend from 0, throw and leave the scene as it was.
  std::size_t addMesh(std::size_t layer,
                      std::span<const Position> positions,
                      const std::vector<bool>* selected,
                      std::span<const std::size_t> faceStarts,
                      std::span<const uint32_t> faceVertices);

  std::size_t pointCount() const { return points_.size(); }
  std::size_t polygonCount() const { return polygons_.size(); }
  const std::vector<Layer>& layers() const { return layers_; }

  // Point and polygon by handle; null for a handle the scene does not hold.
  const PointInfo* point(PointHandle handle) const;
  PointInfo* point(PointHandle handle);
  const Polygon* polygon(PolygonHandle handle) const;
  const Polygon& polygonAt(std::size_t index) const { return polygons_[index]; }
  const PointInfo& pointAt(std::size_t index) const { return points_[index]; }
  PointInfo& pointAt(std::size_t index) { return points_[index]; }

  Position position(PointHandle handle) const;
  void setPosition(PointHandle handle, Position position);
  bool selected(PointHandle handle) const;
  void setSelected(PointHandle handle, bool selected);

  static PointHandle pointHandle(std::size_t index);
  static std::size_t pointIndex(PointHandle handle);  // SIZE_MAX when not a scene handle
  static PolygonHandle polygonHandle(std::size_t index);
  static std::size_t polygonIndex(PolygonHandle handle);

 private:
  std::vector<Layer> layers_;
  // resize leaves new elements unwritten, for addMesh to fill them in parallel.
  std::vector<PointInfo, veskel::DefaultInitAllocator<PointInfo>> points_;
  // A copy of `points` in the corner blocks.
  std::span<const PointHandle> keepCorners(std::span<const PointHandle> points);

  std::vector<Polygon, UnwrittenAllocator<Polygon>> polygons_;
  // Corner lists of the polygons, in blocks that never move once made.
  veskel::Arena<PointHandle> corners_;
};

// Newell's normal of the polygon's points in order, divided by its length; nothing when the
// length is 0 or not finite. A polygon listed counter-clockwise faces the viewer.
bool newellNormal(const Scene& scene, const Polygon& polygon, double outNormal[3]);

}  // namespace modeler
