// A triangle list longer than the indexes number: each index declines at construction, before
// it reads a triangle, so the search falls back to the plain scan instead of wrapped numbers.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <span>

#include "index/centroid_index.h"
#include "index/triangle_bvh.h"
#include "index/triangle_refs.h"

namespace veskel {
namespace {

TEST(IndexSize, AListTooLongToNumberIsDeclined) {
  // The addresses of one triangle more than the indexes number, as untouched address space:
  // reading any of them would find null.
  const std::size_t count = kMaxIndexedTriangles + 1;
  const std::size_t bytes = count * sizeof(const TargetTriangle*);
  void* space =
      ::mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (space == MAP_FAILED) GTEST_SKIP() << "no address space for the list";
  const TriangleRefs triangles(std::span<const TargetTriangle* const>(
      static_cast<const TargetTriangle* const*>(space), count));
  EXPECT_FALSE(TriangleBvh(triangles).usable());
  EXPECT_FALSE(CentroidIndex(triangles).usable());
  ::munmap(space, bytes);
}

}  // namespace
}  // namespace veskel
