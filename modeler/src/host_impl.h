// The inside of Host: the per-activation sessions of the service tables, the records the tests
// read, and the process-wide current host that the tables without a user pointer reach.
#pragma once

#include <string>
#include <utility>

#include "edit_session.h"
#include "modeler/host.h"
#include "monitor_session.h"
#include "panel_session.h"

namespace modeler {

struct Host::Impl {
  explicit Impl(Host& owner);

  // The host whose activate is running on this process, or null between activations. The
  // lookup, the message table and the `create` of the monitor and panel tables carry no user
  // pointer, so they find their host here.
  static Impl* current();

  // Clears every record and session before an activation.
  void reset();

  // Logs one call; `makeArgs` builds the argument text only when the log is on. The building
  // is kept out of line, so that a call the plug-in makes millions of times (pointInfo) costs
  // no more than its work when the log is off.
  template <typename MakeArgs>
  void log(const char* op, MakeArgs&& makeArgs) {
    if (host.logCalls) [[unlikely]]
      logNow(op, makeArgs);
  }
  template <typename MakeArgs>
  [[gnu::noinline, gnu::cold]] void logNow(const char* op, MakeArgs& makeArgs) {
    recordCall(op, makeArgs());
  }
  void recordCall(const char* op, std::string args);
  void recordEvent(MonitorEvent event);
  void recordMessage(Message message);
  void recordSnapshot(PanelSnapshot snapshot);
  void setMeshEditOpen(bool open) { host.meshEditOpen_ = open; }
  void countMovedPoint() { ++host.movedPoints_; }
  void noteServiceFailure() { host.serviceFailed_ = true; }

  // GlobalLookup of this host: the record for a served name, null for any other or a faulted
  // one.
  void* lookup(const char* name);

  Host& host;
  std::string panelError;  // empty unless the panel script failed
  bool allocationFailed = false;
  MonitorSession monitors;
  PanelSession panels;
  EditSession edits;
};

// The lookup handed to the module's activate.
void* lookupService(const char* name, int32_t useMode) noexcept;

// The "Info Messages" record.
MessageService* messageTable();

}  // namespace modeler
