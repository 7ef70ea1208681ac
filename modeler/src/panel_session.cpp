/*
 * Serves the plug-in's panel calls from a model in memory: panels own controls, controls hold
 * their values and handler, and opening a panel plays the host's script instead of showing
 * anything. Calls on a panel reach the session through the current host implementation, while
 * draw, get and set reach it from the table pointer the plug-in holds. A scripted value is written
 * straight into the control's state, then the plug-in's handler runs and may call get and set in
 * turn. Snapshots are recorded on opening and after each action that succeeds, so they include
 * what the handlers changed.
 */
#include "panel_session.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "call_text.h"
#include "host_impl.h"
#include "shielded_call.h"

namespace modeler {

namespace {

using veskel::panel::kBoolControl;
using veskel::panel::kChoiceControl;
using veskel::panel::kFloatControl;
using veskel::panel::kTagHandler;
using veskel::panel::kTagValue;
using veskel::panel::kTagWidth;
using veskel::panel::kTagX;
using veskel::panel::kTagY;

// Where the host puts a control the plug-in does not place: one row per control, as wide as
// its label plus room for the field.
constexpr int32_t kRowHeight = 24;
// Counted per byte of the label: one of 5 bytes makes a control 5 * 8 + 64 = 104 wide.
constexpr int32_t kCharWidth = 8;
constexpr int32_t kFieldWidth = 64;

// Choice and Bool keep their value in intValue, Float in floatValue.
enum class ControlKind { Choice, Bool, Float };

}  // namespace

// Lives on the heap and is not moved, because the plug-in holds the address of the table in `slot`
// and `owner` points back here.
struct PanelSession::Control {
  // The table the plug-in holds, first in a standard-layout record so that the control's
  // address leads back to its owner.
  struct Slot {
    PanelControl table;
    Control* owner;
  };
  // The cast in `of` depends on this: a pointer to the first member may be turned into one to the
  // whole record only when the layout is standard.
  static_assert(std::is_standard_layout_v<Slot>);

  Slot slot{};
  PanelSession* session = nullptr;
  Panel* panel = nullptr;
  ControlKind kind = ControlKind::Float;
  // Kept apart from `state`, since snapshots tell only whether there is a handler.
  ControlHandler handler = nullptr;
  ControlState state;

  // Anything but null must be a table that addControl returned and whose panel still exists, as
  // the owner is read from it without a look-up.
  static Control* of(PanelControl* control) {
    return control != nullptr ? reinterpret_cast<Slot*>(control)->owner : nullptr;
  }
  bool integerKind() const { return kind != ControlKind::Float; }
  // The control as the log and the script name it.
  std::string name() const { return panelLabelName(state.label); }
};

struct PanelSession::Panel {
  std::string title;
  std::vector<std::unique_ptr<Control>> controls;

