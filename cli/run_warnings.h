// The warnings of a run that ended: what the command can tell the user about a result that is
// likely not the one wanted. Each is one line; none changes the exit status.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "bounding_box.h"
#include "fit_scene.h"
#include "modeler/host.h"
#include "obj_mesh.h"
#include "options.h"
#include "run_summary.h"

namespace veskel::cli {

struct RunFacts {
  const modeler::PanelSnapshot& panel;  // the options panel as it was confirmed
  const FitFlags& flags;                // what the command line set on it
  std::span<const Position> before;     // the foreground's points as read
  std::span<const Position> after;      // and after the run
  const std::vector<bool>& selected;
  double sceneSize;        // the diagonal of the box around the foreground and the background
  std::string missedPath;  // --missed FILE, or empty
  // pointMoves(before, after, selected) where the caller counted them already; null: counted
  // here.
  const PointMoves* moves = nullptr;
};

// In this order, each text without the "veskel: warning: " that the command shows it with:
// - no selected point moved: along which line the plug-in looked, and the other direction;
// - fewer than half of the selected points moved: how many missed, and where to list them;
// - a flag whose every control the panel ghosts for the confirmed mode and axis;
// - the largest move exceeds the size of the scene: the settings that can cause it.
std::vector<std::string> runWarnings(const RunFacts& facts);

// runWarnings of an activation that ran on `host` over these meshes, with the panel as the host
// last showed it and `flags` as what was set on it.
std::vector<std::string> activationWarnings(const modeler::Host& host,
                                            const FitFlags& flags,
                                            MeshView foreground,
                                            std::span<const MeshView> backgrounds,
                                            std::span<const Position> after,
                                            const std::vector<bool>& selected,
                                            const std::string& missedPath);

// The same with the box around the background points in place of the backgrounds, for a caller
// that no longer holds them, and the moves where it counted them already (see RunFacts).
std::vector<std::string> activationWarnings(const modeler::Host& host,
                                            const FitFlags& flags,
                                            MeshView foreground,
                                            const BoundingBox& backgroundBox,
                                            std::span<const Position> after,
                                            const std::vector<bool>& selected,
                                            const std::string& missedPath,
                                            const PointMoves* moves = nullptr);

}  // namespace veskel::cli
