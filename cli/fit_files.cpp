#include "fit_files.h"

#include <algorithm>
#include <filesystem>
#include <new>
#include <optional>

#include "activation.h"
#include "bounding_box.h"
#include "each_on_its_thread.h"
#include "group_selection.h"
#include "mesh_file.h"
#include "modeler/module.h"
#include "obj_writer.h"
#include "replacement_file.h"
#include "run_warnings.h"
#include "selection.h"

namespace veskel::cli {

namespace {

bool sameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  return std::filesystem::equivalent(a, b, error) && !error;
}

FilesFit failed(ExitStatus status, std::string error, std::vector<std::string> messages = {}) {
  FilesFit fit;
  fit.status = status;
  fit.error = std::move(error);
  fit.messages = std::move(messages);
  return fit;
}

// What the command knows beyond the plug-in's message about a missing surface, in plain words;
// empty when it knows nothing more.
std::string messageHint(const std::vector<std::string>& messages,
                        const MeshFile& foreground,
                        const std::vector<MeshFile>& backgrounds) {
  const auto shown = [&](const char* message) {
    return std::find(messages.begin(), messages.end(), message) != messages.end();
  };
  if (shown("Surface Polygon doesn't exist in the background Layer!")) {
    if (backgrounds.empty()) return "give the surface with --bg FILE";
    const bool noFaces = std::all_of(backgrounds.begin(), backgrounds.end(),
                                     [](const MeshFile& mesh) { return mesh.faceCount() == 0; });
    const bool allObj =
        std::all_of(backgrounds.begin(), backgrounds.end(),
                    [](const MeshFile& mesh) { return mesh.format() == MeshFormat::Obj; });
    if (noFaces) {
      return std::string(backgrounds.size() == 1 ? "the --bg file has" : "the --bg files have") +
             (allObj ? " no faces (f lines)" : " no faces") + " to make the surface of";
    }
  }
  if (shown("Surface Polygon doesn't exist in the foreground Layer!") &&
      foreground.faceCount() == 0) {
    return "Fit follows the normals of the --fg file's faces, and it has none";
  }
  return "";
}

// --select-group on a glTF foreground: the points of the layer's nodes of these names.
std::optional<std::vector<bool>> nodeSelection(const GltfMesh& mesh,
                                               const std::vector<std::string>& names,
                                               std::string& outError) {
  std::vector<bool> selected(mesh.positions.size(), false);
  for (const std::string& name : names) {
    const auto node = std::find(mesh.nodeNames.begin(), mesh.nodeNames.end(), name);
    if (node == mesh.nodeNames.end()) {
      std::string has;
      for (const std::string& known : mesh.nodeNames) has += (has.empty() ? "" : ", ") + known;
      outError = "--select-group: no foreground node named \"" + name + "\" in " + mesh.path +
                 "; its nodes are " + has;
      return std::nullopt;
    }
    const std::size_t number = static_cast<std::size_t>(node - mesh.nodeNames.begin());
    for (std::size_t k = 0; k < selected.size(); ++k) {
      if (mesh.pointNode[k] == number) selected[k] = true;
    }
  }
  return selected;
}

// The union of --select and --select-group; all points when neither is given.
std::optional<std::vector<bool>> selection(const Options& options,
                                           const MeshFile& foreground,
                                           std::string& outError) {
  const std::size_t count = foreground.view().positions.size();
  if (options.select.empty() && options.selectGroups.empty()) return std::vector<bool>(count, true);
  std::vector<bool> selected(count, false);
  const auto add = [&](const std::optional<std::vector<bool>>& more) {
    if (!more) return false;
    for (std::size_t k = 0; k < count; ++k) selected[k] = selected[k] || (*more)[k];
    return true;
  };
  if (!options.select.empty() && !add(selectionArgument(options.select, count, outError))) {
    return std::nullopt;
  }
  if (!options.selectGroups.empty()) {
    if (const GltfMesh* gltf = std::get_if<GltfMesh>(&foreground.content)) {
      return add(nodeSelection(*gltf, options.selectGroups, outError)) ? std::optional(selected)
                                                                       : std::nullopt;
    }
    const ObjMesh* obj = std::get_if<ObjMesh>(&foreground.content);
    if (obj == nullptr) {
      outError = "--select-group: " + foreground.path() + " is a " +
                 formatName(foreground.format()) + " file, which names no groups";
      return std::nullopt;
    }
    if (!add(groupSelection(*obj, options.selectGroups, outError))) return std::nullopt;
  }
  return selected;
}

// fitFiles, with what it is doing kept in `stage` for the line that says memory ran out.
FilesFit fitFilesIn(const Options& options,
                    modeler::Host& host,
                    std::chrono::steady_clock::time_point started,
                    const char*& stage) {
  std::string error;
  // What OUT is decides before anything is read whether it can be written at all.
  if (options.output != kStdoutPath && !fileToReplace(options.output, error)) {
    return failed(kBadInput, error);
  }
  if (const auto problem = outputFormatProblem(options.foreground, options.output)) {
    return failed(kBadInput, *problem);
  }
  stage = "reading the files";

  // The files are read side by side: each read is partly on one thread (the bytes from the
  // system, the new memory's first touch), which the others' parsing fills. The first file
  // named that fails is the one reported, as when they are read in turn.
  std::vector<std::string> paths{options.foreground};
  paths.insert(paths.end(), options.backgrounds.begin(), options.backgrounds.end());
  std::vector<std::optional<MeshFile>> meshes(paths.size());
  std::vector<std::string> errors(paths.size());
  // A glTF --bg that is the --fg file is its scene less the foreground's nodes, which the
  // foreground's read tells when --fg-node does not: then the foreground is read first.
  const bool gltf = formatNamedBy(options.foreground) == MeshFormat::Gltf;
  bool backgroundIsForeground = false;
  for (const std::string& background : options.backgrounds) {
    backgroundIsForeground = backgroundIsForeground || sameFile(background, options.foreground);
  }
  const auto read = [&](std::size_t k) {
    GltfLayerChoice choice;
    choice.foreground = k == 0;
    choice.nodes = k == 0 ? options.foregroundNodes : options.backgroundNodes;
    if (k > 0 && sameFile(paths[k], options.foreground)) {
      const GltfMesh* fg = meshes[0] ? std::get_if<GltfMesh>(&meshes[0]->content) : nullptr;
      choice.excluded = fg ? fg->nodeNames : options.foregroundNodes;
    }
    try {
      meshes[k] = readMeshFile(paths[k], errors[k], choice);
      // What the run does not need is given back on the reading thread, while the other files
      // are still being read: a background is never written, so only its points and faces are
      // kept; the foreground's text is read again from its file for the write, so the run's
      // peak is without it.
      if (meshes[k] && k > 0) meshes[k]->dropWriterState();
      if (meshes[k] && k == 0) meshes[k]->releaseText();
    } catch (const std::bad_alloc&) {
      meshes[k].reset();
      errors[k] = paths[k] + ": not enough memory to read it";
    }
  };
  const bool foregroundFirst = gltf && backgroundIsForeground;
  if (foregroundFirst) read(0);
  eachOnItsThread(paths.size(), true, [&](std::size_t k) {
    if (k > 0 || !foregroundFirst) read(k);
  });
  for (std::size_t k = 0; k < paths.size(); ++k) {
    if (!meshes[k]) return failed(kBadInput, errors[k]);
  }
  // --bg-node must name a node of at least one glTF --bg file.
  for (const std::string& name : options.backgroundNodes) {
    bool found = false;
    for (std::size_t k = 1; k < paths.size(); ++k) {
      const GltfMesh* bg = std::get_if<GltfMesh>(&meshes[k]->content);
      found = found || (bg && std::find(bg->nodeNames.begin(), bg->nodeNames.end(), name) !=
                                  bg->nodeNames.end());
    }
    if (!found) {
      return failed(kBadInput,
                    "--bg-node: no --bg glTF file has a mesh node named \"" + name + "\"");
    }
  }
  if (!options.foregroundNodes.empty() && !std::holds_alternative<GltfMesh>(meshes[0]->content)) {
    return failed(kBadInput, "--fg-node: " + paths[0] + " is no glTF file");
  }
  std::optional<MeshFile> foreground = std::move(meshes[0]);
  std::vector<MeshFile> backgrounds;
  for (std::size_t k = 1; k < paths.size(); ++k) backgrounds.push_back(std::move(*meshes[k]));
  meshes.clear();
  const std::optional<std::vector<bool>> selected = selection(options, *foreground, error);
  if (!selected) return failed(kBadInput, error);

  std::vector<std::span<const Position>> backgroundPoints;
  for (const MeshFile& background : backgrounds) {
    backgroundPoints.push_back(background.view().positions);
  }
  const BoundingBox backgroundBox = boundingBox(backgroundPoints);
  FitFlags flags = options.fit;
  if (flags.centerAuto) {
    if (backgroundBox.empty)
      return failed(kBadInput, "--center auto: no --bg file to take it from");
    flags.center = backgroundBox.center();
  }
  // Prepared before the run, so that a place it cannot be written writes nothing at all; put in
  // place once the output is.
  std::optional<ReplacementFile> missed;
  if (!options.missed.empty()) {
    missed.emplace(options.missed);
    if (!missed->ok()) return failed(kBadInput, missed->error());
  }

  std::unique_ptr<modeler::Module> module = modeler::Module::load(options.plugin, error);
  if (!module) return failed(kModuleFailed, error);

  stage = "the run";
  std::vector<MeshView> backgroundViews;
  for (const MeshFile& background : backgrounds) backgroundViews.push_back(background.view());
  // The scene keeps its own copy of the points, and reads the faces where they are: the
  // backgrounds' points are given back before the plug-in takes its own memory.
  const auto sceneBuilt = [&] {
    for (MeshFile& background : backgrounds) background.dropPositions();
  };
  Activation activation = runActivation(host, *module, foreground->view(), backgroundViews,
                                        *selected, flags, sceneBuilt);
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
    case Activation::Outcome::Message: {
      const std::string hint = messageHint(messages, *foreground, backgrounds);
      return failed(kNothingWritten, hint.empty() ? "nothing written" : hint + "; nothing written",
                    std::move(messages));
    }
    case Activation::Outcome::Ran:
      break;
  }
  // Unloaded before anything is written: a module damaged in its code that faults as it is
  // closed ends the command with the output untouched.
  module.reset();

