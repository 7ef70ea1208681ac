// Null-safe use of the run's progress monitor: without one, nothing is called.
#pragma once

#include "host/host_api.h"

namespace veskel {

inline void monitorInit(ProgressMonitor* monitor, int32_t total) {
  if (monitor != nullptr) monitor->init(monitor->data, total);
}

// True when the user asked to stop.
inline bool monitorStepStops(ProgressMonitor* monitor) {
  return monitor != nullptr && monitor->step(monitor->data, 1) != 0;
}

inline void monitorDone(ProgressMonitor* monitor) {
  if (monitor != nullptr) monitor->done(monitor->data);
}

}  // namespace veskel
