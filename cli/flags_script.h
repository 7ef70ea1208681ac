// The command's settings flags as actions on the plug-in's own options panel.
#pragma once

#include "modeler/host.h"
#include "options.h"

namespace veskel::cli {

// One action per flag given, by control label, then OK: Axis first, then Mode, so their
// handlers ghost the panel as a user's clicks would before the values are typed, and the Mode
// handler, last, leaves the ghosting of the chosen mode and axis (the Axis handler alone would
// ghost a centre field in Ball or Fit); a flag left out leaves its control as the panel loaded
// it.
modeler::PanelScript panelScript(const FitFlags& flags);

}  // namespace veskel::cli
