// The k-th allocation of an activation fails, for every k of a small run, in the real module and
// the headless host alike: the activation either ends as if nothing had failed (the module went
// on without that memory) or reports the failure and moves no point; it never leaves the mesh
// edit open, and the next activation runs as if nothing had happened.
//
// The allocation functions of the whole process (the module's and the C++ library's calls bind
// to the executable's) are replaced here. Unarmed, they are malloc and free.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "shell/activate.h"
#include "support/veskel_module.h"

namespace {

std::atomic<int64_t> gFailAt{0};  // the allocation, counted from 1, that fails; 0 none
std::atomic<int64_t> gCount{0};   // allocations since the last arming
std::atomic<bool> gFailed{false};

void* allocate(std::size_t size) {
  const int64_t failAt = gFailAt.load(std::memory_order_relaxed);
  if (failAt != 0 && gCount.fetch_add(1) + 1 == failAt) {
    gFailed = true;
    // As the library's own allocation does: the new handler first, which may throw.
    if (std::new_handler handler = std::get_new_handler()) handler();
    throw std::bad_alloc();
  }
  for (;;) {
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

void* allocateNoThrow(std::size_t size) noexcept {
  try {
    return allocate(size);
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return allocateNoThrow(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return allocateNoThrow(size);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace veskel::testing {
namespace {

using modeler::Host;
using modeler::Position;

// A 4 x 4 sheet of quads at z = 0 under a 3 x 3 sheet at z = 2, all points selected.
struct Sheets : TwoLayers {
  Sheets() {
    const int n = 4;
    for (int j = 0; j < n; ++j) {
      for (int i = 0; i < n; ++i) fg.push_back(fgPoint({i * 1.0, j * 1.0, 0.0}));
    }
    for (int j = 0; j + 1 < n; ++j) {
      for (int i = 0; i + 1 < n; ++i) {
        const int k = j * n + i;
        fgPolygon({fg[k], fg[k + 1], fg[k + n + 1], fg[k + n]});
        bgPolygon({{i - 0.5, j - 0.5, 2.0 + 0.1 * i},
                   {i + 1.5, j - 0.5, 2.0},
                   {i + 1.5, j + 1.5, 2.0 + 0.1 * j},
                   {i - 0.5, j + 1.5, 2.0}});
      }
    }
  }
  std::vector<Position> positions() const {
    std::vector<Position> out;
    for (PointHandle p : fg) out.push_back(scene.position(p));
    return out;
  }
  std::vector<PointHandle> fg;
};

struct RunSetup {
  const char* name;
  void (*panel)(modeler::PanelScript&);
};

TEST(AllocationFault, EveryAllocationOfARunFailsInTurnAndTheRunEndsCleanly) {
  const RunSetup setups[] = {
      {"flat with both passes",
       [](modeler::PanelScript& p) {
         p.setNumber("Thickness", 0.25).setNumber("OverMove", 0.5).setNumber("ForceMove", 0.5);
       }},
      {"fit with the magnet",
       [](modeler::PanelScript& p) {
         p.chooseText("Mode", "Fit").chooseText("Direction", "-").setNumber("Magnet", 0.5);
       }},
  };
  auto module = loadModule();
  ASSERT_NE(module, nullptr);
  for (const RunSetup& setup : setups) {
    SCOPED_TRACE(setup.name);
    const Sheets start;
    const std::vector<Position> before = start.positions();

    // The run as it goes without a failure, and how many allocations it makes.
    Sheets reference = start;
    std::vector<Position> fitted;
    int64_t allocations = 0;
    {
      Host host(reference.scene);
      setup.panel(host.panel);
      gCount = 0;
      gFailAt = INT64_MAX;
      ASSERT_EQ(host.activate(*module), 0);
      gFailAt = 0;
      allocations = gCount.load();
      ASSERT_FALSE(host.allocationFailed());
      ASSERT_FALSE(host.serviceFailed());
      fitted = reference.positions();
      ASSERT_NE(fitted, before);
    }
    ASSERT_GT(allocations, 10);

    int failedRuns = 0;
    for (int64_t k = 1; k <= allocations; ++k) {
      SCOPED_TRACE(k);
      Sheets s = start;
      Host host(s.scene);
      setup.panel(host.panel);
      gFailed = false;
      gCount = 0;
      gFailAt = k;
      const int32_t result = host.activate(*module);
      gFailAt = 0;
      if (!gFailed) continue;  // the threads' allocations shifted: this run made fewer
      EXPECT_TRUE(host.allocationFailed());
      EXPECT_FALSE(host.meshEditOpen());
      if (result == 0 && !host.serviceFailed()) {
        // Reported as a run that went through: it must be the whole run.
        EXPECT_EQ(s.positions(), fitted);
      } else {
        ++failedRuns;
        // Either the module reports it, or the host knows that one of its services failed
        // (a failed look-up may have led the module to another of its results).
        EXPECT_TRUE(result == kRunFailed || host.serviceFailed()) << result;
        // A failure in the module moves nothing. One in the host's own move of a point comes
        // after the module's run, which cannot learn of it: the host reports it instead.
        if (result == kRunFailed) {
          EXPECT_EQ(s.positions(), before) << "a failed run moved points";
        }
        EXPECT_LE(host.callsNamed("finish").size(), 1u);
      }

      // The module is whole again: the next run is the reference run.
      Sheets again = start;
      Host next(again.scene);
      setup.panel(next.panel);
      ASSERT_EQ(next.activate(*module), 0);
      EXPECT_EQ(again.positions(), fitted);
    }
    EXPECT_GT(failedRuns, 0);
  }
}

}  // namespace
}  // namespace veskel::testing
