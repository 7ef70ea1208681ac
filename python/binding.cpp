// veskel._veskel: the Python package's way into the plug-in, through the command's own run
// (cli/activation.h, cli/fit_files.h) and its OBJ reader and writer. The arrays come checked
// and in their final dtypes from veskel/__init__.py; this file only moves them in and out and
// runs the activation with the GIL released.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "activation.h"
#include "bounding_box.h"
#include "file_bytes.h"
#include "fit_files.h"
#include "flags_script.h"
#include "mesh_file.h"
#include "modeler/host.h"
#include "modeler/module.h"
#include "obj_mesh.h"
#include "obj_reader.h"
#include "obj_writer.h"
#include "run_summary.h"
#include "run_warnings.h"

namespace py = pybind11;

namespace veskel::python {

namespace {

using cli::Position;
static_assert(std::is_same_v<std::size_t, uint64_t>, "face starts travel as numpy uint64");

using Points = py::array_t<double, py::array::c_style>;
using Starts = py::array_t<uint64_t, py::array::c_style>;
using Corners = py::array_t<uint32_t, py::array::c_style>;
using Flags = py::array_t<bool, py::array::c_style>;

// The host keeps the running activation in process memory, so one runs at a time in the
// process, whichever thread asks.
std::mutex& activationLock() {
  static std::mutex lock;
  return lock;
}

// A mesh copied out of its arrays while the GIL is held, so the run needs no Python object.
struct OwnedMesh {
  std::vector<Position> positions;
  std::vector<std::size_t> faceStarts;
  std::vector<uint32_t> faceVertices;

  cli::MeshView view() const {
    return cli::MeshView{
        .positions = positions, .faceStarts = faceStarts, .faceVertices = faceVertices};
  }
};

OwnedMesh ownedMesh(const Points& points, const Starts& starts, const Corners& corners) {
  OwnedMesh mesh;
  mesh.positions.resize(static_cast<std::size_t>(points.shape(0)));
  if (!mesh.positions.empty()) {
    std::memcpy(mesh.positions.data(), points.data(), mesh.positions.size() * sizeof(Position));
  }
  mesh.faceStarts.assign(starts.data(), starts.data() + starts.size());
  mesh.faceVertices.assign(corners.data(), corners.data() + corners.size());
  return mesh;
}

// The settings dict of veskel/__init__.py (keyword names, values already checked) as the
// command's flags; a key left out keeps what the panel loaded.
cli::FitFlags fitFlags(const py::dict& settings) {
  cli::FitFlags flags;
  const auto text = [&](const char* key, std::optional<std::string>& target) {
    if (settings.contains(key)) target = settings[key].cast<std::string>();
  };
  const auto number = [&](const char* key, std::optional<double>& target) {
    if (settings.contains(key)) target = settings[key].cast<double>();
  };
  text("mode", flags.mode);
  text("axis", flags.axis);
  text("direction", flags.direction);
  number("thickness", flags.thickness);
  number("zoom_polygon", flags.zoomPolygon);
  number("magnet", flags.magnet);
  number("over_move", flags.overMove);
  number("force_move", flags.forceMove);
  number("force_plus", flags.forcePlus);
  number("fall_off", flags.fallOff);
  if (settings.contains("not_back")) flags.notBack = settings["not_back"].cast<bool>();
  if (settings.contains("fore_ground")) flags.foreGround = settings["fore_ground"].cast<bool>();
  if (settings.contains("center")) {
    const py::object center = settings["center"];
    if (py::isinstance<py::str>(center)) {
      flags.centerAuto = center.cast<std::string>() == "auto";
    } else {
      flags.center = center.cast<Position>();
    }
  }
  return flags;
}

// The monitor's reports as calls of the Python progress callback, and Ctrl-C as a stop. The
// plug-in steps once per point or polygon, so the GIL is taken only at the start and end of
// each stage and, between them, about every twentieth of a second; signals are looked at then
// too. (Taking it at every step would wait up to a switch interval each time another thread
// holds it.)
class ProgressBridge {
 public:
  explicit ProgressBridge(py::object callback) : callback_(std::move(callback)) {}

