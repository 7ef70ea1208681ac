// Fuzz target: one whole run of the real VESKEL.p through the headless host, on a scene and
// settings decoded from the input. Whatever the input, the run must end, leave every point that
// is not a selected foreground point exactly where it was, give every selected point a finite
// position, and move nothing at all when it showed a message or the user stopped it.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz_scene.h"
#include "modeler/host.h"
#include "modeler/module.h"

namespace veskel::fuzz {

namespace {

// Loaded once for the whole fuzzing session and never unloaded: the coverage counters of the
// module must stay mapped, and every run sets every control, so no setting carries over.
const modeler::Module& module() {
  static const modeler::Module* loaded = [] {
    std::string error;
    std::unique_ptr<modeler::Module> m = modeler::Module::load(VESKEL_MODULE_PATH, error);
    if (!m) {
      std::fprintf(stderr, "whole_run_fuzz: %s\n", error.c_str());
      std::abort();
    }
    m->startup();
    return m.release();
  }();
  return *loaded;
}

bool samePosition(const modeler::Position& a, const modeler::Position& b) {
  return std::memcmp(a.data(), b.data(), sizeof(double) * 3) == 0;
}

bool finite(const modeler::Position& p) {
  return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

[[noreturn]] void fail(const FuzzRun& run, const std::string& what) {
  std::fprintf(stderr, "whole_run_fuzz: %s\n%s", what.c_str(), run.description.c_str());
  std::abort();
}

std::string pointText(const modeler::Position& p) {
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "(%.17g, %.17g, %.17g)", p[0], p[1], p[2]);
  return buffer;
}

}  // namespace

}  // namespace veskel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace veskel::fuzz;
  FuzzRun run = decodeRun(data, size);
  const modeler::Scene before = run.scene;

  // VESKEL_FUZZ_SHOW=1 prints each input's run before it starts (so a sanitizer report that
  // ends it still shows what ran) and the results after, to read a seed or a crash.
  const bool show = std::getenv("VESKEL_FUZZ_SHOW") != nullptr;
  if (show) std::fprintf(stderr, "%s", run.description.c_str());

  modeler::Host host(run.scene);
  host.panel = run.panel;
  host.logCalls = false;
  host.monitorFrontEnd = modeler::MonitorFrontEnd::Recording;
  host.faults.stopAtStep = run.stopAtStep;
  const int32_t result = host.activate(module());

  if (result != 0) fail(run, "activate gave " + std::to_string(result));
  if (!host.panelError().empty()) fail(run, "panel script: " + host.panelError());
  if (host.meshEditOpen()) fail(run, "the mesh edit was left open");

  int64_t steps = 0;
  for (const modeler::MonitorEvent& event : host.monitorEvents()) {
    steps += event.kind == modeler::MonitorEvent::Kind::Step ? 1 : 0;
  }
  const bool stopped = run.stopAtStep > 0 && steps >= run.stopAtStep;
  const bool moves = !stopped && host.messages().empty();

  if (show) {
    for (const modeler::Message& message : host.messages()) {
      std::fprintf(stderr, "message: %s\n", message.line1.c_str());
    }
    for (std::size_t i = 0; i < run.foregroundPoints.size(); ++i) {
      std::fprintf(stderr, "foreground point %zu now %s\n", i + 1,
                   pointText(run.scene.position(run.foregroundPoints[i])).c_str());
    }
  }

  for (std::size_t i = 0; i < run.scene.pointCount(); ++i) {
    const PointHandle handle = modeler::Scene::pointHandle(i);
    const modeler::Position was = before.position(handle);
    const modeler::Position now = run.scene.position(handle);
    bool inForeground = false;
    for (const PointHandle p : run.foregroundPoints) inForeground = inForeground || p == handle;
    const bool movable = moves && inForeground && before.selected(handle);
    if (!movable && !samePosition(was, now)) {
      fail(run, "point " + std::to_string(i + 1) + " moved from " + pointText(was) + " to " +
                    pointText(now) + (stopped ? " in a stopped run" : "") +
                    (host.messages().empty() ? "" : " after a message"));
    }
    if (finite(was) && !finite(now)) {
      fail(run, "point " + std::to_string(i + 1) + " went from " + pointText(was) + " to " +
                    pointText(now));
    }
  }
  return 0;
}
