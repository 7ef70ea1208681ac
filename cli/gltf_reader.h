// The glTF reader: .gltf (JSON, with buffers in data URIs or external files) and .glb (the
// binary container), one layer of chosen mesh nodes in world space.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gltf_mesh.h"

namespace veskel::cli {

// Which nodes make the layer.
struct GltfLayerChoice {
  // The foreground: its points are written back, so a mesh that several nodes use, a sparse or
  // quantized POSITION and morph targets are bad input. A background takes them as they are.
  bool foreground = true;
  // Node names, in order. Empty: for the foreground the file's only mesh node, for a
  // background every mesh node of the default scene. A foreground name must name exactly one
  // node of the file, with a mesh; a background name may name none in this file.
  std::vector<std::string> nodes;
  // Background: node names left out (the foreground's nodes when it is the same file).
  std::vector<std::string> excluded;
};

// The bytes of an external buffer, by its uri resolved against the .gltf file's folder; nothing
// with `outError` set when it cannot be read.
using GltfExternalReader =
    std::function<std::optional<std::string>(const std::string& path, std::string& outError)>;

// Reads the glTF file at `path` (.glb when its content starts with the GLB magic). On bad
// input: nothing, and `outError` set to one line naming the file.
std::optional<GltfMesh> readGltf(const std::string& path,
                                 const GltfLayerChoice& choice,
                                 std::string& outError);

// The same over bytes in memory; external buffers come from `external`.
std::optional<GltfMesh> parseGltf(std::string path,
                                  std::string bytes,
                                  const GltfLayerChoice& choice,
                                  const GltfExternalReader& external,
                                  std::string& outError);

// The global transform of a node from its matrix, or its translation, rotation (a unit
// quaternion x y z w) and scale, as T R S; exposed for tests.
GltfMatrix nodeMatrix(const JsonValue& node);
GltfMatrix multiply(const GltfMatrix& a, const GltfMatrix& b);
// The inverse of an affine matrix; nothing when it has none.
std::optional<GltfMatrix> affineInverse(const GltfMatrix& m);
Position transformPoint(const GltfMatrix& m, const Position& p);

}  // namespace veskel::cli
