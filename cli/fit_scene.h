// The host's scene built from the command's meshes, and the fitted positions read back.
#pragma once

#include <span>
#include <vector>

#include "modeler/scene.h"
#include "obj_mesh.h"

namespace veskel::cli {

// Adds `foreground` as one foreground layer, its v lines in file order as the points (so the
// handle of vertex k, 0-based, is the scene's (k + 1)-th point while it is added first) and its
// faces in file order as the polygons; point k is selected when `selected[k]`. Then each of
// `backgrounds` as one background layer of unselected points, in the order given. Gives the
// foreground's point handles in v order.
std::vector<PointHandle> buildScene(modeler::Scene& scene,
                                    const ObjMesh& foreground,
                                    std::span<const ObjMesh> backgrounds,
                                    const std::vector<bool>& selected);

// The current positions of `points`, in their order.
std::vector<Position> scenePositions(const modeler::Scene& scene,
                                     std::span<const PointHandle> points);

}  // namespace veskel::cli
