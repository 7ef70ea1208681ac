#include "fit_scene.h"

#include <cassert>

#include "base/on_threads.h"

namespace veskel::cli {

namespace {

std::size_t addLayer(modeler::Scene& scene,
                     modeler::Side side,
                     const MeshView& mesh,
                     const std::vector<bool>* selected) {
  using Keep = modeler::Scene::Keep;
  const std::size_t layer = scene.addLayer(side);
  // The faces stay where they are, and so do the foreground's points until the plug-in moves
  // them at the end of its run, when its indexes are gone; a background's are copied, as the
  // command gives them back once the scene is built.
  return scene.addMesh(layer, mesh.positions, selected, mesh.faceStarts, mesh.faceVertices,
                       Keep::Refer, side == modeler::Side::Foreground ? Keep::Refer : Keep::Copy);
}

}  // namespace

MeshView meshView(const ObjMesh& mesh) {
  return MeshView{.positions = mesh.positions,
                  .faceStarts = mesh.faceStarts,
                  .faceVertices = mesh.faceVertices};
}

std::size_t buildScene(modeler::Scene& scene,
                       MeshView foreground,
                       std::span<const MeshView> backgrounds,
                       const std::vector<bool>& selected) {
  assert(selected.size() == foreground.positions.size() && "one flag per foreground vertex");
  const std::size_t first = addLayer(scene, modeler::Side::Foreground, foreground, &selected);
  for (const MeshView& background : backgrounds) {
    addLayer(scene, modeler::Side::Background, background, nullptr);
  }
  return first;
}

FilledVector<Position> scenePositions(const modeler::Scene& scene,
                                      std::size_t first,
                                      std::size_t count) {
  // Left unwritten by its making and filled on all cores: one thread would take every page
  // fault of its new memory.
  FilledVector<Position> positions(count);
  blocksOnThreads(count, std::size_t{1} << 16, [&](std::size_t begin, std::size_t end) {
    for (std::size_t k = begin; k < end; ++k) {
      positions[k] = scene.position(modeler::Scene::pointHandle(first + k));
    }
  });
  return positions;
}

}  // namespace veskel::cli
