#include "fit_files.h"

#include <new>
#include <optional>

#include "activation.h"
#include "each_on_its_thread.h"
#include "modeler/module.h"
#include "obj_reader.h"
#include "obj_writer.h"
#include "selection.h"

namespace veskel::cli {

namespace {

FilesFit failed(ExitStatus status, std::string error, std::vector<std::string> messages = {}) {
  FilesFit fit;
  fit.status = status;
  fit.error = std::move(error);
  fit.messages = std::move(messages);
  return fit;
}

// fitFiles, with what it is doing kept in `stage` for the line that says memory ran out.
FilesFit fitFilesIn(const Options& options,
                    modeler::Host& host,
                    std::chrono::steady_clock::time_point started,
                    const char*& stage) {
  std::string error;
  stage = "reading the files";

  // The files are read side by side: each read is partly on one thread (the bytes from the
  // system, the new memory's first touch), which the others' parsing fills. The first file
  // named that fails is the one reported, as when they are read in turn.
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
    if (!meshes[k]) return failed(kBadInput, errors[k]);
  }
  const std::optional<ObjMesh> foreground = std::move(meshes[0]);
  std::vector<ObjMesh> backgrounds;
  for (std::size_t k = 1; k < paths.size(); ++k) backgrounds.push_back(std::move(*meshes[k]));
  meshes.clear();
  const std::optional<std::vector<bool>> selected =
      parseSelection(options.select, foreground->positions.size(), error);
  if (!selected) return failed(kBadInput, error);

  const std::unique_ptr<modeler::Module> module = modeler::Module::load(options.plugin, error);
  if (!module) return failed(kModuleFailed, error);

  stage = "the run";
  std::vector<MeshView> backgroundViews;
  for (const ObjMesh& background : backgrounds) backgroundViews.push_back(meshView(background));
  Activation activation =
      runActivation(host, *module, meshView(*foreground), backgroundViews, *selected, options.fit);
  std::vector<std::string>& messages = activation.messages;
  switch (activation.outcome) {
    case Activation::Outcome::OutOfMemory:
      return failed(kBadInput, "not enough memory for the run; nothing written",
                    std::move(messages));
    case Activation::Outcome::HostFailed:
      return failed(kModuleFailed, "the run failed in the host; nothing written",
                    std::move(messages));
    case Activation::Outcome::PanelRefused:
      return failed(
          kModuleFailed,
          options.plugin + ": options panel: " + activation.panelError + "; nothing written",
          std::move(messages));
    case Activation::Outcome::ActivateFailed:
      return failed(kModuleFailed,
                    options.plugin + ": activate gave " + std::to_string(activation.result) +
                        "; nothing written",
                    std::move(messages));
    case Activation::Outcome::Stopped:
      return failed(kNothingWritten, "stopped; nothing written", std::move(messages));
    case Activation::Outcome::Message:
      return failed(kNothingWritten, "nothing written", std::move(messages));
    case Activation::Outcome::Ran:
      break;
  }

  stage = "writing the output";
  if (!writeObj(*foreground, activation.positions, options.output, error, options.write,
                &host.stopRequested)) {
    // A stop asked for while the file was written leaves it as it was.
    if (host.stopRequested) return failed(kNothingWritten, "stopped; nothing written");
    return failed(kBadInput, error);
  }
  FilesFit fit;
  fit.summary = summarize(foreground->positions, activation.positions, *selected);
  fit.summary.output = options.output;
  fit.summary.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return fit;
}

}  // namespace

// A failed allocation anywhere ends the run here, after every temporary file, thread and module
// has been given back on the way.
FilesFit fitFiles(const Options& options,
                  modeler::Host& host,
                  std::chrono::steady_clock::time_point started) {
  const char* stage = "starting";
  try {
    return fitFilesIn(options, host, started, stage);
  } catch (const std::bad_alloc&) {
    FilesFit fit;
    fit.status = kBadInput;
    try {
      fit.error = std::string("not enough memory for ") + stage + "; nothing written";
    } catch (const std::bad_alloc&) {
      fit.error.clear();
    }
    return fit;
  }
}

}  // namespace veskel::cli
