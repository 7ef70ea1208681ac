// The `veskel` command: reads the meshes, builds the host's scene, runs one activation of the
// plug-in through the headless host and writes the fitted foreground mesh.
//
// Exit status: 0 the run ended and OUT was written; 1 bad usage or bad input; 2 the module could
// not be loaded or `activate` gave a nonzero result; 3 the plug-in showed a message or the run
// was stopped. Only 0 writes anything.
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fit_files.h"
#include "modeler/host.h"
#include "options.h"
#include "run_summary.h"

namespace veskel::cli {

namespace {

// The host's stop flag while a run is on; lock-free, so the signal handler may store to it.
std::atomic<bool>* gStopFlag = nullptr;
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void onInterrupt(int) {
  if (gStopFlag) gStopFlag->store(true);
}

// Ctrl-C asks the run to stop at the plug-in's next monitor step, for as long as this lives.
// SA_RESTART: a Ctrl-C while a file is read must not turn into a read error. A SIGINT the
// command was started to ignore (a background job) stays ignored.
class InterruptToStop {
 public:
  explicit InterruptToStop(std::atomic<bool>& stop) {
    sigaction(SIGINT, nullptr, &previous_);
    if (previous_.sa_handler == SIG_IGN) return;
    gStopFlag = &stop;
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
  }
  ~InterruptToStop() {
    sigaction(SIGINT, &previous_, nullptr);
    gStopFlag = nullptr;
  }
  InterruptToStop(const InterruptToStop&) = delete;
  InterruptToStop& operator=(const InterruptToStop&) = delete;

 private:
  struct sigaction previous_ {};
};

// VESKEL.p in the directory of the running executable, where the build and an install put it.
std::string moduleBesideExecutable() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return (error ? std::filesystem::path("VESKEL.p") : self.parent_path() / "VESKEL.p").string();
}

int run(const Options& given) {
  const auto started = std::chrono::steady_clock::now();
  Options options = given;
  if (options.plugin.empty()) options.plugin = moduleBesideExecutable();

  // The host exists from the start, so Ctrl-C at any moment sets its stop flag: while the files
  // are read the command goes on, and the plug-in's first monitor step then ends the run.
  modeler::Scene scene;
  modeler::Host host(scene);
  const InterruptToStop interrupt(host.stopRequested);
  const bool showProgress = !options.quiet && (options.progress || ::isatty(STDERR_FILENO));
  host.monitorFrontEnd =
      showProgress ? modeler::MonitorFrontEnd::Terminal : modeler::MonitorFrontEnd::Silent;

  const FilesFit fit = fitFiles(options, host, started);
  for (const std::string& message : fit.messages) std::fprintf(stderr, "%s\n", message.c_str());
  if (fit.status != kWritten) {
    std::fprintf(stderr, "veskel: %s\n", fit.error.c_str());
    return fit.status;
  }
  if (!options.quiet) std::fprintf(stderr, "%s\n", summaryLine(fit.summary).c_str());
  if (options.json) std::printf("%s\n", summaryJson(fit.summary).c_str());
  return kWritten;
}

}  // namespace

}  // namespace veskel::cli

int main(int argc, char** argv) {
  auto parsed = veskel::cli::parseCommandLine(argc, argv);
  if (const int* status = std::get_if<int>(&parsed)) return *status;
  return veskel::cli::run(std::get<veskel::cli::Options>(parsed));
}
