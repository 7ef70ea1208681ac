/*
 * Builds a modal panel from a table of controls, fills it from the settings record and copies the
 * values back after a confirm. runOptionsPanel fixes the order: the controls must exist before
 * they are loaded, and must be read before closePanel destroys them. The handles and transfer
 * records are module-level, which lets the host's handlers work without user data but allows for
 * only one panel at a time. The mode and axis handlers derive the ghosting from the current
 * choices, and the same code draws the first view.
 */
#include "settings/options_panel.h"

#include "host/boundary.h"
#include "settings/fit_settings.h"

namespace veskel {

namespace {

using namespace panel;

// These values index both kControls and gControls, so their order must match the table rows. It is
// also the order in which the controls are added.
enum Control {
  kMode,
  kMagnet,
  kAxis,
  kCenterX,
  kCenterY,
  kCenterZ,
  kDirection,
  kThickness,
  kNotBack,
  kZoomPolygon,
  kForeGround,
  kOverMove,
  kForceMove,
  kForcePlus,
  kFallOff,
  kControlCount
};

// A null ends each list. Item order carries meaning: X is the third axis item, so it is axis 2,
// the one that ghosts CenterX in onAxisChange.
const char* const kModeItems[] = {" Flat ", " Pipe ", " Ball ", "Fit", nullptr};
const char* const kAxisItems[] = {" Z ", " Y ", " X ", nullptr};
const char* const kDirectionItems[] = {" + ", " - ", nullptr};

struct ControlRow {
  const char* typeName;
  int32_t typeCode;
  const char* label;
  const char* const* items;
};

// The enum sets the array size, so a forgotten row still compiles and leaves an empty row with a
// null type name at the end.
constexpr ControlRow kControls[kControlCount] = {
    {/*typeName=*/kChoiceControl, /*typeCode=*/kChoiceCode, /*label=*/"Mode:", kModeItems},
    {kFloatControl, kFactorCode, "     Magnet:", nullptr},
    {kChoiceControl, kChoiceCode, "       Axis:", kAxisItems},
    {kFloatControl, kLengthCode, "    CenterX:", nullptr},
    {kFloatControl, kLengthCode, "    CenterY:", nullptr},
    {kFloatControl, kLengthCode, "    CenterZ:", nullptr},
    {kChoiceControl, kChoiceCode, "  Direction:", kDirectionItems},
    {kFloatControl, kLengthCode, "  Thickness:", nullptr},
    {kBoolControl, kBoolCode, "NotBack", nullptr},
    {kFloatControl, kLengthCode, "ZoomPolygon:", nullptr},
    {kBoolControl, kBoolCode, "ForeGround", nullptr},
    {kFloatControl, kFactorCode, "   OverMove:", nullptr},
    {kFloatControl, kFactorCode, "  ForceMove:", nullptr},
    {kFloatControl, kFactorCode, "       ForcePlus:", nullptr},
    {kFloatControl, kFactorCode, " FallOff:", nullptr},
};

// Module-level panel state. The handles are valid only while the panel exists.
PanelControl* gControls[kControlCount] = {};
// The kind is preset in each transfer record, so the helpers below touch only the value. The
// records are shared by the controls, so a value must be copied out before the next transfer.
ControlValue gIntegerValue = {/*type=*/kIntegerKind, /*intValue=*/0, {0.0}, {}};
ControlValue gFloatingValue = {/*type=*/kFloatingKind, /*intValue=*/0, {0.0}, {}};
ControlDescriptor gDescriptor = {};

void draw(Control c, int32_t mode) { gControls[c]->draw(gControls[c], mode); }

void setInt(Control c, int32_t value) {
  gIntegerValue.intValue = value;
  gControls[c]->set(gControls[c], kTagValue, &gIntegerValue);
}

void setFloat(Control c, double value) {
  gFloatingValue.floatValue = value;
  gControls[c]->set(gControls[c], kTagValue, &gFloatingValue);
}

int32_t getInt(Control c) {
  gControls[c]->get(gControls[c], kTagValue, &gIntegerValue);
  return gIntegerValue.intValue;
}

// Reads the double member of the union, so it suits the float controls only; choices and check
// boxes go through getInt.
double getFloat(Control c) {
  gControls[c]->get(gControls[c], kTagValue, &gFloatingValue);
  return gFloatingValue.floatValue;
}

// The caller supplies the record and must have set it to the integer kind. Layout work thus leaves
// gIntegerValue alone.
int32_t getLayout(PanelControl* control, ControlValue& value, int32_t tag) {
  control->get(control, tag, &value);
  return value.intValue;
}

void setLayout(PanelControl* control, ControlValue& value, int32_t tag, int32_t v) {
  value.intValue = v;
  control->set(control, tag, &value);
}

void loadControls(const FitSettings& s) {
  // One stored number feeds two controls: fitType is taken apart here and packed again in
  // storeControls.
  setInt(kMode, modeOf(s.fitType));
  setInt(kAxis, axisOf(s.fitType));
  setInt(kDirection, s.direction);
  setFloat(kThickness, s.thickness);
  setInt(kNotBack, s.notBack);
  setFloat(kCenterX, s.center[0]);
  setFloat(kCenterY, s.center[1]);
  setFloat(kCenterZ, s.center[2]);
  setFloat(kZoomPolygon, s.zoomPolygon);
  setInt(kForeGround, s.foreGround);
  setFloat(kForceMove, s.forceMove);
  setFloat(kForcePlus, s.forcePlus);
  setFloat(kFallOff, s.fallOff);
  setFloat(kOverMove, s.overMove);
  setFloat(kMagnet, s.magnet);
}

// Ghosted controls are read and stored like the others; nothing is range-checked.
void storeControls(FitSettings& s) {
  const int32_t axis = getInt(kAxis);
  s.direction = getInt(kDirection);
  s.thickness = getFloat(kThickness);
  s.notBack = getInt(kNotBack);
  // Packs both choices as mode * 3 + axis: mode 2 with axis 1 gives 7. The axis is kept even for
  // modes that ghost it, so a mode 2 type may be 6, 7 or 8.
  s.fitType = makeFitType(getInt(kMode), axis);
  s.center[0] = getFloat(kCenterX);
  s.center[1] = getFloat(kCenterY);
  s.center[2] = getFloat(kCenterZ);
  s.zoomPolygon = getFloat(kZoomPolygon);
  s.foreGround = getInt(kForeGround);
  s.forceMove = getFloat(kForceMove);
  s.forcePlus = getFloat(kForcePlus);
  s.fallOff = getFloat(kFallOff);
  s.overMove = getFloat(kOverMove);
  s.magnet = getFloat(kMagnet);
}

// Adds the controls in table order, placing the three pairs as their second member arrives.
bool buildControls(PanelService& service, PanelHandle panel) {
  for (int c = 0; c < kControlCount; ++c) {
    const ControlRow& row = kControls[c];
    gDescriptor.type = row.typeCode;
    // The items and third field are written only for a choice; other controls see what the
    // last choice left, as the host expects.
    if (row.items != nullptr) {
      gDescriptor.items = row.items;
      gDescriptor.third = 0;
    }
    gControls[c] = service.addControl(panel, row.typeName, &gDescriptor, row.label);
    if (gControls[c] == nullptr) {
      // The controls made so far stay in gControls; the caller must close the panel to release
      // them.
      return false;
    }
    // A pair is placed only now because placeInRow does nothing while the second handle is null.
    // The enum must therefore keep the first member of a pair ahead of the second.
    if (c == kNotBack) {
      placeInRow(gControls[kThickness], gControls[kNotBack], nullptr, nullptr, nullptr, nullptr);
    } else if (c == kForeGround) {
      placeInRow(gControls[kZoomPolygon], gControls[kForeGround], nullptr, nullptr, nullptr,
                 nullptr);
    } else if (c == kFallOff) {
      placeInRow(gControls[kForcePlus], gControls[kFallOff], nullptr, nullptr, nullptr, nullptr);
    }
  }
  return true;
}

// Clears the handles along with the panel, since they dangle once it is destroyed. Values still
// wanted must be read before this call.
void closePanel(PanelService& service, PanelHandle panel) {
  service.destroy(panel);
  for (PanelControl*& control : gControls) {
    control = nullptr;
  }
}

// The host calls this through a plain function pointer, so no exception may get out; under
// noexcept one would end the process. The 0 only satisfies guardedCall and is discarded.
void modeHandlerShim(PanelControl* control, void* userData) noexcept {
  guardedCall<int>(0, [&] {
    onModeChange(control, userData);
    return 0;
  });
}

void axisHandlerShim(PanelControl* control, void* userData) noexcept {
  guardedCall<int>(0, [&] {
    onAxisChange(control, userData);
    return 0;
  });
}

}  // namespace

void placeInRow(PanelControl* first,
                PanelControl* second,
                PanelControl* third,
                PanelControl* fourth,
                PanelControl* fifth,
                PanelControl* sixth) {
  if (first == nullptr || second == nullptr) {
    return;
  }
  ControlValue value = {/*type=*/kIntegerKind, /*intValue=*/0, {0.0}, {}};
  const int32_t x = getLayout(first, value, kTagX);
  const int32_t y = getLayout(first, value, kTagY);
  // Each control starts where the one before ends: with the first at 10 and widths of 50 and 30,
  // the second goes to 60 and the third to 90.
  int32_t runningX = x + getLayout(first, value, kTagWidth);
  setLayout(second, value, kTagX, runningX);
  setLayout(second, value, kTagY, y);
  PanelControl* const rest[] = {third, fourth, fifth, sixth};
  PanelControl* previous = second;
  for (PanelControl* control : rest) {
    if (control == nullptr) {
      break;
    }
    runningX += getLayout(previous, value, kTagWidth);
    setLayout(control, value, kTagX, runningX);
    setLayout(control, value, kTagY, y);
    previous = control;
  }
}

void onAxisChange(PanelControl*, void*) {
  const int32_t mode = getInt(kMode);
  const int32_t axis = getInt(kAxis);
  // In Flat the centre fields stay ghosted as onModeChange draws them; going on would bring two of
  // them back.
  if (mode == static_cast<int32_t>(Mode::Flat)) {
    return;
  }
  // The centre coordinate along the chosen axis plays no part; the other two are shown.
  draw(kCenterX, axis == 2 ? kDrawGhosted : kDrawNormal);
  // Axis numbers run opposite to the coordinates: axis 0 is Z, so it ghosts CenterZ and leaves
  // CenterX and CenterY open.
  draw(kCenterY, axis == 1 ? kDrawGhosted : kDrawNormal);
  draw(kCenterZ, axis == 0 ? kDrawGhosted : kDrawNormal);
}

void onModeChange(PanelControl* control, void* userData) {
  const int32_t mode = getInt(kMode);
  // Must run before the branches below, because it draws the centre fields by axis alone. Its
  // result stands for Pipe, while Ball and Fit draw over it; run last, it would ghost one centre
  // field in Ball.
  onAxisChange(control, userData);
  if (mode == static_cast<int32_t>(Mode::Flat) || mode == static_cast<int32_t>(Mode::Pipe)) {
    draw(kMagnet, kDrawGhosted);
    draw(kAxis, kDrawNormal);
    if (mode == static_cast<int32_t>(Mode::Flat)) {
      draw(kCenterX, kDrawGhosted);
      draw(kCenterY, kDrawGhosted);
      draw(kCenterZ, kDrawGhosted);
    }
  } else if (mode == static_cast<int32_t>(Mode::Ball) || mode == static_cast<int32_t>(Mode::Fit)) {
    draw(kAxis, kDrawGhosted);
    // Ball and Fit are opposites here: Ball opens the centre fields and ghosts Magnet, Fit does
    // the reverse.
    const int32_t centre = mode == static_cast<int32_t>(Mode::Fit) ? kDrawGhosted : kDrawNormal;
    draw(kCenterX, centre);
    draw(kCenterY, centre);
    draw(kCenterZ, centre);
    draw(kMagnet, mode == static_cast<int32_t>(Mode::Fit) ? kDrawNormal : kDrawGhosted);
  }
}

int32_t runOptionsPanel(GlobalLookup lookup) {
  auto* messages = static_cast<MessageService*>(lookup(host::kInfoMessages, 0));
  auto* service = static_cast<PanelService*>(lookup(host::kPanelServices, 0));
  if (messages == nullptr || service == nullptr) {
    return 0;
  }
  PanelHandle panel = service->create("Veskel", service);
  if (panel == nullptr) {
    return 0;
  }
  if (!buildControls(*service, panel)) {
    messages->alert("Couldn't open the panel !!", nullptr);
    closePanel(*service, panel);
    return 0;
  }
  FitSettings& settings = fitSettings();
  // Loading comes before the handlers are attached, so filling the controls cannot call them
  // halfway through.
  loadControls(settings);

  // One temporary record serves both handlers: the host takes the handler during set.
  ControlValue handler = {/*type=*/kIntegerKind, /*intValue=*/0, {0.0}, {}};
  handler.handler = modeHandlerShim;
  gControls[kMode]->set(gControls[kMode], kTagHandler, &handler);
  handler.handler = axisHandlerShim;
  gControls[kAxis]->set(gControls[kAxis], kTagHandler, &handler);

  // Draws the ghosting for the loaded mode and axis before the panel opens, without waiting for a
  // user change.
  onModeChange(gControls[kMode], nullptr);

  // Zero means no confirm. The settings were only read up to here, so leaving now keeps them as
  // they were.
  if (service->open(panel, kOpenFlags) == 0) {
    closePanel(*service, panel);
    return 0;
  }
  storeControls(settings);
  closePanel(*service, panel);
  return 1;
}

}  // namespace veskel
