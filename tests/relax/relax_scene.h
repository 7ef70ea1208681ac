// Small hand-built work lists and a counting progress monitor for the relaxation pass tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "capture/work_lists.h"
#include "host/host_api.h"
#include "support/record_places.h"

namespace veskel::relax_testing {

inline PointHandle pointHandle(int id) {
  return reinterpret_cast<PointHandle>(static_cast<std::uintptr_t>(id));
}

// Guide polygons first, then point records, as the run builds them, keeping the anchors the
// passes read.
struct RelaxScene {
  WorkLists lists;
  int nextPolygon = 1;

  RelaxScene() { lists.anchorsKept = true; }

  void polygon(std::initializer_list<int> ids) {
    std::vector<PointHandle> handles;
    for (int id : ids) handles.push_back(pointHandle(id));
    appendGuidePolygon(lists,
                       reinterpret_cast<PolygonHandle>(static_cast<std::uintptr_t>(nextPolygon++)),
                       handles.data(), static_cast<int32_t>(handles.size()));
  }

  FitPoint& point(int id, Vec3 position = {}) {
    return *addFitPoint(lists, pointHandle(id), position.x, position.y, position.z);
  }

  // A projected point: moved by `distance` along z, with its anchor at `anchor`.
  FitPoint& movedPoint(int id, Vec3 position, double distance, Vec3 anchor = {}) {
    FitPoint& p = point(id, position);
    recordMove(p, distance);
    p.target = Vec3{position.x, position.y, position.z + distance};
    anchorOf(p) = anchor;
    return p;
  }

  uint32_t placeOf(const FitPoint& p) const { return test::placeOf(lists, p); }
  Vec3& anchorOf(const FitPoint& p) { return test::anchorOf(lists, p); }
};

// Records every call as text ("init(5) step step done ") and answers stop at step `stopAt`
// (counted from 1 over the monitor's life; 0 never stops).
struct FakeMonitor {
  std::string log;
  int steps = 0;
  int stopAt = 0;
  ProgressMonitor table{this, &FakeMonitor::init, &FakeMonitor::step, &FakeMonitor::done};

  FakeMonitor() = default;
  FakeMonitor(const FakeMonitor&) = delete;  // the table points at this one
  FakeMonitor& operator=(const FakeMonitor&) = delete;

  static FakeMonitor& of(void* data) { return *static_cast<FakeMonitor*>(data); }
  static void init(void* data, int32_t total) {
    of(data).log += "init(" + std::to_string(total) + ") ";
  }
  static int32_t step(void* data, int32_t increment) {
    FakeMonitor& m = of(data);
    m.log += increment == 1 ? "step " : "step(" + std::to_string(increment) + ") ";
    ++m.steps;
    return m.steps == m.stopAt ? 1 : 0;
  }
  static void done(void* data) { of(data).log += "done "; }
};

// The log of one monitor life: init with `total`, `steps` steps, done.
inline std::string monitorLife(int32_t total, int steps) {
  std::string s = "init(" + std::to_string(total) + ") ";
  for (int i = 0; i < steps; ++i) s += "step ";
  return s + "done ";
}

}  // namespace veskel::relax_testing
