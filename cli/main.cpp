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

#include "display_text.h"
#include "fit_files.h"
#include "modeler/host.h"
#include "options.h"
#include "run_summary.h"

namespace veskel::cli {

namespace {

// The host's stop flag while a run is on, and the signal that set it; lock-free, so the signal
// handler may store to them.
std::atomic<bool>* gStopFlag = nullptr;
std::atomic<int> gStopSignal{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

extern "C" void onStopSignal(int number) {
  int none = 0;
  gStopSignal.compare_exchange_strong(none, number);
  if (gStopFlag) gStopFlag->store(true);
}

// The signals that end the command: each asks the run to stop at the plug-in's next monitor
// step, for as long as this lives, and then the command ends without writing. SA_RESTART: a
// signal while a file is read must not turn into a read error. A signal the command was started
// to ignore (a background job, nohup) stays ignored. SIGPIPE too: a reader of the output that
// went away makes the write fail, which then ends the command the same way.
class SignalsToStop {
 public:
  explicit SignalsToStop(std::atomic<bool>& stop) {
    gStopFlag = &stop;
    for (std::size_t k = 0; k < std::size(kSignals); ++k) {
      sigaction(kSignals[k], nullptr, &previous_[k]);
      if (previous_[k].sa_handler == SIG_IGN) continue;
      struct sigaction action {};
      action.sa_handler = onStopSignal;
      action.sa_flags = SA_RESTART;
      sigemptyset(&action.sa_mask);
      sigaction(kSignals[k], &action, nullptr);
    }
  }
  ~SignalsToStop() {
    for (std::size_t k = 0; k < std::size(kSignals); ++k) {
      sigaction(kSignals[k], &previous_[k], nullptr);
    }
    gStopFlag = nullptr;
  }
  SignalsToStop(const SignalsToStop&) = delete;
  SignalsToStop& operator=(const SignalsToStop&) = delete;

 private:
  static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
  struct sigaction previous_[std::size(kSignals)]{};
};

// Ctrl-C ends with 3, as a stop from the monitor does; the other signals with 128 + the signal,
// as if it had ended the command.
int stoppedBySignal() {
  const int number = gStopSignal.load();
  const char* name = number == SIGTERM   ? "SIGTERM"
                     : number == SIGHUP  ? "SIGHUP"
                     : number == SIGPIPE ? "SIGPIPE"
                                         : nullptr;
  if (name == nullptr) {
    std::fprintf(stderr, "veskel: stopped; nothing written\n");
    return 3;
  }
  std::fprintf(stderr, "veskel: stopped by %s; nothing written\n", name);
  return 128 + number;
}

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
  const SignalsToStop signals(host.stopRequested);
  const bool showProgress = !options.quiet && (options.progress || ::isatty(STDERR_FILENO));
  host.monitorFrontEnd =
      showProgress ? modeler::MonitorFrontEnd::Terminal : modeler::MonitorFrontEnd::Silent;

  const FilesFit fit = fitFiles(options, host, started);
  // Every line shown with the bytes of the input in it escaped (see displayText).
  for (const std::string& message : fit.messages) {
    std::fprintf(stderr, "%s\n", displayText(message).c_str());
  }
  // A stop asked for by a signal, after the run or while OUT was written, still counts.
  if (fit.status != kWritten && host.stopRequested) return stoppedBySignal();
  if (fit.status != kWritten) {
    std::fprintf(stderr, "veskel: %s\n", displayText(fit.error).c_str());
    return fit.status;
  }
  if (!options.quiet) {
    for (const std::string& warning : fit.summary.warnings) {
      std::fprintf(stderr, "veskel: warning: %s\n", displayText(warning).c_str());
    }
  }
  if (!options.quiet) std::fprintf(stderr, "%s\n", displayText(summaryLine(fit.summary)).c_str());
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
