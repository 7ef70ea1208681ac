// The command's settings flags as actions on the plug-in's own options panel.
#pragma once

#include "modeler/host.h"
#include "options.h"

namespace veskel::cli {

// One action per flag given, by control label, then OK: Mode first, then Axis, so their
// handlers ghost the panel as a user's clicks would before the values are typed; a flag left
// out leaves its control as the panel loaded it.
modeler::PanelScript panelScript(const FitFlags& flags);

}  // namespace veskel::cli
