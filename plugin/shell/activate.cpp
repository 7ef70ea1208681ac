#include "shell/activate.h"

#include "capture/work_lists.h"
#include "settings/options_panel.h"
#include "shell/run_fit.h"

namespace veskel {

namespace {

constexpr int32_t kRan = 0;
constexpr int32_t kWrongVersion = 1;
constexpr int32_t kNoMonitorService = 2;

}  // namespace

int32_t startup() { return host::kStartupResult; }

void shutdown() {}

int32_t activate(int32_t version, GlobalLookup lookup, MeshEditBegin opener) {
  WorkLists& lists = workLists();
  clearWorkLists(lists);
  if (version != host::kHostVersion) {
    return kWrongVersion;
  }
  if (runOptionsPanel(lookup) == 0) {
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
  ProgressMonitor* monitor = monitors->create("Veskel", nullptr);
  runFit(messages, edit, monitor);
  if (monitor != nullptr) {
    monitors->destroy(monitor);
  }
  edit->finish(edit->state, 0, 0);
  clearWorkLists(lists);
  return kRan;
}

}  // namespace veskel
