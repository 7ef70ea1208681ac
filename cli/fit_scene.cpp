#include "fit_scene.h"

#include <cassert>

#include "base/on_threads.h"

namespace veskel::cli {

namespace {

std::size_t faceCount(const MeshView& mesh) {
  return mesh.faceStarts.empty() ? 0 : mesh.faceStarts.size() - 1;
}

std::vector<PointHandle> addLayer(modeler::Scene& scene,
                                  modeler::Side side,
                                  const MeshView& mesh,
                                  const std::vector<bool>* selected) {
  const std::size_t layer = scene.addLayer(side);
  const std::size_t first = scene.addMesh(layer, mesh.positions, selected, mesh.faceStarts,
                                          mesh.faceVertices, modeler::Scene::Faces::Referred);
  std::vector<PointHandle> points(mesh.positions.size());
  for (std::size_t k = 0; k < points.size(); ++k)
    points[k] = modeler::Scene::pointHandle(first + k);
  return points;
}

}  // namespace

MeshView meshView(const ObjMesh& mesh) {
  return MeshView{.positions = mesh.positions,
                  .faceStarts = mesh.faceStarts,
                  .faceVertices = mesh.faceVertices};
}

std::vector<PointHandle> buildScene(modeler::Scene& scene,
                                    MeshView foreground,
                                    std::span<const MeshView> backgrounds,
                                    const std::vector<bool>& selected) {
  assert(selected.size() == foreground.positions.size() && "one flag per foreground vertex");
  // Every mesh's room at once, so the scene's arrays never move while the meshes go in.
  std::size_t points = foreground.positions.size();
  std::size_t polygons = faceCount(foreground);
  for (const MeshView& background : backgrounds) {
    points += background.positions.size();
    polygons += faceCount(background);
  }
  scene.reserve(points, polygons);
  std::vector<PointHandle> handles =
      addLayer(scene, modeler::Side::Foreground, foreground, &selected);
  for (const MeshView& background : backgrounds) {
    addLayer(scene, modeler::Side::Background, background, nullptr);
  }
  return handles;
}

FilledVector<Position> scenePositions(const modeler::Scene& scene,
                                      std::span<const PointHandle> points) {
  // Left unwritten by its making and filled on all cores: one thread would take every page
  // fault of its new memory.
  FilledVector<Position> positions(points.size());
  blocksOnThreads(points.size(), std::size_t{1} << 16, [&](std::size_t begin, std::size_t end) {
    for (std::size_t k = begin; k < end; ++k) positions[k] = scene.position(points[k]);
  });
  return positions;
}

}  // namespace veskel::cli