  // The handle is the panel's address, which holds still because the session owns panels through
  // unique_ptr.
  PanelHandle handle() { return reinterpret_cast<PanelHandle>(this); }
  PanelSnapshot snapshot() const {
    PanelSnapshot shot{.title = title, .controls = {}};
    for (const auto& control : controls) {
      shot.controls.push_back(control->state);
      // Filled in on the copy, as the live state does not keep this flag up to date.
      shot.controls.back().hasHandler = control->handler != nullptr;
    }
    return shot;
  }
};

namespace {

using Control = PanelSession::Control;

void drawShim(PanelControl* control, int32_t drawMode) noexcept {
  shieldedCall([&] {
    if (Control* c = Control::of(control)) c->session->draw(*c, drawMode);
  });
}

void getShim(PanelControl* control, int32_t tag, ControlValue* value) noexcept {
  shieldedCall([&] {
    Control* c = Control::of(control);
    // A null value pointer makes the call do nothing, as there is nowhere to write the answer.
    if (c != nullptr && value != nullptr) c->session->get(*c, tag, *value);
  });
}

void setShim(PanelControl* control, int32_t tag, ControlValue* value) noexcept {
  shieldedCall([&] {
    Control* c = Control::of(control);
    if (c != nullptr && value != nullptr) c->session->set(*c, tag, *value);
  });
}

// Throws rather than returning null, so callers must be inside shieldedCall: the shims are
// noexcept, and an exception leaving one would end the program.
PanelSession& currentPanels() {
  Host::Impl* impl = Host::Impl::current();
  if (impl == nullptr) throw std::logic_error("panel service used outside an activation");
  return impl->panels;
}

PanelHandle createShim(const char* title, PanelService* /*service*/) noexcept {
  return shieldedCall<PanelHandle>(nullptr, [&] { return currentPanels().create(title); });
}

void destroyShim(PanelHandle panel) noexcept {
  shieldedCall([&] { currentPanels().destroy(panel); });
}

int32_t openShim(PanelHandle panel, int32_t flags) noexcept {
  return shieldedCall<int32_t>(0, [&] { return currentPanels().open(panel, flags); });
}

PanelControl* addControlShim(PanelHandle panel,
                             const char* typeName,
                             ControlDescriptor* descriptor,
                             const char* label) noexcept {
  return shieldedCall<PanelControl*>(
      nullptr, [&] { return currentPanels().addControl(panel, typeName, descriptor, label); });
}

// The plug-in finds the functions by their place in this record, so the empty reserved entry must
// stay between open and addControl.
PanelService panelService = {
    /*create=*/createShim,
    /*destroy=*/destroyShim,
    /*open=*/openShim,
    /*reserved3=*/{},
    /*addControl=*/addControlShim,
};

// Matches the whole name, case included. An unknown name leaves outKind as it was; typeName must
// not be null, which addControl checks first.
bool kindOf(const char* typeName, ControlKind& outKind) {
  if (std::strcmp(typeName, kChoiceControl) == 0) {
    outKind = ControlKind::Choice;
  } else if (std::strcmp(typeName, kBoolControl) == 0) {
    outKind = ControlKind::Bool;
  } else if (std::strcmp(typeName, kFloatControl) == 0) {
    outKind = ControlKind::Float;
  } else {
    return false;
  }
  return true;
}

}  // namespace

PanelSession::PanelSession(Host::Impl& impl) : impl_(impl) {}

PanelSession::~PanelSession() = default;

PanelService* PanelSession::table() { return &panelService; }

// Controls go with their panels, so handles and table pointers from before are no longer valid.
// Resetting the count makes failAddControlAt count anew.
void PanelSession::clear() {
  panels_.clear();
  addControlCount_ = 0;
}

// Compares addresses without following the handle, so null or an unknown handle simply gives null.
PanelSession::Panel* PanelSession::find(PanelHandle panel) {
  const auto it = std::find_if(panels_.begin(), panels_.end(),
                               [&](const auto& p) { return p->handle() == panel; });
  return it != panels_.end() ? it->get() : nullptr;
}

PanelHandle PanelSession::create(const char* title) {
  impl_.log("panelCreate", [&] { return argText(title); });
  if (impl_.host.faults.panelCreateNull) return nullptr;
  auto panel = std::make_unique<Panel>();
  panel->title = title != nullptr ? title : "";
  panels_.push_back(std::move(panel));
  return panels_.back()->handle();
}

void PanelSession::destroy(PanelHandle panel) {
  impl_.log("panelDestroy", [] { return std::string(); });
  // Takes the panel's controls with it; an unknown handle removes nothing.
  std::erase_if(panels_, [&](const auto& p) { return p->handle() == panel; });
}

PanelControl* PanelSession::addControl(PanelHandle handle,
                                       const char* typeName,
                                       const ControlDescriptor* descriptor,
                                       const char* label) {
  impl_.log("addControl", [&] { return argText(typeName, label); });
  // Counted before the checks, so refused calls count too: after one call with an unknown type, a
  // failAddControlAt of 2 makes the very next call fail.
  ++addControlCount_;
  Panel* panel = find(handle);
  ControlKind kind{};
  // The null test has to come before kindOf, which hands the name to strcmp.
  if (panel == nullptr || typeName == nullptr || !kindOf(typeName, kind)) return nullptr;
  if (addControlCount_ == impl_.host.faults.failAddControlAt) return nullptr;

  auto control = std::make_unique<Control>();
  control->slot = Control::Slot{.table = {/*draw=*/drawShim, /*get=*/getShim, /*set=*/setShim},
                                .owner = control.get()};
  control->session = this;
  control->panel = panel;
  control->kind = kind;
  ControlState& state = control->state;
  state.typeName = typeName;
  state.label = label != nullptr ? label : "";
  // The descriptor is the plug-in's and is rewritten before the next control, so all of it that
  // matters is copied now. Its item list is read for a choice alone: before other controls the
  // plug-in leaves there what the last choice had.
  if (descriptor != nullptr) {
    state.typeCode = descriptor->type;
    if (kind == ControlKind::Choice && descriptor->items != nullptr) {
      // The list has no count; a null pointer marks its end.
      for (const char* const* item = descriptor->items; *item != nullptr; ++item) {
        state.items.emplace_back(*item);
      }
    }
  }
  state.x = 0;
  // Uses the number of controls before this one is added: the first sits at 0, the third at 24 * 2
  // = 48.
  state.y = kRowHeight * static_cast<int32_t>(panel->controls.size());
  state.width = kCharWidth * static_cast<int32_t>(state.label.size()) + kFieldWidth;
  panel->controls.push_back(std::move(control));
  // Stays valid as more controls are added, since the vector moves only the owning pointers.
  return &panel->controls.back()->slot.table;
}

// Nothing is painted; the mode is kept so that snapshots can show it.
void PanelSession::draw(Control& control, int32_t drawMode) {
  impl_.log("draw", [&] { return argText(control.name(), drawMode); });
  control.state.drawMode = drawMode;
}

// Only the value field is written: the plug-in keeps one record per kind and relies on the
// type code staying as it set it.
void PanelSession::get(Control& control, int32_t tag, ControlValue& value) {
  impl_.log("get", [&] { return argText(control.name(), tag); });
  ControlState& state = control.state;
  switch (tag) {
    case kTagX:
      value.intValue = state.x;
      break;
    case kTagY:
      value.intValue = state.y;
      break;
    case kTagWidth:
      value.intValue = state.width;
      break;
    case kTagValue:
      // The kind decides which field is used; writing the other would leave the plug-in reading a
      // stale number.
      if (control.integerKind()) {
        value.intValue = state.intValue;
      } else {
        value.floatValue = state.floatValue;
      }
      break;
    case kTagHandler:
      value.handler = control.handler;
      break;
    // A tag not handled here leaves the plug-in's record untouched.
    default:
      break;
  }
}

// Stores the value as given, with no check against a choice's items, and does not call the
// handler, so a handler can set controls without setting off further handlers.
void PanelSession::set(Control& control, int32_t tag, const ControlValue& value) {
  impl_.log("set", [&] { return argText(control.name(), tag); });
  ControlState& state = control.state;
  switch (tag) {
    case kTagX:
      state.x = value.intValue;
      break;
    case kTagY:
      state.y = value.intValue;
      break;
    case kTagWidth:
      state.width = value.intValue;
      break;
    case kTagValue:
      if (control.integerKind()) {
        state.intValue = value.intValue;
      } else {
        state.floatValue = value.floatValue;
      }
      break;
    case kTagHandler:
      control.handler = value.handler;
      break;
    default:
      break;
  }
}

namespace {

// Built by appending: GCC 12's -Wrestrict misfires on "\"" + std::string at -O3.
std::string quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  out += text;
  out += '"';
  return out;
}

// Puts one scripted action's value into its control; the reason it cannot, or empty.
std::string applyAction(const PanelAction& action, ControlState& state) {
  // Built up front because each refusal below starts with the control's name.
  const std::string name = quoted(panelLabelName(state.label));
  switch (action.kind) {
    case PanelAction::Kind::SetNumber:
      if (state.typeName != kFloatControl) return name + " is not a number field";
      state.floatValue = action.number;
      return {};
    case PanelAction::Kind::ChooseItem:
      if (state.typeName != kChoiceControl) return name + " is not a choice";
      // The sign is tested before the cast to an unsigned type. With three items, 0 to 2 are
      // accepted.
      if (action.item < 0 || static_cast<std::size_t>(action.item) >= state.items.size()) {
        return name + " has no item " + std::to_string(action.item) + " (it has " +
               std::to_string(state.items.size()) + ")";
      }
      state.intValue = action.item;
      return {};
    case PanelAction::Kind::ChooseText: {
      if (state.typeName != kChoiceControl) return name + " is not a choice";
      const auto it = std::find_if(state.items.begin(), state.items.end(), [&](const auto& item) {
        return sameItemText(item, action.text);
      });
      if (it == state.items.end()) return name + " has no item " + quoted(action.text);
      // Stored as an index, just as ChooseItem does, so the plug-in can't tell the two apart. Of
      // equal texts the first is taken.
      state.intValue = static_cast<int32_t>(it - state.items.begin());
      return {};
    }
    case PanelAction::Kind::Tick:
      if (state.typeName != kBoolControl) return name + " is not a check box";
      // The action's item is a plain number that can be set without going through tick, so it is
      // checked here as well.
      if (action.item != 0 && action.item != 1) return name + " can only be ticked with 0 or 1";
      state.intValue = action.item;
      return {};
  }
  // Reached only by a kind that has no case above.
  return "unknown action";
}

}  // namespace

