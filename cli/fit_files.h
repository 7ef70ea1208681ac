// The command's run on files, apart from its command line and its terminal: read the meshes,
// load the module, run one activation, write the result. The `veskel` command and the Python
// package's fit_files both run it.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "modeler/host.h"
#include "options.h"
#include "run_summary.h"

namespace veskel::cli {

enum ExitStatus : int { kWritten = 0, kBadInput = 1, kModuleFailed = 2, kNothingWritten = 3 };

struct FilesFit {
  ExitStatus status = kWritten;
  std::vector<std::string> messages;  // the plug-in's messages, to be shown as they stand
  std::string error;                  // when status != kWritten: one line, without a prefix
  RunSummary summary;                 // when status == kWritten; its time up to the write
};

// Runs `options` (foreground, backgrounds, output, selection, plug-in path, fit flags; the
// plug-in path must be set) on `host`, whose scene must be empty. Only kWritten writes
// anything. `started` is when the run began, for the summary's time.
FilesFit fitFiles(const Options& options,
                  modeler::Host& host,
                  std::chrono::steady_clock::time_point started);

}  // namespace veskel::cli
