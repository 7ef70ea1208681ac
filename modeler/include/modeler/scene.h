// The headless host's scene: layers of points and polygons. Points are numbered across the whole
// scene in the order they are added; a point's handle is its number + 1, so the first point added
// has handle 1. Polygons are numbered the same way.
//
// The scene keeps only what it cannot work out again: each point's position and selected flag,
// and each polygon's corners as point numbers. The records it hands to the module (PointInfo,
// PolygonInfo and the corner handles) are made when they are asked for.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/default_init_allocator.h"
#include "host/host_api.h"

namespace modeler {

using Position = std::array<double, 3>;

enum class Side { Foreground, Background };

// resize leaves new elements unwritten, for addMesh to fill them in parallel.
template <typename T>
using UnwrittenVector = std::vector<T, veskel::DefaultInitAllocator<T>>;

// Ascending scene numbers kept as runs of consecutive numbers: a mesh added at once is one run.
// Runs are always as long as they can be, so two lists of the same numbers are equal runs.
class IndexList {
 public:
  struct Run {
    std::size_t first;
    std::size_t count;
    std::size_t before;  // numbers listed in the runs before this one
    bool operator==(const Run&) const = default;
  };

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using pointer = const std::size_t*;
    using reference = std::size_t;

    const_iterator() = default;
    const_iterator(const Run* run, std::size_t offset) : run_(run), offset_(offset) {}
    std::size_t operator*() const { return run_->first + offset_; }
    const_iterator& operator++() {
      if (++offset_ == run_->count) {
        ++run_;
        offset_ = 0;
      }
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const const_iterator&) const = default;

   private:
    const Run* run_ = nullptr;
    std::size_t offset_ = 0;
  };

  IndexList() = default;
  IndexList(std::initializer_list<std::size_t> numbers) {
    for (std::size_t k : numbers) push_back(k);
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // The i-th number of the list.
  std::size_t operator[](std::size_t i) const;
  const_iterator begin() const { return {runs_.data(), 0}; }
  const_iterator end() const { return {runs_.data() + runs_.size(), 0}; }
  std::span<const Run> runs() const { return runs_; }

  void push_back(std::size_t number) { append(number, 1); }
  // The numbers first .. first + count - 1, after those already listed.
  void append(std::size_t first, std::size_t count);

  bool operator==(const IndexList& other) const { return runs_ == other.runs_; }

 private:
  std::vector<Run> runs_;
  std::size_t size_ = 0;
};

struct Layer {
  Side side;
  IndexList points;    // scene point numbers, in scan order
  IndexList polygons;  // scene polygon numbers, in scan order
};

// Polygons of one addMesh, or polygons added one by one: corners as point numbers counted from
// pointBase, polygon k's from starts[k] to starts[k + 1]. starts and corners are the block's own
// arrays, or a mesh's that the scene was told to refer to.
struct PolygonBlock {
  std::size_t firstPolygon = 0;
  std::size_t pointBase = 0;
  bool oneByOne = false;  // addPolygon appends to it
  bool referred = false;  // starts and corners are the caller's
  std::span<const std::size_t> starts;
  std::span<const uint32_t> corners;
  UnwrittenVector<std::size_t> ownStarts;
  UnwrittenVector<uint32_t> ownCorners;

  PolygonBlock() = default;
  PolygonBlock(const PolygonBlock& other);
  PolygonBlock& operator=(const PolygonBlock&) = delete;
  std::size_t polygonCount() const { return starts.empty() ? 0 : starts.size() - 1; }
  // starts and corners are the own arrays again, after these changed.
  void showOwn() {
    starts = ownStarts;
    corners = ownCorners;
  }
};

// Points of one addMesh, or points added one by one, numbered from `first`: their selected flags,
// and their positions, the block's own or, until one of them is moved, a mesh's that the scene
// was told to refer to.
struct PointBlock {
  std::size_t first = 0;
  bool oneByOne = false;  // addPoint appends to it
  std::span<const Position> referred;
  UnwrittenVector<Position> own;
  UnwrittenVector<uint8_t> selected;  // 1 for a selected point

