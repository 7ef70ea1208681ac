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
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "each_on_its_thread.h"
#include "fit_scene.h"
#include "modeler/host.h"
#include "modeler/module.h"
#include "obj_reader.h"
#include "obj_writer.h"
#include "options.h"
#include "panel_script.h"
#include "run_summary.h"
#include "selection.h"

namespace veskel::cli {

namespace {

enum ExitStatus : int { kWritten = 0, kBadInput = 1, kModuleFailed = 2, kNothingWritten = 3 };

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

int fail(int status, const std::string& line) {
  std::fprintf(stderr, "veskel: %s\n", line.c_str());
  return status;
}

int run(const Options& options) {
  const auto started = std::chrono::steady_clock::now();
  std::string error;

  // The host exists from the start, so Ctrl-C at any moment sets its stop flag: while the files
  // are read the command goes on, and the plug-in's first monitor step then ends the run.
  modeler::Scene scene;
  modeler::Host host(scene);
  const InterruptToStop interrupt(host.stopRequested);

  // The files are read side by side: each read is partly on one thread (the bytes from the
  // system, the new memory's first touch), which the others' parsing fills. The first file on
  // the command line that fails is the one reported, as when they are read in turn.
  std::vector<std::string> paths{options.foreground};
  paths.insert(paths.end(), options.backgrounds.begin(), options.backgrounds.end());
  std::vector<std::optional<ObjMesh>> meshes(paths.size());
  std::vector<std::string> errors(paths.size());
  eachOnItsThread(paths.size(), true, [&](std::size_t k) {
    try {
      meshes[k] = readObj(paths[k], errors[k]);
    } catch (const std::bad_alloc&) {
      meshes[k].reset();
      errors[k] = paths[k] + ": not enough memory to read it";
    }
  });
  for (std::size_t k = 0; k < paths.size(); ++k) {
    if (!meshes[k]) return fail(kBadInput, errors[k]);
  }
  const std::optional<ObjMesh> foreground = std::move(meshes[0]);
  std::vector<ObjMesh> backgrounds;
  for (std::size_t k = 1; k < paths.size(); ++k) backgrounds.push_back(std::move(*meshes[k]));
  meshes.clear();
  const std::optional<std::vector<bool>> selected =
      parseSelection(options.select, foreground->positions.size(), error);
  if (!selected) return fail(kBadInput, error);

  const std::string modulePath = options.plugin.empty() ? moduleBesideExecutable() : options.plugin;
  const std::unique_ptr<modeler::Module> module = modeler::Module::load(modulePath, error);
  if (!module) return fail(kModuleFailed, error);

  const std::vector<PointHandle> points = buildScene(scene, *foreground, backgrounds, *selected);
  host.panel = panelScript(options.fit);
  host.logCalls = false;
  const bool showProgress = !options.quiet && (options.progress || ::isatty(STDERR_FILENO));
  host.monitorFrontEnd =
      showProgress ? modeler::MonitorFrontEnd::Terminal : modeler::MonitorFrontEnd::Silent;
  // Recorded, then printed as they stand: the command must know whether any was shown.
  host.messageFrontEnd = modeler::MessageFrontEnd::Recording;

  module->startup();
  const int32_t result = host.activate(*module);
  module->shutdown();
  for (const modeler::Message& message : host.messages()) {
    std::fprintf(stderr, "%s\n", message.line1.c_str());
  }
  // A script action the plug-in's panel cannot take cancels the panel, so activate gives 0
  // without a run: the module is not the one this command drives.
  if (!host.panelError().empty()) {
    return fail(kModuleFailed,
                modulePath + ": options panel: " + host.panelError() + "; nothing written");
  }
  if (result != 0) {
    return fail(kModuleFailed,
                modulePath + ": activate gave " + std::to_string(result) + "; nothing written");
  }
  // A Ctrl-C after the run still counts: the user asked for nothing to be written. One that
  // comes while the file is written is too late and is ignored.
  if (host.stopRequested) return fail(kNothingWritten, "stopped; nothing written");
  if (!host.messages().empty()) return fail(kNothingWritten, "nothing written");

  const std::vector<Position> fitted = scenePositions(scene, points);
  if (!writeObj(*foreground, fitted, options.output, error)) return fail(kBadInput, error);

  RunSummary summary = summarize(foreground->positions, fitted, *selected);
  summary.output = options.output;
  summary.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (!options.quiet) std::fprintf(stderr, "%s\n", summaryLine(summary).c_str());
  if (options.json) std::printf("%s\n", summaryJson(summary).c_str());
  return kWritten;
}

}  // namespace

}  // namespace veskel::cli

int main(int argc, char** argv) {
  auto parsed = veskel::cli::parseCommandLine(argc, argv);
  if (const int* status = std::get_if<int>(&parsed)) return *status;
  return veskel::cli::run(std::get<veskel::cli::Options>(parsed));
}
