#include "base/chunk_store.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "base/parallel_blocks.h"

namespace veskel {
namespace {

struct Record {
  uint64_t id;
  double value = 7.0;  // value-initialisation must run the initialiser
  Record* next;
};

// Records are value-initialised when handed out, keep their addresses as the store grows over
// slabs of every size (those cleared on all cores included), read back and walked in order,
// and are gone after release; with and without worker threads.
TEST(ChunkStore, GrowsOverSlabsKeepingRecordsInPlace) {
  for (const bool team : {false, true}) {
    SCOPED_TRACE(team ? "team on demand" : "no team");
    std::optional<TeamOnDemand> onDemand;
    if (team) onDemand.emplace();
    ChunkStore<Record> store;
    std::vector<Record*> made;
    const std::size_t n = 300000;
    for (std::size_t i = 0; i < n; ++i) {
      Record& r = store.emplace_back();
      ASSERT_EQ(r.id, 0u) << i;
      ASSERT_EQ(r.value, 7.0) << i;
      ASSERT_EQ(r.next, nullptr) << i;
      r.id = i + 1;
      r.value = double(i);
      made.push_back(&r);
    }
    ASSERT_EQ(store.size(), n);
    for (std::size_t i = 0; i < n; ++i) {
      ASSERT_EQ(&store[i], made[i]) << i;
      ASSERT_EQ(store[i].id, i + 1) << i;
    }
    EXPECT_EQ(&store.front(), made.front());
    EXPECT_EQ(&store.back(), made.back());
    // A walk over the store visits the records in the order they were made, each once.
    std::size_t walked = 0;
    for (Record& r : store) {
      ASSERT_EQ(&r, made[walked]) << walked;
      ++walked;
    }
    EXPECT_EQ(walked, n);
    const ChunkStore<Record>& seen = store;
    walked = 0;
    for (const Record& r : seen) {
      ASSERT_EQ(&r, made[walked]) << walked;
      ++walked;
    }
    EXPECT_EQ(walked, n);
    store.extendTo(n + 5000);
    EXPECT_EQ(store.size(), n + 5000);
    EXPECT_EQ(store[n + 4999].value, 7.0);
    EXPECT_EQ(&store[n - 1], made.back());
    store.release();
    EXPECT_TRUE(store.empty());
    EXPECT_EQ(store.emplace_back().id, 0u);
  }
}

}  // namespace
}  // namespace veskel
