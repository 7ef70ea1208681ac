// The Morton order and its prefix tree, built on all cores, against plain sequential forms: a
// stable sort by code and a recursive split, on sizes that span several sort chunks and several
// subtrees, with repeated codes, NaN coordinates and positions of one extent.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

#include "support/morton_tree.h"

namespace veskel {
namespace {

std::vector<Vec3> positionsOf(int kind, std::size_t n, uint64_t seed) {
  std::mt19937_64 r(seed);
  std::vector<Vec3> p(n);
  for (Vec3& v : p) {
    switch (kind) {
      case 0:
        v = {double(r() % 100000), double(r() % 1000) * 0.5, -double(r() % 77)};
        break;
      case 1:  // few cells: long runs of equal codes
        v = {double(r() % 3), 0.0, double(r() % 2)};
        break;
      default:  // NaN coordinates go to cell 0, the rest spread over many magnitudes
        v = {std::ldexp(1.0, int(r() % 60) - 30), r() % 5 == 0 ? NAN : double(r() % 7), 1.0};
    }
  }
  return p;
}

TEST(MortonOrder, SortsByCodeThenIndex) {
  for (int kind = 0; kind < 3; ++kind) {
    for (std::size_t n : {std::size_t(1), std::size_t(1000), std::size_t(300000)}) {
      SCOPED_TRACE(testing::Message() << "kind " << kind << " n " << n);
      const std::vector<Vec3> p = positionsOf(kind, n, n + kind);
      Vec3 lo{INFINITY, INFINITY, INFINITY}, hi{-INFINITY, -INFINITY, -INFINITY};
      for (const Vec3& v : p) {
        lo = {std::min(lo.x, v.x), std::min(lo.y, v.y), std::min(lo.z, v.z)};
        hi = {std::max(hi.x, v.x), std::max(hi.y, v.y), std::max(hi.z, v.z)};
      }
      const MortonGrid grid = mortonGrid(lo, hi);
      std::vector<uint32_t> expected(n);
      std::iota(expected.begin(), expected.end(), 0u);
      std::stable_sort(expected.begin(), expected.end(), [&](uint32_t a, uint32_t b) {
        return mortonCode(grid, p[a]) < mortonCode(grid, p[b]);
      });
      const MortonOrder order = mortonOrder(p);
      ASSERT_EQ(order.order, expected);
      for (std::size_t i = 0; i < n; ++i) {
        ASSERT_EQ(order.codes[i], mortonCode(grid, p[order.order[i]])) << i;
      }
    }
  }
}

// The tree as the plain recursion makes it: preorder (a node, its left subtree, its right
// subtree) reversed, so that children come before parents.
void splitPlainly(const std::vector<uint64_t>& codes,
                  uint32_t first,
                  uint32_t count,
                  uint32_t leafSize,
                  std::vector<MortonNode>& preorder) {
  const std::size_t self = preorder.size();
  preorder.push_back({first, count, kNoChild, kNoChild});
  if (count <= leafSize) return;
  uint32_t split = first + count / 2;
  const uint64_t a = codes[first], b = codes[first + count - 1];
  if (a != b) {
    const uint64_t bit = uint64_t{1} << (63 - std::countl_zero(a ^ b));
    split = first;
    while ((codes[split] & bit) == 0) ++split;
  }
  preorder[self].left = uint32_t(preorder.size());
  splitPlainly(codes, first, split - first, leafSize, preorder);
  preorder[self].right = uint32_t(preorder.size());
  splitPlainly(codes, split, first + count - split, leafSize, preorder);
}

TEST(MortonTree, MatchesThePlainRecursiveSplit) {
  for (int kind = 0; kind < 3; ++kind) {
    for (uint32_t leafSize : {1u, 6u}) {
      SCOPED_TRACE(testing::Message() << "kind " << kind << " leaf size " << leafSize);
      const MortonOrder order = mortonOrder(positionsOf(kind, 100000, 7 + kind));
      std::vector<MortonNode> preorder;
      splitPlainly(order.codes, 0, uint32_t(order.codes.size()), leafSize, preorder);
      const uint32_t last = uint32_t(preorder.size() - 1);
      std::vector<MortonNode> expected(preorder.size());
      for (uint32_t i = 0; i < preorder.size(); ++i) {
        MortonNode node = preorder[i];
        if (node.left != kNoChild) {
          node.left = last - node.left;
          node.right = last - node.right;
        }
        expected[last - i] = node;
      }
      const std::vector<MortonNode> tree = mortonTree(order.codes, leafSize);
      ASSERT_EQ(tree.size(), expected.size());
      for (std::size_t i = 0; i < tree.size(); ++i) {
        ASSERT_TRUE(tree[i].first == expected[i].first && tree[i].count == expected[i].count &&
                    tree[i].left == expected[i].left && tree[i].right == expected[i].right)
            << "node " << i;
      }
    }
  }
  EXPECT_TRUE(mortonTree({}, 6).empty());
}

}  // namespace
}  // namespace veskel
