// One activation of the plug-in on meshes in memory: the path the command and the Python
// package share, from the host's scene to the fitted positions.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "fit_scene.h"
#include "modeler/host.h"
#include "modeler/module.h"
#include "options.h"

namespace veskel::cli {

struct Activation {
  // In the order they are told apart: a panel the script could not fill or a nonzero result
  // means the module is not the one this host drives; a stop comes before the messages, which
  // a stopped run may not have shown.
  // Before them all: memory ran out in the plug-in or the host, or a host service failed, so
  // that whatever activate gave the run did not go through.
  enum class Outcome {
    Ran,
    OutOfMemory,
    HostFailed,
    PanelRefused,
    ActivateFailed,
    Stopped,
    Message
  };
  Outcome outcome = Outcome::Ran;
  int32_t result = 0;                 // what activate gave
  std::string panelError;             // PanelRefused: why the script failed
  std::vector<std::string> messages;  // the plug-in's messages, their first line as shown
  FilledVector<Position> positions;   // Ran: the foreground's points after the run, in order
};

// Builds `host`'s scene from the meshes (see buildScene), fills the plug-in's options panel
// from `flags` (see panelScript), runs startup, one activation and shutdown of `module`, and
// reads the foreground back. The caller sets up `host` (its monitor front end, its stop flag)
// and keeps it, so that a stop can be asked for before the activation starts; the scene must
// be empty. `sceneBuilt`, when given, is called once the scene holds the meshes: what the views
// show is not read after it.
Activation runActivation(modeler::Host& host,
                         const modeler::Module& module,
                         MeshView foreground,
                         std::span<const MeshView> backgrounds,
                         const std::vector<bool>& selected,
                         const FitFlags& flags,
                         const std::function<void()>& sceneBuilt = {});

}  // namespace veskel::cli
