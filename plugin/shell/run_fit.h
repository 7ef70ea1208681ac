// One fitting run: the background, foreground and point scans in order and under their
// conditions, the relaxation passes, and the final moves.
#pragma once

#include "host/host_api.h"

namespace veskel {

// A run that the user stops, or that finds no surface (the user is told through `info`),
// moves nothing.
void runFit(MessageService* messages, MeshEdit* edit, ProgressMonitor* monitor);

}  // namespace veskel