  bool operator()(const modeler::ProgressReport& report) {
    if (report.kind == modeler::ProgressReport::Kind::Step) {
      if (++steps_ % kStepsPerClockRead != 0) return true;
      const auto now = std::chrono::steady_clock::now();
      if (now - lastCall_ < kInterval) return true;
    }
    lastCall_ = std::chrono::steady_clock::now();
    if (raised_ || stoppedByCallback_) return false;
    py::gil_scoped_acquire gil;
    try {
      if (PyErr_CheckSignals() != 0) throw py::error_already_set();
      if (!callback_.is_none()) {
        const py::object answer = callback_(py::str(report.stage.data(), report.stage.size()),
                                            report.count, report.total);
        if (answer.is(py::bool_(false))) stoppedByCallback_ = true;
      }
    } catch (py::error_already_set& error) {
      raised_.emplace(std::move(error));
    }
    return !raised_ && !stoppedByCallback_;
  }

  // An exception of the callback or a signal handler (KeyboardInterrupt), to be raised again
  // once the run has ended. Call with the GIL.
  void raiseIfAny() {
    if (raised_) {
      py::error_already_set error = std::move(*raised_);
      raised_.reset();
      throw error;
    }
  }
  bool stoppedByCallback() const { return stoppedByCallback_; }

  // Dropped with the GIL held: the callback is a Python object.
  void release() {
    raised_.reset();
    callback_ = py::none();
  }