  std::size_t count() const { return selected.size(); }
  const Position& position(std::size_t local) const {
    return referred.empty() ? own[local] : referred[local];
  }
};

// Where the points of one block are kept, as a caller that reads many of them in a row keeps
// it: valid while the scene's pointStamp() is `stamp`.
struct PointView {
  std::size_t first = 0;
  std::size_t count = 0;  // 0: no view yet
  const Position* positions = nullptr;
  const uint8_t* selected = nullptr;
  uint64_t stamp = 0;
  Position* own = nullptr;  // the positions to change in place, from pointViewToMove only
};

// Tells a scene's states apart where its points are concerned: renewed by every change that
// may move or replace a block's arrays, and on both sides of an assignment or a move (the
// target's becomes greater than any it had).
class PointStamp {
 public:
  PointStamp() = default;
  PointStamp(const PointStamp&) = default;
  PointStamp(PointStamp&& other) noexcept : value_(other.value_) { ++other.value_; }
  PointStamp& operator=(const PointStamp& other) {
    value_ = std::max(value_, other.value_) + 1;
    return *this;
  }
  PointStamp& operator=(PointStamp&& other) noexcept {
    value_ = std::max(value_, other.value_) + 1;
    ++other.value_;
    return *this;
  }
  void renew() { ++value_; }
  uint64_t value() const { return value_; }

 private:
  uint64_t value_ = 0;
};

// A polygon's point handles in order, read from the scene's corner numbers.
class CornerList {
 public:
  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = PointHandle;
    using difference_type = std::ptrdiff_t;
    using pointer = const PointHandle*;
    using reference = PointHandle;

    const_iterator() = default;
    const_iterator(const PolygonBlock* block, std::size_t at) : block_(block), i_(at) {}
    PointHandle operator*() const;
    PointHandle operator[](difference_type d) const { return *(*this + d); }
    const_iterator& operator++() { return ++i_, *this; }
    const_iterator operator++(int) { return {block_, i_++}; }
    const_iterator& operator--() { return --i_, *this; }
    const_iterator operator--(int) { return {block_, i_--}; }
    const_iterator& operator+=(difference_type d) { return i_ += d, *this; }
    const_iterator& operator-=(difference_type d) { return i_ -= d, *this; }
    friend const_iterator operator+(const_iterator a, difference_type d) { return a += d; }
    friend const_iterator operator+(difference_type d, const_iterator a) { return a += d; }
    friend const_iterator operator-(const_iterator a, difference_type d) { return a -= d; }
    friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
      return static_cast<difference_type>(a.i_) - static_cast<difference_type>(b.i_);
    }
    bool operator==(const const_iterator& o) const { return i_ == o.i_; }
    auto operator<=>(const const_iterator& o) const { return i_ <=> o.i_; }

   private:
    const PolygonBlock* block_ = nullptr;
    std::size_t i_ = 0;  // place in the block's corners
  };

  CornerList() = default;
  CornerList(const PolygonBlock* block, std::size_t start, std::size_t count)
      : block_(block), start_(start), count_(count) {}

  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // The scene number of corner i's point.
  std::size_t pointNumber(std::size_t i) const {
    return block_->pointBase + block_->corners[start_ + i];
  }
  PointHandle operator[](std::size_t i) const;
  const_iterator begin() const { return {block_, start_}; }
  const_iterator end() const { return {block_, start_ + count_}; }

 private:
  const PolygonBlock* block_ = nullptr;
  std::size_t start_ = 0;
  std::size_t count_ = 0;
};

// A polygon as the scene gives it; its corners stay readable while the scene lives.
struct Polygon {
  PolygonHandle handle;
  CornerList points;
};

class Scene {
 public:
  Scene() = default;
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
  // do not ascend from 0, throw and leave the scene as it was. With Keep::Refer for the faces
  // the scene keeps no copy of faceStarts and faceVertices but reads them where they are; for
  // the points, it reads the positions where they are until one of the mesh's points is set,
  // when it copies them. What it refers to must not change, and must outlive every use of the
  // scene and of its copies.
  enum class Keep { Copy, Refer };
  std::size_t addMesh(std::size_t layer,
                      std::span<const Position> positions,
                      const std::vector<bool>* selected,
                      std::span<const std::size_t> faceStarts,
                      std::span<const uint32_t> faceVertices,
                      Keep faces = Keep::Copy,
                      Keep points = Keep::Copy);

  std::size_t pointCount() const { return pointCount_; }
  std::size_t polygonCount() const { return polygonCount_; }
  const std::vector<Layer>& layers() const { return layers_; }

