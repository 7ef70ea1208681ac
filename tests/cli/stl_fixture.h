// A small STL file, ASCII and binary: a square of two facets sharing an edge, and a triangle
// apart, so that shared corners, a facet that keeps its normal and the attribute bytes are
// all there.
#pragma once

#include <string>

#include "cli/binary_bytes.h"

namespace veskel::cli::testing {

inline constexpr float kStlFacets[3][3][3] = {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}},
                                              {{0, 0, 0}, {1, 1, 0}, {0, 1, 0}},
                                              {{5, 5, 5}, {6, 5, 5}, {5, 6, 5}}};

// The ASCII file: two solids, the square's second facet in capitals with its corners written
// otherwise ("-0" is the same position as "0"), the triangle apart on one line.
inline constexpr char kAsciiStl[] =
    "solid square made by hand\n"
    "  facet normal 0 0 1\n"
    "    outer loop\n"
    "      vertex 0 0 0\n"
    "      vertex 1 0 0\n"
    "      vertex 1.0 1 0\n"
    "    endloop\n"
    "  endfacet\n"
    "  FACET NORMAL 0 0 1.0\n"
    "    OUTER LOOP\n"
    "      VERTEX -0 0 0\n"
    "      VERTEX 1 1 0\n"
    "      VERTEX\t0 1e0 0.0\n"
    "    ENDLOOP\n"
    "  ENDFACET\n"
    "endsolid square\n"
    "solid apart\n"
    "facet normal nan nan nan outer loop vertex 5 5 5 vertex 6 5 5 vertex 5 6 5 endloop endfacet\n"
    "endsolid apart\n";

inline std::string binaryStl() {
  BinaryBytes bytes;
  std::string header = "solid but binary: a header of 80 bytes";
  header.resize(80, ' ');
  bytes.text(header);
  bytes.put(uint32_t{3});
  for (int f = 0; f < 3; ++f) {
    bytes.put(0.0f).put(0.0f).put(f == 2 ? 0.5f : 1.0f);
    for (const auto& corner : kStlFacets[f]) {
      for (const float c : corner) bytes.put(c);
    }
    bytes.put(static_cast<uint16_t>(0x8000 + f));
  }
  return bytes.str();
}

}  // namespace veskel::cli::testing
