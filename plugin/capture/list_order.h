// The records of a list, by address, in list order. A list whose records were all appended
// through its store, in order, is read from the store on all cores; any other is walked.
#pragma once

#include <atomic>
#include <cstddef>

#include "base/chunk_store.h"
#include "base/fresh_vector.h"
#include "base/parallel_blocks.h"
#include "capture/work_lists.h"

namespace veskel {

// Whether the list is its store's records in store order, checked on all cores; each(k) is
// called for every position k of the store as it is checked, unless the store's size, first or
// last record already show otherwise.
template <typename Store, typename Record, typename EachRecord>
bool runsThroughStore(Store& store, const Chain<Record>& list, const EachRecord& each) {
  if (!(store.size() == list.count && !store.empty() && &store.front() == list.head &&
        &store.back() == list.tail)) {
    return false;
  }
  std::atomic<bool> chained{true};
  // Blocks of 16384 records (1 to 2 MB) still give every core some of a list of 200k.
  parallelBlocks(store.size(), 16384, [&](std::size_t begin, std::size_t end) {
    bool inOrder = true;
    for (std::size_t k = begin; k < end; ++k) {
      each(k);
      inOrder = inOrder && (k + 1 == store.size() || store[k].next == &store[k + 1]);
    }
    if (!inOrder) chained.store(false, std::memory_order_relaxed);
  });
  return chained.load(std::memory_order_relaxed);
}

// Store is ChunkStore<Record>, const when Pointer is.
template <typename Store, typename Record, typename Pointer>
void recordsInListOrder(Store& store, const Chain<Record>& list, FreshVector<Pointer*>& out) {
  out.clear();
  if (store.size() == list.count) {
    out.resize(store.size());
    if (runsThroughStore(store, list, [&](std::size_t k) { out[k] = &store[k]; })) return;
    out.clear();
  }
  out.reserve(list.count);
  for (Record* r = list.head; r != nullptr; r = r->next) out.push_back(r);
}

}  // namespace veskel