 private:
  static constexpr int64_t kStepsPerClockRead = 256;
  static constexpr std::chrono::milliseconds kInterval{50};
  py::object callback_;
  std::optional<py::error_already_set> raised_;
  bool stoppedByCallback_ = false;
  int64_t steps_ = 0;
  std::chrono::steady_clock::time_point lastCall_{};
};

const char* outcomeName(cli::Activation::Outcome outcome) {
  switch (outcome) {
    case cli::Activation::Outcome::Ran:
      return "ran";
    case cli::Activation::Outcome::OutOfMemory:
      return "out_of_memory";
    case cli::Activation::Outcome::HostFailed:
      return "host_failed";
    case cli::Activation::Outcome::PanelRefused:
      return "panel_refused";
    case cli::Activation::Outcome::ActivateFailed:
      return "activate_failed";
    case cli::Activation::Outcome::Stopped:
      return "stopped";
    case cli::Activation::Outcome::Message:
      return "message";
  }
  return "unknown";
}

py::array_t<double> pointsArray(std::span<const Position> positions) {
  py::array_t<double> array({static_cast<py::ssize_t>(positions.size()), py::ssize_t{3}});
  if (!positions.empty()) {
    std::memcpy(array.mutable_data(), positions.data(), positions.size() * sizeof(Position));
  }
  return array;
}

// fit(plugin, points, starts, corners, backgrounds, selected, settings, progress) -> dict
py::dict fit(const std::string& plugin,
             const Points& points,
             const Starts& starts,
             const Corners& corners,
             const py::list& backgrounds,
             const Flags& selectedFlags,
             const py::dict& settings,
             py::object progress) {
  const OwnedMesh foreground = ownedMesh(points, starts, corners);
  std::vector<OwnedMesh> backgroundMeshes;
  for (const py::handle layer : backgrounds) {
    const py::tuple parts = layer.cast<py::tuple>();
    backgroundMeshes.push_back(
        ownedMesh(parts[0].cast<Points>(), parts[1].cast<Starts>(), parts[2].cast<Corners>()));
  }
  const std::vector<bool> selected(selectedFlags.data(),
                                   selectedFlags.data() + selectedFlags.size());
  cli::FitFlags flags = fitFlags(settings);
  if (flags.centerAuto) {
    std::vector<std::span<const Position>> layers;
    for (const OwnedMesh& mesh : backgroundMeshes) layers.push_back(mesh.positions);
    const cli::BoundingBox box = cli::boundingBox(layers);
    if (box.empty) throw py::value_error("center='auto': no background point to take it from");
    flags.center = box.center();
  }
  ProgressBridge bridge(std::move(progress));
  std::vector<std::string> warnings;

  cli::Activation activation;
  std::string loadError;
  double activationSeconds = 0.0;
  double activationStarted = 0.0;  // steady clock, the clock of Python's time.monotonic()
  {
    py::gil_scoped_release released;
    const std::lock_guard<std::mutex> one(activationLock());
    // A fresh module for every run, as the command loads it: the panel starts from the
    // plug-in's defaults whatever an earlier run chose.
    const std::unique_ptr<modeler::Module> module = modeler::Module::load(plugin, loadError);
    if (module) {
      std::vector<cli::MeshView> views;
      for (const OwnedMesh& mesh : backgroundMeshes) views.push_back(mesh.view());
      modeler::Scene scene;
      modeler::Host host(scene);
      host.monitorFrontEnd = modeler::MonitorFrontEnd::Silent;
      host.progressObserver = [&](const modeler::ProgressReport& r) { return bridge(r); };
      const auto started = std::chrono::steady_clock::now();
      activation = cli::runActivation(host, *module, foreground.view(), views, selected, flags);
      activationSeconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      activationStarted = std::chrono::duration<double>(started.time_since_epoch()).count();
      if (activation.outcome == cli::Activation::Outcome::Ran) {
        warnings = cli::activationWarnings(host, flags, foreground.view(), views,
                                           activation.positions, selected, "");
      }
    }
  }
  bridge.raiseIfAny();
  py::dict result;
  if (!loadError.empty()) {
    result["outcome"] = "module_error";
    result["error"] = loadError;
    return result;
  }
  result["outcome"] = outcomeName(activation.outcome);
  result["stopped_by_callback"] = bridge.stoppedByCallback();
  bridge.release();
  result["messages"] = activation.messages;
  result["panel_error"] = activation.panelError;
  result["result"] = activation.result;
  result["activation_seconds"] = activationSeconds;
  result["activation_started"] = activationStarted;
  if (activation.outcome != cli::Activation::Outcome::Ran) return result;

  const cli::RunSummary summary =
      cli::summarize(foreground.positions, activation.positions, selected);
  py::array_t<bool> moved(static_cast<py::ssize_t>(foreground.positions.size()));
  bool* movedFlags = moved.mutable_data();
  for (std::size_t k = 0; k < foreground.positions.size(); ++k) {
    movedFlags[k] = cli::positionChanged(foreground.positions[k], activation.positions[k]);
  }
  result["points"] = pointsArray(activation.positions);
  result["warnings"] = warnings;
  result["center"] = flags.center ? py::cast(*flags.center) : py::none();
  result["moved"] = moved;
  result["largest_move"] = summary.largestMove;
  return result;
}

// The panel as the plug-in opens it once `settings` were entered and confirmed: a fresh module
// stores them on an empty scene (its run finds no surface and ends), then opens the panel again,
// which is cancelled. So the ghosting is the panel's own for those settings, whatever order a
// user would click them in.
py::dict panel(const std::string& plugin, const py::dict& settings) {
  const cli::FitFlags flags = fitFlags(settings);
  std::string loadError;
  std::vector<modeler::PanelSnapshot> snapshots;
  std::string panelError;
  {
    py::gil_scoped_release released;
    const std::lock_guard<std::mutex> one(activationLock());
    const std::unique_ptr<modeler::Module> module = modeler::Module::load(plugin, loadError);
    if (module) {
      modeler::Scene scene;
      modeler::Host host(scene);
      host.logCalls = false;
      host.monitorFrontEnd = modeler::MonitorFrontEnd::Silent;
      module->startup();
      host.panel = cli::panelScript(flags);
      host.activate(*module);
      panelError = host.panelError();
      host.panel = modeler::PanelScript{};
      host.panel.cancel();
      host.activate(*module);
      module->shutdown();
      snapshots = host.panelSnapshots();
    }
  }
  py::dict result;
  if (!loadError.empty()) {
    result["outcome"] = "module_error";
    result["error"] = loadError;
    return result;
  }
  result["outcome"] = panelError.empty() ? "ran" : "panel_refused";
  result["panel_error"] = panelError;
  py::list controls;
  if (!snapshots.empty()) {
    for (const modeler::ControlState& control : snapshots.front().controls) {
      py::dict entry;
      entry["name"] = modeler::panelLabelName(control.label);
      entry["type"] = control.typeName;
      entry["items"] = control.items;
      entry["int_value"] = control.intValue;
      entry["float_value"] = control.floatValue;
      entry["ghosted"] = control.drawMode == 2;
      controls.append(entry);
    }
  }
  result["controls"] = controls;
  return result;
}

// ---- files, with the command's reader and writer and its run on files --------------------------

[[noreturn]] void raiseOSError(const std::string& line) {
  PyErr_SetString(PyExc_OSError, line.c_str());
  throw py::error_already_set();
}

using MeshHandle = std::shared_ptr<cli::ObjMesh>;

// read_obj(path) -> the mesh; ValueError with the reader's line "PATH:LINE: what".
MeshHandle readObj(const std::string& path) {
  std::string error;
  std::optional<cli::ObjMesh> mesh;
  {
    py::gil_scoped_release released;
    mesh = cli::readObj(path, error);
  }
  if (!mesh) throw py::value_error(error);
  return std::make_shared<cli::ObjMesh>(std::move(*mesh));
}

// The faces as fit takes them: (counts, indices).
py::tuple facesOf(const cli::MeshView& mesh) {
  const std::size_t faces = mesh.faceStarts.empty() ? 0 : mesh.faceStarts.size() - 1;
  py::array_t<uint32_t> counts(static_cast<py::ssize_t>(faces));
  uint32_t* count = counts.mutable_data();
  for (std::size_t f = 0; f < faces; ++f) {
    count[f] = static_cast<uint32_t>(mesh.faceStarts[f + 1] - mesh.faceStarts[f]);
  }
  py::array_t<uint32_t> indices(static_cast<py::ssize_t>(mesh.faceVertices.size()));
  if (!mesh.faceVertices.empty()) {
    std::memcpy(indices.mutable_data(), mesh.faceVertices.data(),
                mesh.faceVertices.size() * sizeof(uint32_t));
  }
  return py::make_tuple(counts, indices);
}

py::tuple meshFaces(const cli::ObjMesh& mesh) { return facesOf(cli::meshView(mesh)); }

cli::ObjWriteSettings writeSettings(const std::string& normals, int digits) {
  cli::ObjWriteSettings settings;
  settings.normals = normals == "keep" ? cli::ObjWriteSettings::Normals::Keep
                                       : cli::ObjWriteSettings::Normals::Recompute;
  settings.digits = digits;
  return settings;
}

// The points as the writers take them, then `write(positions, error)` without the GIL; OSError
// with the writer's line.
template <typename Write>
void writeWithPoints(const Points& points, Write&& write) {
  std::vector<Position> positions(static_cast<std::size_t>(points.shape(0)));
  if (!positions.empty()) {
    std::memcpy(positions.data(), points.data(), positions.size() * sizeof(Position));
  }
  std::string error;
  bool written = false;
  {
    py::gil_scoped_release released;
    written = write(positions, error);
  }
  if (!written) raiseOSError(error);
}

// write_obj(path, mesh, points, normals, digits); OSError with the writer's line.
void writeObj(const std::string& path,
              const MeshHandle& mesh,
              const Points& points,
              const std::string& normals,
              int digits) {
  writeWithPoints(points, [&](const std::vector<Position>& positions, std::string& error) {
    return cli::writeObj(*mesh, positions, path, error, writeSettings(normals, digits));
  });
}

using FileHandle = std::shared_ptr<cli::MeshFile>;

// read_mesh(path, format, nodes) -> the mesh of any format, read as `format` ("PLY", "STL",
// "glTF") whatever its name; a glTF file's foreground layer of `nodes` (none: its only mesh
// node). ValueError with the reader's line; OSError when it cannot be read.
FileHandle readMesh(const std::string& path,
                    const std::string& format,
                    const std::vector<std::string>& nodes) {
  std::string error;
  std::optional<cli::MeshFile> mesh;
  bool unreadable = false;
  {
    py::gil_scoped_release released;
    std::optional<std::string> bytes = cli::readFileBytes(path, error);
    unreadable = !bytes;
    if (bytes) {
      const cli::MeshFormat chosen = format == "PLY"   ? cli::MeshFormat::Ply
                                     : format == "STL" ? cli::MeshFormat::Stl
                                                       : cli::MeshFormat::Gltf;
      cli::GltfLayerChoice choice;
      choice.nodes = nodes;
      mesh = cli::parseMeshFile(path, std::move(*bytes), chosen, error, choice);
    }
  }
  if (unreadable) raiseOSError(error);
  if (!mesh) throw py::value_error(error);
  return std::make_shared<cli::MeshFile>(std::move(*mesh));
}

py::tuple fileFaces(const cli::MeshFile& mesh) { return facesOf(mesh.view()); }

// write_mesh(path, mesh, points, normals, digits): OUT in the mesh's own format (a glTF file's
// changed external buffers beside it); OSError with the writer's line.
void writeMesh(const std::string& path,
               const FileHandle& mesh,
               const Points& points,
               const std::string& normals,
               int digits) {
  writeWithPoints(points, [&](const std::vector<Position>& positions, std::string& error) {
    return cli::writeMeshFile(*mesh, positions, path, error, writeSettings(normals, digits));
  });
}

// fit_files(plugin, files, settings, progress) -> dict: the command's run on files, `files`
// holding fg, bg, out, select, select_groups, missed, normals, digits (checked by the caller).
py::dict fitFiles(const std::string& plugin,
                  const py::dict& files,
                  const py::dict& settings,
                  py::object progress) {
  const auto started = std::chrono::steady_clock::now();
  cli::Options options;
  options.plugin = plugin;
  options.foreground = files["fg"].cast<std::string>();
  options.backgrounds = files["bg"].cast<std::vector<std::string>>();
  options.output = files["out"].cast<std::string>();
  options.inPlace = true;  // the caller has applied the rules of the output's place
  options.select = files["select"].cast<std::string>();
  options.selectGroups = files["select_groups"].cast<std::vector<std::string>>();
  if (files.contains("fg_nodes")) {
    options.foregroundNodes = files["fg_nodes"].cast<std::vector<std::string>>();
  }
  if (files.contains("bg_nodes")) {
    options.backgroundNodes = files["bg_nodes"].cast<std::vector<std::string>>();
  }
  options.missed = files["missed"].cast<std::string>();
  options.write = writeSettings(files["normals"].cast<std::string>(), files["digits"].cast<int>());
  options.fit = fitFlags(settings);
  ProgressBridge bridge(std::move(progress));

  cli::FilesFit fit;
  {
    py::gil_scoped_release released;
    const std::lock_guard<std::mutex> one(activationLock());
    modeler::Scene scene;
    modeler::Host host(scene);
    host.monitorFrontEnd = modeler::MonitorFrontEnd::Silent;
    host.progressObserver = [&](const modeler::ProgressReport& r) { return bridge(r); };
    fit = cli::fitFiles(options, host, started);
  }
  bridge.raiseIfAny();
  py::dict result;
  result["status"] = static_cast<int>(fit.status);
  result["error"] = fit.error;
  result["messages"] = fit.messages;
  result["stopped_by_callback"] = bridge.stoppedByCallback();
  bridge.release();
  const cli::RunSummary& summary = fit.summary;
  result["selected"] = summary.selected;
  result["moved"] = summary.moved;
  result["largest_move"] = summary.largestMove;
  result["seconds"] = summary.seconds;
  result["output"] = summary.output;
  result["center"] = summary.center ? py::cast(*summary.center) : py::none();
  result["warnings"] = summary.warnings;
  return result;
}

}  // namespace

}  // namespace veskel::python