  stage = "writing the output";
  // The text given back is read again whole only where the write cannot read it stretch by
  // stretch from the file as it goes.
  if (!foreground->writesFromItsFile(options.write, options.output) &&
      !foreground->restoreText(error)) {
    return failed(kBadInput, error);
  }
  if (!writeMeshFile(*foreground, activation.positions, options.output, error, options.write,
                     &host.stopRequested)) {
    // A stop asked for while the file was written leaves it as it was.
    if (host.stopRequested) return failed(kNothingWritten, "stopped; nothing written");
    return failed(kBadInput, error);
  }
  if (missed) {
    for (std::size_t k = 0; k < selected->size(); ++k) {
      if ((*selected)[k] &&
          !positionChanged(foreground->view().positions[k], activation.positions[k])) {
        missed->write(std::to_string(k + 1) + "\n");
      }
    }
    if (!missed->commit()) return failed(kBadInput, missed->error());
  }
  FilesFit fit;
  // Counted once, for the summary and the warnings.
  const PointMoves moves =
      pointMoves(foreground->view().positions, activation.positions, *selected);
  fit.summary = summarize(moves);
  fit.summary.output = options.output;
  if (flags.centerAuto) fit.summary.center = flags.center;
  fit.summary.warnings =
      activationWarnings(host, options.fit, foreground->view(), backgroundBox, activation.positions,
                         *selected, options.missed, &moves);
  const GltfMesh* gltfForeground = std::get_if<GltfMesh>(&foreground->content);
  if (gltfForeground && gltfForeground->hasTangents && fit.summary.moved > 0) {
    fit.summary.warnings.push_back(
        "the foreground's TANGENT attributes are left as they were, and are stale where points "
        "moved");
  }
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
