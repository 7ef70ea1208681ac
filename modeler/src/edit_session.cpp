#include "edit_session.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "call_text.h"
#include "host_impl.h"
#include "shielded_call.h"

namespace modeler {

struct EditSession::Edit {
  MeshEdit table{};  // `state` points back at this record
  EditSession* session = nullptr;
  // What pointInfo, polygonNormal and movePoint read on every call, one step from the record:
  // the host's scene and its logCalls, both where they are for the host's life.
  Scene* scene = nullptr;
  const bool* logCalls = nullptr;
  bool open = true;
  // The block of the point pointInfo gave last: the corners of a polygon, and the points of a
  // scan, come from one block in turn.
  PointView pointView{};
  // The block of the point movePoint moved last, with its own positions.
  PointView moveView{};
  // What pointInfo gave last: the scene keeps no such records, so each answer is made here
  // and lasts until the next one.
  PointInfo lastPoint{};
};

namespace {

using Edit = EditSession::Edit;

Edit* editOf(MeshState state) { return reinterpret_cast<Edit*>(state); }

// Runs `body` on the edit behind `state`, or gives `onFailure` for a null state.
template <typename Result, typename Body>
Result onEdit(MeshState state, Result onFailure, Body&& body) noexcept {
  return shieldedCall<Result>(onFailure, [&] {
    Edit* edit = editOf(state);
    return edit != nullptr ? body(*edit->session, *edit) : onFailure;
  });
}

int32_t finishShim(MeshState state, int32_t error, int32_t mode) noexcept {
  return onEdit<int32_t>(state, 0,
                         [&](EditSession& s, Edit& e) { return s.finish(e, error, mode); });
}

int32_t countPointsShim(MeshState state, int32_t layer, int32_t mode) noexcept {
  return onEdit<int32_t>(state, 0,
                         [&](EditSession& s, Edit& e) { return s.countPoints(e, layer, mode); });
}

int32_t countPolygonsShim(MeshState state, int32_t layer, int32_t mode) noexcept {
  return onEdit<int32_t>(state, 0,
                         [&](EditSession& s, Edit& e) { return s.countPolygons(e, layer, mode); });
}

// A scan that fails in the host did not go through: it gives nonzero, as a stopped one does.
constexpr int32_t kScanFailed = 1;

int32_t scanPointsShim(MeshState state,
                       PointScanFn callback,
                       void* userData,
                       int32_t layer) noexcept {
  return onEdit<int32_t>(state, kScanFailed, [&](EditSession& s, Edit& e) {
    return s.scanPoints(e, callback, userData, layer);
  });
}

int32_t scanPolygonsShim(MeshState state,
                         PolygonScanFn callback,
                         void* userData,
                         int32_t layer) noexcept {
  return onEdit<int32_t>(state, kScanFailed, [&](EditSession& s, Edit& e) {
    return s.scanPolygons(e, callback, userData, layer);
  });
}

// What pointInfo gives for a handle the scene does not hold: the plug-in relies on a record.
const PointInfo kNoPoint{};

// The record of a point in the edit's own, from the view of its block.
const PointInfo* recordFromView(Edit& edit, std::size_t index) noexcept {
  const PointView& view = edit.pointView;
  const std::size_t local = index - view.first;
  const Position& position = view.positions[local];
  PointInfo& info = edit.lastPoint;
  info.handle = Scene::pointHandle(index);
  info.flags = view.selected[local] != 0 ? kPointSelected : 0;
  info.position[0] = position[0];
  info.position[1] = position[1];
  info.position[2] = position[2];
  return &info;
}

// A point outside the block pointInfo read last, or a scene changed since: the view is taken
// anew, out of line, so that the common case stays a few instructions.
[[gnu::noinline]] const PointInfo* recordAfterNewView(Edit& edit, std::size_t index) noexcept {
  const Scene& scene = *edit.scene;
  if (index >= scene.pointCount()) return &kNoPoint;
  edit.pointView = scene.pointView(index);
  return recordFromView(edit, index);
}

// The record of a point the scene holds, made in the edit's own; nothing here can throw.
const PointInfo* pointRecord(Edit& edit, PointHandle point) noexcept {
  const std::size_t index = Scene::pointIndex(point);
  const PointView& view = edit.pointView;
  if (index - view.first >= view.count || view.stamp != edit.scene->pointStamp()) [[unlikely]] {
    return recordAfterNewView(edit, index);
  }
  return recordFromView(edit, index);
}

[[gnu::noinline]] const PointInfo* loggedPointInfo(MeshState state, PointHandle point) noexcept;

// Called for every corner of every background polygon: unlogged, it goes straight to the
// record.
const PointInfo* pointInfoShim(MeshState state, PointHandle point) noexcept {
  Edit* edit = editOf(state);
  if (edit != nullptr && !*edit->logCalls) [[likely]] {
    return pointRecord(*edit, point);
  }
  return loggedPointInfo(state, point);
}

const PointInfo* loggedPointInfo(MeshState state, PointHandle point) noexcept {
  return onEdit<const PointInfo*>(state, &kNoPoint,
                                  [&](EditSession& s, Edit& e) { return s.pointInfo(e, point); });
}

int32_t polygonNormalShim(MeshState state, PolygonHandle polygon, double* outNormal) noexcept {
  return onEdit<int32_t>(
      state, 0, [&](EditSession& s, Edit& e) { return s.polygonNormal(e, polygon, outNormal); });
}

// The move of a point in the block movePoint moved last; nothing here can throw.
int32_t moveInView(Edit& edit, std::size_t index, const double* position) noexcept {
  // A move to the same coordinates is no move; NaN compares unequal and so counts as one.
  Position& at = edit.moveView.own[index - edit.moveView.first];
  const bool changed = at[0] != position[0] || at[1] != position[1] || at[2] != position[2];
  at = {position[0], position[1], position[2]};
  if (changed) edit.session->noteMove();
  return 1;
}

// The whole way of a move, shielded, out of line: it logs, checks, moves and keeps the view.
[[gnu::noinline]] int32_t moveTheWholeWay(MeshState state,
                                          PointHandle point,
                                          const double* position) noexcept {
  return onEdit<int32_t>(state, 0,
                         [&](EditSession& s, Edit& e) { return s.movePoint(e, point, position); });
}

// Called for every moved point at the end of a run: unlogged, a move in the block of the one
// before goes straight to its position; any other takes the whole way, which keeps the view.
int32_t movePointShim(MeshState state, PointHandle point, const double* position) noexcept {
  Edit* edit = editOf(state);
  if (edit != nullptr && !*edit->logCalls && edit->open && position != nullptr) [[likely]] {
    const std::size_t index = Scene::pointIndex(point);
    const PointView& view = edit->moveView;
    if (index - view.first < view.count && view.stamp == edit->scene->pointStamp()) [[likely]] {
      return moveInView(*edit, index, position);
    }
  }
  return moveTheWholeWay(state, point, position);
}

// Layer 1 is the foreground, 2 the background; any other layer holds nothing.
bool onSide(const Layer& layer, int32_t which) {
  return (which == kLayerForeground && layer.side == Side::Foreground) ||
         (which == kLayerBackground && layer.side == Side::Background);
}

const char* polygonStage(int32_t layer) {
  return layer == kLayerBackground ? "background polygons" : "foreground polygons";
}

}  // namespace

EditSession::EditSession(Host::Impl& impl) : impl_(impl) {}

EditSession::~EditSession() = default;

void EditSession::clear() { edits_.clear(); }

MeshEdit* EditSession::begin(int32_t reserved0, int32_t reserved1, int32_t mode) noexcept {
  return shieldedCall<MeshEdit*>(nullptr, [&]() -> MeshEdit* {
    Host::Impl* impl = Host::Impl::current();
    return impl != nullptr ? impl->edits.open(reserved0, reserved1, mode) : nullptr;
  });
}

// One edit at a time, as in the host: a second open while one is open gives null.
MeshEdit* EditSession::open(int32_t reserved0, int32_t reserved1, int32_t mode) {
  impl_.log("meshEditBegin", [&] { return argText(reserved0, reserved1, mode); });
  if (impl_.host.faults.meshEditBeginNull || impl_.host.meshEditOpen()) return nullptr;
  auto edit = std::make_unique<Edit>();
  MeshEdit& table = edit->table;
  table.state = reinterpret_cast<MeshState>(edit.get());
  table.finish = finishShim;
  table.countPoints = countPointsShim;
  table.countPolygons = countPolygonsShim;
  table.scanPoints = scanPointsShim;
  table.scanPolygons = scanPolygonsShim;
  table.pointInfo = pointInfoShim;
  table.polygonNormal = polygonNormalShim;
  table.movePoint = movePointShim;
  edit->session = this;
  edit->scene = &impl_.host.scene();
  edit->logCalls = &impl_.host.logCalls;
  edits_.push_back(std::move(edit));
  impl_.setMeshEditOpen(true);
  return &edits_.back()->table;
}

// Closed before the call is logged, so that a log that cannot grow leaves no edit open.
int32_t EditSession::finish(Edit& edit, int32_t error, int32_t mode) {
  if (edit.open) {
    edit.open = false;
    impl_.setMeshEditOpen(false);
  }
  impl_.log("finish", [&] { return argText(error, mode); });
  return 0;
}

int32_t EditSession::countPoints(Edit& edit, int32_t layer, int32_t mode) {
  impl_.log("countPoints", [&] { return argText(layer, mode); });
  impl_.monitors.noteCount("points");
  if (!edit.open) return 0;
  std::size_t count = 0;
  for (const Layer& l : impl_.host.scene().layers()) {
    if (onSide(l, layer)) count += l.points.size();
  }
  return static_cast<int32_t>(count);
}

int32_t EditSession::countPolygons(Edit& edit, int32_t layer, int32_t mode) {
  impl_.log("countPolygons", [&] { return argText(layer, mode); });
  impl_.monitors.noteCount(polygonStage(layer));
  if (!edit.open) return 0;
  std::size_t count = 0;
  for (const Layer& l : impl_.host.scene().layers()) {
    if (onSide(l, layer)) count += l.polygons.size();
  }
  return static_cast<int32_t>(count);
}

// Layers in the order they were added, then points in the order they were added; the first
// nonzero callback result ends the scan and is its result.
int32_t EditSession::scanPoints(Edit& edit, PointScanFn callback, void* userData, int32_t layer) {
  impl_.log("scanPoints", [&] { return argText(layer); });
  impl_.monitors.notePointScan();
  if (!edit.open || callback == nullptr) return 0;
  const Scene& scene = impl_.host.scene();
  for (const Layer& l : scene.layers()) {
    if (!onSide(l, layer)) continue;
    // The callback's own record, made from the scene's position and flag, block by block (a
    // callback that moves a point may give the block positions of its own: they are read
    // from it for each point).
    PointInfo info{};
    for (const IndexList::Run& run : l.points.runs()) {
      for (std::size_t index = run.first; index < run.first + run.count;) {
        const PointBlock& block = scene.pointBlockOf(index);
        const std::size_t end = std::min(run.first + run.count, block.first + block.count());
        for (; index < end; ++index) {
          const std::size_t local = index - block.first;
          const Position& position = block.position(local);
          info.handle = Scene::pointHandle(index);
          info.flags = block.selected[local] != 0 ? kPointSelected : 0;
          info.position[0] = position[0];
          info.position[1] = position[1];
          info.position[2] = position[2];
          if (const int32_t r = callback(userData, &info); r != 0) return r;
        }
      }
    }
  }
  return 0;
}

int32_t EditSession::scanPolygons(Edit& edit,
                                  PolygonScanFn callback,
                                  void* userData,
                                  int32_t layer) {
  impl_.log("scanPolygons", [&] { return argText(layer); });
  if (!edit.open || callback == nullptr) return 0;
  const Scene& scene = impl_.host.scene();
  // The polygon's corner handles, made from the scene's point numbers for each callback. The
  // block at hand is kept in locals: the callback could change anything behind a pointer.
  std::vector<PointHandle> handles(8);
  PolygonInfo info{};
  const std::size_t* starts = nullptr;
  const uint32_t* corners = nullptr;
  std::size_t pointBase = 0, blockFirst = 0, blockEnd = 0;
  for (const Layer& l : scene.layers()) {
    if (!onSide(l, layer)) continue;
    for (const IndexList::Run& run : l.polygons.runs()) {
      for (std::size_t index = run.first; index < run.first + run.count; ++index) {
        if (index < blockFirst || index >= blockEnd) {
          const PolygonBlock& block = scene.blockOf(index);
          starts = block.starts.data();
          corners = block.corners.data();
          pointBase = block.pointBase;
          blockFirst = block.firstPolygon;
          blockEnd = blockFirst + block.polygonCount();
        }
        const std::size_t first = starts[index - blockFirst];
        const std::size_t count = starts[index - blockFirst + 1] - first;
        if (count > handles.size()) handles.resize(count);
        PointHandle* out = handles.data();
        for (std::size_t c = 0; c < count; ++c) {
          out[c] = Scene::pointHandle(pointBase + corners[first + c]);
        }
        info.handle = Scene::polygonHandle(index);
        info.pointCount = static_cast<int32_t>(count);
        info.points = count == 0 ? nullptr : out;
        if (const int32_t r = callback(userData, &info); r != 0) return r;
      }
    }
  }
  return 0;
}

const PointInfo* EditSession::pointInfo(Edit& edit, PointHandle point) {
  impl_.log("pointInfo", [&] { return handleText(point); });
  return pointRecord(edit, point);
}

int32_t EditSession::polygonNormal(Edit& edit, PolygonHandle polygon, double* outNormal) {
  impl_.log("polygonNormal", [&] { return handleText(polygon); });
  const Scene& scene = *edit.scene;
  const std::optional<Polygon> p = scene.polygon(polygon);
  double normal[3];
  if (!p || outNormal == nullptr || !newellNormal(scene, *p, normal)) return 0;
  outNormal[0] = normal[0];
  outNormal[1] = normal[1];
  outNormal[2] = normal[2];
  return 1;
}

int32_t EditSession::movePoint(Edit& edit, PointHandle point, const double* position) {
  impl_.log("movePoint", [&] {
    return position != nullptr ? argText(handleText(point), position[0], position[1], position[2])
                               : argText(handleText(point), "null");
  });
  Scene& scene = *edit.scene;
  const std::size_t index = Scene::pointIndex(point);
  if (!edit.open || index >= scene.pointCount() || position == nullptr) return 0;
  edit.moveView = scene.pointViewToMove(index);
  return moveInView(edit, index, position);
}

void EditSession::noteMove() { impl_.countMovedPoint(); }

}  // namespace modeler