PYBIND11_MODULE(_veskel, m) {
  m.doc() = "The compiled part of the veskel package; use the functions of veskel itself.";
  m.def("fit", &veskel::python::fit);
  m.def("panel", &veskel::python::panel);
  py::class_<veskel::cli::ObjMesh, veskel::python::MeshHandle>(m, "ObjMesh")
      .def_property_readonly("path", [](const veskel::cli::ObjMesh& mesh) { return mesh.path; })
      .def_property_readonly("point_count",
                             [](const veskel::cli::ObjMesh& mesh) { return mesh.positions.size(); })
      .def_property_readonly("points",
                             [](const veskel::cli::ObjMesh& mesh) {
                               return veskel::python::pointsArray(mesh.positions);
                             })
      .def_property_readonly("faces", &veskel::python::meshFaces);
  m.def("read_obj", &veskel::python::readObj);
  m.def("write_obj", &veskel::python::writeObj);
  m.def("fit_files", &veskel::python::fitFiles);
  py::class_<veskel::cli::MeshFile, veskel::python::FileHandle>(m, "MeshFile")
      .def_property_readonly("path", &veskel::cli::MeshFile::path)
      .def_property_readonly("format",
                             [](const veskel::cli::MeshFile& mesh) {
                               return std::string(veskel::cli::formatName(mesh.format()));
                             })
      .def_property_readonly(
          "point_count",
          [](const veskel::cli::MeshFile& mesh) { return mesh.view().positions.size(); })
      .def_property_readonly(
          "points",
          [](const veskel::cli::MeshFile& mesh) {
            const veskel::cli::MeshView view = mesh.view();
            return veskel::python::pointsArray(
                std::vector<veskel::cli::Position>(view.positions.begin(), view.positions.end()));
          })
      .def_property_readonly("faces", &veskel::python::fileFaces);
  m.def("read_mesh", &veskel::python::readMesh);
  m.def("write_mesh", &veskel::python::writeMesh);
}
