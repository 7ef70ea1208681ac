// The module's one exported symbol: the descriptor through which the host finds the start-up
// and shut-down functions and the one server. Constant data.
#include "capture/work_lists.h"
#include "host/boundary.h"
#include "host/host_api.h"
#include "shell/activate.h"

namespace {

int32_t startupShim() noexcept {
  return veskel::guardedCall<int32_t>(0, [] { return veskel::startup(); });
}

void shutdownShim() noexcept {
  veskel::guardedCall<int>(0, [] {
    veskel::shutdown();
    return 0;
  });
}

// An escaping failure is reported as a failed run (activate has already given back the monitor
// and the mesh edit); the lists are emptied so that no half-filled state outlives the activation.
int32_t activateShim(int32_t version, GlobalLookup lookup, MeshEditBegin opener) noexcept {
  return veskel::guardedCall<int32_t>(
      veskel::kRunFailed, [&] { return veskel::activate(version, lookup, opener); },
      [] { veskel::clearWorkLists(veskel::workLists()); });
}

constexpr ServerEntry kServers[] = {
    {/*className=*/veskel::host::kMeshDataEditClass,
     /*serverName=*/veskel::host::kServerName,
     /*activate=*/activateShim},
    {/*className=*/nullptr, /*serverName=*/nullptr, /*activate=*/nullptr},
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const ModuleHeader _mod_descrip = {
    /*syncWord=*/veskel::host::kSyncWord,
    /*interfaceVersion=*/veskel::host::kInterfaceVersion,
    /*machineCode=*/veskel::host::kMachineCode,
    /*startup=*/startupShim,
    /*shutdown=*/shutdownShim,
    /*serverTable=*/kServers,
};
