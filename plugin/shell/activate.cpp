#include "shell/activate.h"

#include "capture/work_lists.h"
#include "host/boundary.h"
#include "settings/options_panel.h"
#include "shell/run_fit.h"

namespace veskel {

namespace {

constexpr int32_t kRan = 0;
constexpr int32_t kWrongVersion = 1;
constexpr int32_t kNoMonitorService = 2;

// What the run holds of the host, given back on every way out of `activate`, a throw included:
// the monitor destroyed, then the mesh edit finished once, then the lists emptied.
class RunHold {
 public:
  RunHold(MonitorService& monitors, MeshEdit& edit) : monitors_(monitors), edit_(edit) {}
  ~RunHold() {
    guardedCall<int>(0, [&] {
      if (monitor != nullptr) monitors_.destroy(monitor);
      return 0;
    });
    guardedCall<int>(0, [&] { return edit_.finish(edit_.state, 0, 0); });
    clearWorkLists(workLists());
  }
  RunHold(const RunHold&) = delete;
  RunHold& operator=(const RunHold&) = delete;

  ProgressMonitor* monitor = nullptr;

 private:
  MonitorService& monitors_;
  MeshEdit& edit_;
};

}  // namespace

int32_t startup() { return host::kStartupResult; }

void shutdown() {}

int32_t activate(int32_t version, GlobalLookup lookup, MeshEditBegin opener) {
  activationFailed() = false;
  WorkLists& lists = workLists();
  clearWorkLists(lists);
  if (version != host::kHostVersion) {
    return kWrongVersion;
  }
  const int32_t confirmed = runOptionsPanel(lookup);
  // A panel handler that failed has left the settings in doubt: nothing runs on them.
  if (activationFailed()) {
    return kRunFailed;
  }
  if (confirmed == 0) {
    return kRan;
  }
  // The panel has already ended the activation when this service is missing.
  auto* messages = static_cast<MessageService*>(lookup(host::kInfoMessages, 0));
  auto* monitors = static_cast<MonitorService*>(lookup(host::kDynamicMonitor, 0));
  if (monitors == nullptr) {
    return kNoMonitorService;
  }
  MeshEdit* edit = opener(0, 0, 1);
  if (edit == nullptr) {
    return kRan;
  }
  {
    RunHold hold(*monitors, *edit);
    hold.monitor = monitors->create("Veskel", nullptr);
    runFit(messages, edit, hold.monitor);
  }
  return activationFailed() ? kRunFailed : kRan;
}

}  // namespace veskel
