/*
 * Turns the settings flags the user gave into a script of panel actions, which is returned and not
 * run here. Choices come first, then numbers, then ticks.
 */
#include "flags_script.h"

namespace veskel::cli {

modeler::PanelScript panelScript(const FitFlags& flags) {
  modeler::PanelScript script;
  if (flags.axis) script.chooseText("Axis", *flags.axis);
  if (flags.mode) script.chooseText("Mode", *flags.mode);
  if (flags.direction) script.chooseText("Direction", *flags.direction);
  // The centre is given whole: all three fields are typed or none.
  if (flags.center) {
    script.setNumber("CenterX", (*flags.center)[0]);
    script.setNumber("CenterY", (*flags.center)[1]);
    script.setNumber("CenterZ", (*flags.center)[2]);
  }
  // The values are references into `flags`, not copies.
  const struct {
    const char* label;
    const std::optional<double>& value;
  } numbers[] = {
      {.label = "Thickness", .value = flags.thickness},
      {.label = "ZoomPolygon", .value = flags.zoomPolygon},
      {.label = "Magnet", .value = flags.magnet},
      {.label = "OverMove", .value = flags.overMove},
      {.label = "ForceMove", .value = flags.forceMove},
      {.label = "ForcePlus", .value = flags.forcePlus},
      {.label = "FallOff", .value = flags.fallOff},
  };
  for (const auto& number : numbers) {
    // Tests whether the flag was given and not its value, so a 0 is typed too.
    if (number.value) script.setNumber(number.label, *number.value);
  }
  if (flags.notBack) script.tick("NotBack", true);
  if (flags.foreGround) script.tick("ForeGround", true);
  return script;
}

}  // namespace veskel::cli
