// Writes one benchmark scene to files, for the runs of the whole command and of a peer program
// on the same scene: the foreground and the background layer each as an OBJ file (v and f lines,
// every number the shortest text that reads back to the same double) and as raw arrays (see
// writeRaw), from which a peer builds its meshes without a reader of its own in the way.
//   veskel_bench_scene MODE P T PREFIX
// MODE 0 Flat Z, 1 Pipe, 2 Ball, 3 Fit with Magnet (the scene of Ball); writes PREFIX.fg.obj,
// PREFIX.bg.obj, PREFIX.fg.raw and PREFIX.bg.raw.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_scenes.h"

namespace veskel::bench {
namespace {

// One layer's points and faces, corners numbered from 0 within the layer.
struct LayerMesh {
  std::vector<double> positions;  // x y z per point
  std::vector<int32_t> faceSizes;
  std::vector<int32_t> corners;
};

LayerMesh layerMesh(const modeler::Scene& scene, modeler::Side side) {
  LayerMesh mesh;
  std::vector<int32_t> local(scene.pointCount(), -1);
  for (const modeler::Layer& layer : scene.layers()) {
    if (layer.side != side) continue;
    for (std::size_t p : layer.points) {
      local[p] = int32_t(mesh.positions.size() / 3);
      for (int k = 0; k < 3; ++k) mesh.positions.push_back(scene.pointAt(p).position[k]);
    }
    for (std::size_t q : layer.polygons) {
      const auto& corners = scene.polygonAt(q).points;
      mesh.faceSizes.push_back(int32_t(corners.size()));
      for (PointHandle h : corners) mesh.corners.push_back(local[modeler::Scene::pointIndex(h)]);
    }
  }
  return mesh;
}

bool writeObj(const LayerMesh& mesh, const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  std::string text;
  char number[32];
  const auto flush = [&] {
    std::fwrite(text.data(), 1, text.size(), file);
    text.clear();
  };
  for (std::size_t k = 0; k < mesh.positions.size(); k += 3) {
    text += "v";
    for (int a = 0; a < 3; ++a) {
      text += ' ';
      text.append(number, std::to_chars(number, number + sizeof number, mesh.positions[k + a]).ptr);
    }
    text += '\n';
    if (text.size() > (1u << 20)) flush();
  }
  std::size_t at = 0;
  for (int32_t size : mesh.faceSizes) {
    text += "f";
    for (int32_t c = 0; c < size; ++c) {
      text += ' ';
      text.append(number,
                  std::to_chars(number, number + sizeof number, mesh.corners[at++] + 1).ptr);
    }
    text += '\n';
    if (text.size() > (1u << 20)) flush();
  }
  flush();
  return std::fclose(file) == 0;
}

// Three little-endian int64 (points, faces, corners), then the positions as float64 x y z, the
// face sizes as int32 and the corners as int32, 0-based.
bool writeRaw(const LayerMesh& mesh, const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const int64_t counts[3] = {int64_t(mesh.positions.size() / 3), int64_t(mesh.faceSizes.size()),
                             int64_t(mesh.corners.size())};
  std::fwrite(counts, sizeof counts, 1, file);
  std::fwrite(mesh.positions.data(), sizeof(double), mesh.positions.size(), file);
  std::fwrite(mesh.faceSizes.data(), sizeof(int32_t), mesh.faceSizes.size(), file);
  std::fwrite(mesh.corners.data(), sizeof(int32_t), mesh.corners.size(), file);
  return std::fclose(file) == 0;
}

}  // namespace
}  // namespace veskel::bench

int main(int argc, char** argv) {
  using namespace veskel::bench;
  if (argc != 5) {
    std::fprintf(stderr, "usage: veskel_bench_scene MODE P T PREFIX\n");
    return 1;
  }
  const auto mode = BenchMode(std::atoi(argv[1]));
  const modeler::Scene scene =
      makeScene(mode, std::size_t(std::atoll(argv[2])), std::size_t(std::atoll(argv[3])));
  const std::string prefix = argv[4];
  const LayerMesh fg = layerMesh(scene, modeler::Side::Foreground);
  const LayerMesh bg = layerMesh(scene, modeler::Side::Background);
  if (!writeObj(fg, prefix + ".fg.obj") || !writeObj(bg, prefix + ".bg.obj") ||
      !writeRaw(fg, prefix + ".fg.raw") || !writeRaw(bg, prefix + ".bg.raw")) {
    std::fprintf(stderr, "veskel_bench_scene: cannot write %s.*\n", prefix.c_str());
    return 1;
  }
  return 0;
}
