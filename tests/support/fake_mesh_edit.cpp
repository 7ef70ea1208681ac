/*
 * Serves the host's point, normal and monitor callbacks from plain vectors. The constructor stores
 * the object's own address in the edit and the monitor, and the callbacks cast it back to reach
 * the data. A copied or moved object would therefore still answer from the old one, so it must
 * stay where it was built.
 */
#include "support/fake_mesh_edit.h"

#include <cstdint>

namespace veskel::testing {

namespace {

FakeMeshEdit* self(MeshState state) { return reinterpret_cast<FakeMeshEdit*>(state); }

const PointInfo* pointInfo(MeshState state, PointHandle point) {
  return &self(state)->points[reinterpret_cast<std::uintptr_t>(point) - 1];
}

// Handle 0 wraps to a huge index and so also reports no normal.
int32_t polygonNormal(MeshState state, PolygonHandle polygon, double* out) {
  const auto& normals = self(state)->normals;
  const std::size_t index = reinterpret_cast<std::uintptr_t>(polygon) - 1;
  if (index >= normals.size() || normals[index].empty()) return 0;
  for (int i = 0; i < 3; ++i) out[i] = normals[index][i];
  return 1;
}

int32_t step(void* data, int32_t) {
  auto* fake = static_cast<FakeMeshEdit*>(data);
  ++fake->steps;
  return fake->steps == fake->stopAtStep ? 1 : 0;
}

}  // namespace

FakeMeshEdit::FakeMeshEdit() {
  edit.state = reinterpret_cast<MeshState>(this);
  edit.pointInfo = pointInfo;
  edit.polygonNormal = polygonNormal;
  monitor.data = this;
  monitor.step = step;
  scan = {/*meshEdit=*/&edit, /*monitor=*/&monitor};
}

PointHandle FakeMeshEdit::addPoint(double x, double y, double z) {
  PointInfo info{};
  info.handle = reinterpret_cast<PointHandle>(points.size() + 1);
  info.position[0] = x;
  info.position[1] = y;
  info.position[2] = z;
  points.push_back(info);
  return info.handle;
}

PolygonInfo FakeMeshEdit::polygon(PolygonHandle handle, const std::vector<PointHandle>& pts) {
  polygonPoints_.push_back(pts);
  PolygonInfo info{};
  info.handle = handle;
  info.pointCount = static_cast<int32_t>(pts.size());
  // Later calls may move the inner vectors, but their buffers stay put, so this pointer holds as
  // long as the fake does.
  info.points = polygonPoints_.back().data();
  return info;
}

}  // namespace veskel::testing
