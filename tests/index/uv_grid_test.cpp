// The uniform grid against a scan of every box: a position's cell must list, ascending and each
// once, every triangle one of whose boxes contains the position, whatever the number of boxes
// of each item and the shape of the grid.
#include "index/uv_grid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <vector>

#include "support/random.h"

namespace veskel {
namespace {

using test::Random;

// Items with their boxes given outright; item k is the triangle triangleOf[k].
class ListedBoxes final : public UvGrid::Boxes {
 public:
  std::vector<std::vector<UvBox>> boxes;
  std::vector<uint32_t> triangleOf;
  bool keep = false;

  bool keepCells() const override { return keep; }

  int boxesOf(std::size_t k, UvBox* out, uint32_t& triangle) const override {
    triangle = triangleOf[k];
    std::copy(boxes[k].begin(), boxes[k].end(), out);
    return static_cast<int>(boxes[k].size());
  }
};

bool contains(const UvBox& b, double u, double v) {
  return b.loU <= u && u <= b.hiU && b.loV <= v && v <= b.hiV;
}

struct Case {
  const char* name;
  std::size_t items;
  bool thin;  // every box on v = 0: a grid one cell high and, past 65536 cells, too wide for
              // the build's 16-bit cell numbers
  bool keep;  // the cells kept from the count to the fill
};

TEST(UvGrid, ListsEachTriangleOnceInEveryCellOfItsBoxes) {
  for (const Case c :
       {Case{"square", 30000, false, true}, Case{"square made twice", 30000, false, false},
        Case{"thin", 140000, true, true}}) {
    Random r(c.items);
    ListedBoxes source;
    source.keep = c.keep;
    source.triangleOf.resize(c.items);
    std::iota(source.triangleOf.begin(), source.triangleOf.end(), 0u);
    // Items in an order other than their triangles', as the tree's order is.
    std::shuffle(source.triangleOf.begin(), source.triangleOf.end(), std::mt19937_64(c.items));
    for (std::size_t k = 0; k < c.items; ++k) {
      std::vector<UvBox> some;
      // Most items have one box; some none, some two or three, overlapping or apart.
      const int count = k % 17 == 0 ? 0 : (k % 13 == 0 ? 2 + int(k % 2) : 1);
      const double u = r.range(-100, 100), v = c.thin ? 0.0 : r.range(-50, 50);
      for (int b = 0; b < count; ++b) {
        const double du = u + b * r.range(-1, 1), size = r.range(0, c.thin ? 0.01 : 0.5);
        some.push_back({float(du), float(du + size), float(c.thin ? 0.0 : v - size),
                        float(c.thin ? 0.0 : v + size)});
      }
      source.boxes.push_back(some);
    }
    const UvGrid grid(c.items, source, 2.0, 8.0);
    for (int q = 0; q < 400; ++q) {
      // A box's own corner or a random place.
      const std::vector<UvBox>& near = source.boxes[std::size_t(r.below(int(c.items)))];
      double u = r.range(-101, 101), v = c.thin ? 0.0 : r.range(-51, 51);
      if (!near.empty() && q % 2 == 0) {
        u = near[0].loU;
        v = near[0].hiV;
      }
      std::vector<uint32_t> must;
      for (std::size_t k = 0; k < c.items; ++k) {
        for (const UvBox& b : source.boxes[k]) {
          if (contains(b, u, v)) {
            must.push_back(source.triangleOf[k]);
            break;
          }
        }
      }
      const UvGrid::Span span = grid.candidates(u, v);
      ASSERT_TRUE(std::adjacent_find(span.begin, span.end, std::greater_equal<uint32_t>()) ==
                  span.end)
          << c.name << " query " << q << ": not ascending, or a triangle twice";
      for (const uint32_t t : must) {
        ASSERT_TRUE(std::binary_search(span.begin, span.end, t))
            << c.name << " query " << q << " triangle " << t;
      }
      // A cell is a small part of the grid.
      EXPECT_LT(std::size_t(span.end - span.begin), c.items / 100) << c.name << " query " << q;
    }
  }
}

}  // namespace
}  // namespace veskel
