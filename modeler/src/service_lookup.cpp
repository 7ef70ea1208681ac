#include <algorithm>
#include <cstring>

#include "host_impl.h"
#include "shielded_call.h"

namespace modeler {

void* Host::Impl::lookup(const char* name) {
  log("lookup", [&] { return std::string(name != nullptr ? name : ""); });
  if (name == nullptr) return nullptr;
  const auto& missing = host.faults.missingServices;
  if (std::find(missing.begin(), missing.end(), name) != missing.end()) return nullptr;
  if (std::strcmp(name, veskel::host::kInfoMessages) == 0) return messageTable();
  if (std::strcmp(name, veskel::host::kDynamicMonitor) == 0) return MonitorSession::table();
  if (std::strcmp(name, veskel::host::kPanelServices) == 0) return PanelSession::table();
  return nullptr;
}

// The use mode is not logged: the plug-in always passes 0 and the host serves every name the
// same way whatever it is.
void* lookupService(const char* name, int32_t /*useMode*/) noexcept {
  return shieldedCall<void*>(nullptr, [&]() -> void* {
    Host::Impl* impl = Host::Impl::current();
    return impl != nullptr ? impl->lookup(name) : nullptr;
  });
}

}  // namespace modeler
