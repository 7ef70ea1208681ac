#include "fit_scene.h"

#include <cassert>

namespace veskel::cli {

namespace {

std::vector<PointHandle> addLayer(modeler::Scene& scene,
                                  modeler::Side side,
                                  const ObjMesh& mesh,
                                  const std::vector<bool>* selected) {
  const std::size_t layer = scene.addLayer(side);
  scene.reserve(layer, mesh.positions.size(), mesh.faceCount());
  std::vector<PointHandle> points;
  points.reserve(mesh.positions.size());
  for (std::size_t k = 0; k < mesh.positions.size(); ++k) {
    points.push_back(scene.addPoint(layer, mesh.positions[k], selected && (*selected)[k]));
  }
  std::vector<PointHandle> corners;
  for (std::size_t face = 0; face < mesh.faceCount(); ++face) {
    corners.clear();
    for (std::size_t at = mesh.faceStarts[face]; at < mesh.faceStarts[face + 1]; ++at) {
      corners.push_back(points[mesh.faceVertices[at]]);
    }
    scene.addPolygon(layer, corners);
  }
  return points;
}

}  // namespace

std::vector<PointHandle> buildScene(modeler::Scene& scene,
                                    const ObjMesh& foreground,
                                    std::span<const ObjMesh> backgrounds,
                                    const std::vector<bool>& selected) {
  assert(selected.size() == foreground.positions.size() && "one flag per foreground vertex");
  std::vector<PointHandle> points =
      addLayer(scene, modeler::Side::Foreground, foreground, &selected);
  for (const ObjMesh& background : backgrounds) {
    addLayer(scene, modeler::Side::Background, background, nullptr);
  }
  return points;
}

std::vector<Position> scenePositions(const modeler::Scene& scene,
                                     std::span<const PointHandle> points) {
  std::vector<Position> positions;
  positions.reserve(points.size());
  for (const PointHandle point : points) positions.push_back(scene.position(point));
  return positions;
}

}  // namespace veskel::cli
