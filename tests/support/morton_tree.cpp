#include "support/morton_tree.h"

#include <algorithm>
#include <memory>

#include "base/parallel_blocks.h"
#include "geometry/box.h"

namespace veskel {

MortonOrder mortonOrder(const std::vector<Vec3>& positions) {
  const std::size_t n = positions.size();
  // The box of all positions, block by block.
  constexpr std::size_t kBlock = 65536;
  const Box all = reduceBlocks(
      n, kBlock, Box{}, [&](Box& b, std::size_t i) { b.add(positions[i]); },
      [](Box& whole, const Box& b) { whole.merge(b); });
  const MortonGrid grid = mortonGrid(all.lo, all.hi);
  std::vector<uint64_t> keys(n);
  parallelBlocks(n, kBlock, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      keys[i] = mortonCode(grid, positions[i]) << kMortonIndexBits | i;
    }
  });
  // The spare buffer is left uninitialised: its pages are first touched on all cores.
  sortMortonKeys(keys.data(), std::unique_ptr<uint64_t[]>(new uint64_t[n]).get(), n);
  MortonOrder result;
  result.order.resize(n);
  parallelBlocks(n, kBlock, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      result.order[i] = static_cast<uint32_t>(keys[i] & ((uint64_t{1} << kMortonIndexBits) - 1));
      keys[i] >>= kMortonIndexBits;
    }
  });
  result.codes = std::move(keys);
  return result;
}

namespace {

uint32_t splitOf(const std::vector<uint64_t>& codes, uint32_t first, uint32_t count) {
  return mortonSplit(codes.data(), first, first + count, 0);
}

// The subtree of one range in preorder (a node, its left subtree, its right subtree), children
// named by their preorder position within the subtree.
void appendPreorder(const std::vector<uint64_t>& codes,
                    uint32_t first,
                    uint32_t count,
                    uint32_t leafSize,
                    std::vector<MortonNode>& nodes) {
  struct Task {
    uint32_t first, count, parent;
    bool isLeft;
  };
  const std::size_t start = nodes.size();
  std::vector<Task> stack{{first, count, kNoChild, false}};
  while (!stack.empty()) {
    const Task task = stack.back();
    stack.pop_back();
    const uint32_t self = static_cast<uint32_t>(nodes.size() - start);
    nodes.push_back({task.first, task.count, kNoChild, kNoChild});
    if (task.parent != kNoChild) {
      (task.isLeft ? nodes[start + task.parent].left : nodes[start + task.parent].right) = self;
    }
    if (task.count <= leafSize) continue;
    const uint32_t split = splitOf(codes, task.first, task.count);
    stack.push_back({split, task.first + task.count - split, self, false});
    stack.push_back({task.first, split - task.first, self, true});
  }
}

}  // namespace

std::vector<MortonNode> mortonTree(const std::vector<uint64_t>& codes, uint32_t leafSize) {
  std::vector<MortonNode> nodes;
  if (codes.empty()) return nodes;
  const uint32_t n = static_cast<uint32_t>(codes.size());

  // The top of the tree, split on this thread down to ranges of at most `grain` codes; those
  // ranges' subtrees are then built on all cores. Both parts are numbered in one preorder.
  const uint32_t grain = std::max<uint32_t>({leafSize, 8192, n / 256});
  struct Part {
    uint32_t first, count;
    bool subtree;          // built apart (a range of at most `grain` codes, or a leaf)
    uint32_t left, right;  // a top node's children: indices into parts
  };
  std::vector<Part> parts;
  const auto expand = [&](const auto& self, uint32_t first, uint32_t count) -> uint32_t {
    const uint32_t at = static_cast<uint32_t>(parts.size());
    const bool subtree = count <= grain;
    parts.push_back({first, count, subtree, 0, 0});
    if (subtree) return at;
    const uint32_t split = splitOf(codes, first, count);
    const uint32_t left = self(self, first, split - first);
    const uint32_t right = self(self, split, first + count - split);
    parts[at].left = left;
    parts[at].right = right;
    return at;
  };
  expand(expand, 0, n);

  std::vector<uint32_t> subtreeOf(parts.size(), kNoChild);
  std::vector<uint32_t> subtreeParts;
  for (uint32_t p = 0; p < parts.size(); ++p) {
    if (parts[p].subtree) {
      subtreeOf[p] = static_cast<uint32_t>(subtreeParts.size());
      subtreeParts.push_back(p);
    }
  }
  // Subtrees in preorder with local names, then every part's preorder position.
  std::vector<std::vector<MortonNode>> subtrees(subtreeParts.size());
  parallelBlocks(subtreeParts.size(), 1, [&](std::size_t begin, std::size_t end) {
    for (std::size_t s = begin; s < end; ++s) {
      const Part& part = parts[subtreeParts[s]];
      subtrees[s].reserve(2 * (part.count / leafSize + 1));
      appendPreorder(codes, part.first, part.count, leafSize, subtrees[s]);
    }
  });
  std::vector<uint32_t> position(parts.size());
  uint32_t total = 0;
  for (uint32_t p = 0; p < parts.size(); ++p) {
    position[p] = total;
    total += parts[p].subtree ? static_cast<uint32_t>(subtrees[subtreeOf[p]].size()) : 1;
  }

  // Preorder reversed, so that every node follows its children and the root is last.
  nodes.resize(total);
  const uint32_t last = total - 1;
  for (uint32_t p = 0; p < parts.size(); ++p) {
    const Part& part = parts[p];
    if (part.subtree) continue;
    nodes[last - position[p]] = {part.first, part.count, last - position[part.left],
                                 last - position[part.right]};
  }
  parallelBlocks(subtreeParts.size(), 1, [&](std::size_t begin, std::size_t end) {
    for (std::size_t s = begin; s < end; ++s) {
      const uint32_t base = position[subtreeParts[s]];
      for (std::size_t k = 0; k < subtrees[s].size(); ++k) {
        MortonNode node = subtrees[s][k];
        if (node.left != kNoChild) {
          node.left = last - (base + node.left);
          node.right = last - (base + node.right);
        }
        nodes[last - (base + k)] = node;
      }
    }
  });
  return nodes;
}

}  // namespace veskel
