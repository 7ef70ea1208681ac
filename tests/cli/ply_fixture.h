// A small scan-like PLY file in each encoding: five points with normals (the last on no face),
// colours and a confidence, a quad and a triangle with a flag each, and an edge element, so that
// every kind of byte the writer must keep is there.
#pragma once

#include <string>

#include "cli/binary_bytes.h"
#include "ply_mesh.h"

namespace veskel::cli::testing {

inline std::string plyHeader(const char* encoding) {
  return std::string("ply\nformat ") + encoding +
         " 1.0\n"
         "comment scanned by hand\n"
         "obj_info units mm\n"
         "element vertex 5\n"
         "property float x\nproperty float y\nproperty float z\n"
         "property float nx\nproperty float ny\nproperty float nz\n"
         "property uchar red\nproperty uchar green\nproperty uchar blue\n"
         "property float confidence\n"
         "element face 2\n"
         "property list uchar int vertex_indices\n"
         "property uchar flags\n"
         "element edge 1\n"
         "property int vertex1\nproperty int vertex2\n"
         "end_header\n";
}

// The points, in order; the faces are (0 1 2 3) and (0 2 3).
inline constexpr float kPlyPoints[5][3] = {
    {0, 0, 0}, {1, 0, 0}, {1, 1, 0.5f}, {0, 1, 0}, {2, 2, 0}};

inline std::string plyFixture(PlyEncoding encoding) {
  if (encoding == PlyEncoding::Ascii) {
    return plyHeader("ascii") +
           "0 0 0 0 0 1 255 128 0 0.5\n"
           "1 0 0 0 0 1 255 128 0 0.25\n"
           "1 1 0.5 0 0 1.0 10 20 30 1\n"
           "0 1 0 0 0 1 1 2 3 nan\n"
           "2 2 0 0.6 0 0.8 5 5 5 0.1\n"
           "4 0 1 2 3 7\n"
           "3 0 2 3 9\n"
           "0 2\n";
  }
  const bool big = encoding == PlyEncoding::BinaryBigEndian;
  BinaryBytes bytes(big);
  bytes.text(plyHeader(big ? "binary_big_endian" : "binary_little_endian"));
  const float confidence[5] = {0.5f, 0.25f, 1.0f, 0.75f, 0.1f};
  for (int k = 0; k < 5; ++k) {
    for (const float c : kPlyPoints[k]) bytes.put(c);
    if (k == 4) {
      bytes.put(0.6f).put(0.0f).put(0.8f);
    } else {
      bytes.put(0.0f).put(0.0f).put(1.0f);
    }
    bytes.put(uint8_t{255}).put(uint8_t{128}).put(static_cast<uint8_t>(k));
    bytes.put(confidence[k]);
  }
  bytes.put(uint8_t{4}).put(int32_t{0}).put(int32_t{1}).put(int32_t{2}).put(int32_t{3});
  bytes.put(uint8_t{7});
  bytes.put(uint8_t{3}).put(int32_t{0}).put(int32_t{2}).put(int32_t{3}).put(uint8_t{9});
  bytes.put(int32_t{0}).put(int32_t{2});
  return bytes.str();
}

}  // namespace veskel::cli::testing
