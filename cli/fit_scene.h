// The host's scene built from the meshes of one run, and the fitted positions read back.
#pragma once

#include <span>
#include <vector>

#include "modeler/scene.h"
#include "obj_mesh.h"

namespace veskel::cli {

// One mesh as the scene takes it: points in order, face f the points
// faceVertices[faceStarts[f] .. faceStarts[f + 1]) (0-based); faceStarts empty for no faces.
struct MeshView {
  std::span<const Position> positions;
  std::span<const std::size_t> faceStarts;
  std::span<const uint32_t> faceVertices;
};

// The geometry of an OBJ file: its v lines in file order as the points, its f lines as faces.
MeshView meshView(const ObjMesh& mesh);

// Adds `foreground` as one foreground layer, its points in order (so the handle of point k,
// 0-based, is the scene's (k + 1)-th point while it is added first) and its faces in order as
// the polygons; point k is selected when `selected[k]`. Then each of `backgrounds` as one
// background layer of unselected points, in the order given. Gives the scene's index of the
// foreground's first point: point k's handle is modeler::Scene::pointHandle(first + k). The
// scene reads the meshes' faces, and the foreground's positions until a point is moved, where
// they are (no copy): they must outlive every use of the scene.
std::size_t buildScene(modeler::Scene& scene,
                       MeshView foreground,
                       std::span<const MeshView> backgrounds,
                       const std::vector<bool>& selected);

// The current positions of the scene's `count` points from index `first` on, in their order,
// read on all cores.
FilledVector<Position> scenePositions(const modeler::Scene& scene,
                                      std::size_t first,
                                      std::size_t count);

}  // namespace veskel::cli