  // Point and polygon by handle; nothing for a handle the scene does not hold.
  std::optional<PointInfo> point(PointHandle handle) const;
  std::optional<Polygon> polygon(PolygonHandle handle) const;
  // The point's record as the module sees it.
  PointInfo pointAt(std::size_t index) const;
  // The same into `info`, whose other fields are left as they are: the host's scans and
  // pointInfo make one record per call, which must cost no more than reading a stored one.
  void writePointInfo(std::size_t index, PointInfo& info) const {
    const PointBlock& block = pointBlockOf(index);
    const std::size_t local = index - block.first;
    const Position& position = block.position(local);
    info.handle = pointHandle(index);
    info.flags = block.selected[local] != 0 ? kPointSelected : 0;
    info.position[0] = position[0];
    info.position[1] = position[1];
    info.position[2] = position[2];
  }
  // The block of point `index`, which must be one of the scene's, as a PointView.
  PointView pointView(std::size_t index) const {
    const PointBlock& block = pointBlockOf(index);
    return PointView{.first = block.first,
                     .count = block.count(),
                     .positions = block.referred.empty() ? block.own.data() : block.referred.data(),
                     .selected = block.selected.data(),
                     .stamp = pointStamp_.value()};
  }
  // The same with the block's own positions to change in place; a block that refers to a
  // mesh's positions takes a copy of them first, as ownPositionAt does.
  PointView pointViewToMove(std::size_t index) {
    ownPositionAt(index);
    PointView view = std::as_const(*this).pointView(index);
    view.own = pointBlockOf(index).own.data();
    return view;
  }
  uint64_t pointStamp() const { return pointStamp_.value(); }
  Polygon polygonAt(std::size_t index) const;
  // By number, which must be one of the scene's.
  const Position& positionAt(std::size_t index) const {
    const PointBlock& block = pointBlockOf(index);
    return block.position(index - block.first);
  }
  bool selectedAt(std::size_t index) const {
    const PointBlock& block = pointBlockOf(index);
    return block.selected[index - block.first] != 0;
  }
  void setPositionAt(std::size_t index, Position position) { ownPositionAt(index) = position; }
  // The point's position to change in place; a block that refers to a mesh's positions takes
  // a copy of them first.
  Position& ownPositionAt(std::size_t index) {
    PointBlock& block = pointBlockOf(index);
    if (!block.referred.empty()) takeOwnPositions(block);
    return block.own[index - block.first];
  }
  // The block that holds point `index`, which must be one of the scene's.
  const PointBlock& pointBlockOf(std::size_t index) const {
    // Few blocks: one per mesh, none empty, the first from point 0.
    std::size_t b = pointBlocks_.size() - 1;
    while (pointBlocks_[b].first > index) --b;
    return pointBlocks_[b];
  }
  // The block that holds polygon `index`, which must be one of the scene's.
  const PolygonBlock& blockOf(std::size_t index) const;
  const std::vector<std::unique_ptr<PolygonBlock>>& polygonBlocks() const { return blocks_; }

  // Throw std::out_of_range for a handle the scene does not hold.
  Position position(PointHandle handle) const;
  void setPosition(PointHandle handle, Position position);
  bool selected(PointHandle handle) const;
  void setSelected(PointHandle handle, bool selected);

  // Handles are numbers + 1 so that no scene element has the null handle.
  static PointHandle pointHandle(std::size_t index) {
    return reinterpret_cast<PointHandle>(static_cast<std::uintptr_t>(index) + 1);
  }
  static std::size_t pointIndex(PointHandle handle);  // SIZE_MAX when not a scene handle
  static PolygonHandle polygonHandle(std::size_t index) {
    return reinterpret_cast<PolygonHandle>(static_cast<std::uintptr_t>(index) + 1);
  }
  static std::size_t polygonIndex(PolygonHandle handle);

 private:
  std::size_t knownPoint(PointHandle handle) const;
  // The block addPolygon appends to, made when the last block is a mesh's.
  PolygonBlock& oneByOneBlock();
  // The same for addPoint.
  PointBlock& oneByOnePointBlock();
  void takeOwnPositions(PointBlock& block);
  PointBlock& pointBlockOf(std::size_t index) {
    return const_cast<PointBlock&>(std::as_const(*this).pointBlockOf(index));
  }

  std::vector<Layer> layers_;
  // In point order.
  std::vector<PointBlock> pointBlocks_;
  std::size_t pointCount_ = 0;
  std::size_t pointsToReserve_ = 0;  // room for the next one-by-one block
  PointStamp pointStamp_;
  // In polygon order; each block stays where it is, so a Polygon's corners stay readable.
  std::vector<std::unique_ptr<PolygonBlock>> blocks_;
  std::size_t polygonCount_ = 0;
};

inline PointHandle CornerList::operator[](std::size_t i) const {
  return Scene::pointHandle(pointNumber(i));
}

inline PointHandle CornerList::const_iterator::operator*() const {
  return Scene::pointHandle(block_->pointBase + block_->corners[i_]);
}

// Newell's normal of the polygon's points in order, divided by its length; nothing when the
// length is 0 or not finite. A polygon listed counter-clockwise faces the viewer.
bool newellNormal(const Scene& scene, const Polygon& polygon, double outNormal[3]);

}  // namespace modeler
