// The user data handed to every host scan and passed back to each callback.
#pragma once

#include "host/host_api.h"

namespace veskel {

struct ScanData {
  MeshEdit* meshEdit;
  ProgressMonitor* monitor;  // null when the run has none
};

// Scan callback results.
constexpr int32_t kScanContinue = 0;
constexpr int32_t kScanStop = 4;

}  // namespace veskel
