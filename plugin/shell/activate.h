// The server's activation entry: panel, services, mesh edit, monitor, one run, and cleanup.
#pragma once

#include <cstdint>

#include "host/host_api.h"

namespace veskel {

// 0: the activation ran, or the panel gave 0, or no mesh edit could be opened; 1: the host's
// version is not 1; 2: the host has no monitor service; kRunFailed: something failed inside the
// module (memory ran out, say), and the run ended as a stop does, with no point moved.
constexpr int32_t kRunFailed = 3;
int32_t activate(int32_t version, GlobalLookup lookup, MeshEditBegin opener);

// The descriptor's start-up and shut-down functions.
int32_t startup();
void shutdown();

}  // namespace veskel
