// The modal "Veskel" options panel: fifteen controls loaded from the settings, ghosted by mode
// and axis, and stored back into the settings only when the user confirms with OK.
#pragma once

#include <cstdint>

#include "host/host_api.h"
#include "settings/panel_api.h"

namespace veskel {

// 1 when the user confirmed and every setting was stored; 0 when the services are missing, the
// panel could not be built (the user is told through alert when a control cannot be made) or
// the user cancelled. On 0 no setting changes.
int32_t runOptionsPanel(GlobalLookup lookup);

// Puts `second` and the following controls (up to the first null) on `first`'s row, each to
// the right of the one before. Nothing when `first` or `second` is null.
void placeInRow(PanelControl* first,
                PanelControl* second,
                PanelControl* third,
                PanelControl* fourth,
                PanelControl* fifth,
                PanelControl* sixth);

// Event handlers of the Mode and Axis controls: they ghost the controls that the chosen mode
// and axis do not use, change no value, and ignore both arguments.
void onModeChange(PanelControl* control, void* userData);
void onAxisChange(PanelControl* control, void* userData);

}  // namespace veskel
