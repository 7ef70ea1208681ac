#include "capture/handle_index.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

namespace veskel {
namespace {

const void* handleOf(uintptr_t key) { return reinterpret_cast<const void*>(key); }

// Every layout must give each handle the first value stored for it and nothing for others,
// whether the planned handles were dense (the array), sparse (the table), or the plan missed
// some (the array gives way to the table part-way).
TEST(HandleIndex, KeepsTheFirstValueOfEveryHandleInEveryLayout) {
  std::mt19937_64 random(5);
  struct Case {
    const char* name;
    std::vector<uintptr_t> planned;
    std::vector<uintptr_t> inserted;  // the planned ones when empty
  };
  std::vector<Case> cases(6);
  cases[0].name = "consecutive numbers from 1";
  for (uintptr_t k = 1; k <= 5000; ++k) cases[0].planned.push_back(k);
  cases[1].name = "records 48 bytes apart";
  for (uintptr_t k = 0; k < 5000; ++k) cases[1].planned.push_back(0x7f0000001000 + 48 * k);
  cases[2].name = "random";
  for (int k = 0; k < 5000; ++k) cases[2].planned.push_back(random() | 1);
  cases[3].name = "planned dense, then far handles";
  for (uintptr_t k = 0; k < 3000; ++k) cases[3].planned.push_back(8 * k);
  cases[3].inserted = cases[3].planned;
  for (uintptr_t k = 0; k < 2000; ++k) cases[3].inserted.push_back((uintptr_t{1} << 40) + 1 + k);
  cases[4].name = "the null handle among others";
  cases[4].planned = {0, 16, 32, 16, 0};
  // Their span does not fit a count of cells: (hi - lo) + 1 wraps to 0.
  cases[5].name = "handles across the whole address range";
  cases[5].planned = {0, UINTPTR_MAX, 1, 12345};

  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.inserted.empty()) c.inserted = c.planned;
    // Each handle a second time with another value, which must not replace the first.
    std::vector<uintptr_t> order = c.inserted;
    order.insert(order.end(), c.inserted.begin(), c.inserted.end());
    HandleIndex index;
    index.planFor(c.planned.size(), [&](const auto& visit) {
      for (uintptr_t k : c.planned) visit(handleOf(k));
    });
    if (index.arrayLayout()) {
      for (uintptr_t k : c.planned) ASSERT_LT(index.cellOf(handleOf(k)), index.cellCount()) << k;
    }
    std::unordered_map<uintptr_t, uint32_t> first;
    for (std::size_t i = 0; i < order.size(); ++i) {
      const uint32_t expected = first.try_emplace(order[i], static_cast<uint32_t>(i)).first->second;
      ASSERT_EQ(index.insertFirst(handleOf(order[i]), static_cast<uint32_t>(i)), expected);
    }
    EXPECT_EQ(index.size(), first.size());
    for (const auto& [key, value] : first) ASSERT_EQ(index.find(handleOf(key)), value) << key;
    for (uintptr_t absent : {uintptr_t{3}, uintptr_t{0x7f0000001000 + 20},
                             uintptr_t{0x7f0000001000 + 48 * 5000}, uintptr_t{1} << 50}) {
      if (first.count(absent) == 0) {
        EXPECT_EQ(index.find(handleOf(absent)), HandleIndex::kAbsent) << absent;
      }
    }
  }
}

// Bounds summed up in parts and merged equal those of all the handles at once: the same range
// and the same common step (the trailing zeros of the differences), whatever the split.
TEST(HandleIndex, BoundsMergedFromPartsEqualTheWhole) {
  std::mt19937_64 random(9);
  std::vector<std::vector<uintptr_t>> sets(5);
  for (uintptr_t k = 0; k < 300; ++k) sets[0].push_back(1000 - k);  // descending numbers
  for (uintptr_t k = 0; k < 300; ++k) sets[1].push_back(96 * (k % 37) + 48 * 7);  // step 16
  for (int k = 0; k < 300; ++k) sets[2].push_back(random());
  for (uintptr_t k = 0; k < 300; ++k) sets[3].push_back(uintptr_t{1} << 63 | 64 * k);  // wraps
  // Step 64 within each half, 8 across them.
  for (uintptr_t k = 0; k < 300; ++k) sets[4].push_back(64 * k + (k < 150 ? 0 : 8));
  for (const auto& keys : sets) {
    HandleIndex::KeyBounds whole;
    for (uintptr_t k : keys) whole.add(handleOf(k));
    for (std::size_t cut1 : {0, 1, 100}) {
      for (std::size_t cut2 : {150, 299, 300}) {
        HandleIndex::KeyBounds parts[3];
        for (std::size_t i = 0; i < keys.size(); ++i) {
          parts[i < cut1 ? 0 : i < cut2 ? 1 : 2].add(handleOf(keys[i]));
        }
        HandleIndex::KeyBounds merged;
        for (const auto& part : parts) merged.merge(part);
        ASSERT_TRUE(merged.any);
        EXPECT_EQ(merged.lo, whole.lo);
        EXPECT_EQ(merged.hi, whole.hi);
        EXPECT_EQ(std::countr_zero(merged.offsets), std::countr_zero(whole.offsets))
            << cut1 << " " << cut2;
      }
    }
  }
}

}  // namespace
}  // namespace veskel