// The scripted front end: the user's session is the host's PanelScript, played at once. Each
// change reaches the control's handler, with the panel as the user datum, as a click would.
int32_t PanelSession::open(PanelHandle handle, int32_t flags) {
  impl_.log("open", [&] { return argText(flags); });
  Panel* panel = find(handle);
  if (panel == nullptr) return 0;
  // Records the panel as the plug-in set it up, before the script touches it.
  impl_.recordSnapshot(panel->snapshot());
  const PanelScript& script = impl_.host.panel;
  for (std::size_t i = 0; i < script.actions.size(); ++i) {
    const PanelAction& action = script.actions[i];
    // Actions are counted from 1 in messages, so index 0 is reported as action 1.
    const std::string where = "panel script, action " + std::to_string(i + 1) + ": ";
    const std::string name = panelLabelName(action.label);
    const auto it = std::find_if(panel->controls.begin(), panel->controls.end(),
                                 [&](const auto& control) { return control->name() == name; });
    if (it == panel->controls.end()) {
      // Both this and a cancelled script answer 0; panelError is what tells a script that failed
      // from one that cancelled.
      impl_.panelError = where + "no control labelled " + quoted(name);
      return 0;
    }
    Control& control = **it;
    // A refused action leaves its control unchanged and ends the script, but the changes of
    // earlier actions stay.
    if (std::string why = applyAction(action, control.state); !why.empty()) {
      impl_.panelError = where + why;
      return 0;
    }
    // Runs after the value is stored, so that a get from the handler reads the new value, and
    // before the snapshot, so that its own changes are included. The panel must still exist when
    // the handler returns.
    if (control.handler != nullptr) control.handler(&control.slot.table, handle);
    impl_.recordSnapshot(panel->snapshot());
  }
  return script.confirm ? 1 : 0;
}

}  // namespace modeler
