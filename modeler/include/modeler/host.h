// The headless host: every service table the plug-in calls, over a Scene, with front ends for
// the panel, the monitor and the messages chosen by the caller, fault knobs for tests and a log
// of every call the plug-in made.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "modeler/module.h"
#include "modeler/scene.h"
#include "settings/panel_api.h"

namespace modeler {

// One call the plug-in made into the host: the operation's name and its arguments as text,
// joined by commas. Numbers are the shortest text that reads back to the same value ("1",
// "0.1", "-0", "nan"), handles their integer value (scene index + 1), a null text "".
//   lookup         "<name>"                   {"lookup", "Info Messages"} (use mode not shown)
//   info, alert    "<line 1>"                 {"info", "Surface Polygon ..."}
//   monitorCreate  "<title>"                  {"monitorCreate", "Veskel"}
//   monitorDestroy ""
//   monitorInit    "<total>"                  {"monitorInit", "12"}
//   monitorStep    "<increment>"              {"monitorStep", "1"}
//   monitorDone    ""
//   panelCreate    "<title>"                  {"panelCreate", "Veskel"}
//   panelDestroy   ""
//   addControl     "<type name>,<label>"      {"addControl", "FloatControl,     Magnet:"}
//                                             (the label exactly as passed)
//   draw           "<name>,<draw mode>"       {"draw", "CenterX,2"}
//   get, set       "<name>,<tag>"             {"set", "Mode,4"}
//                  (<name>: the label without surrounding blanks and trailing ':')
//   open           "<flags>"                  {"open", "7"}
//   meshEditBegin  "<r0>,<r1>,<mode>"         {"meshEditBegin", "0,0,1"}
//   finish         "<error>,<mode>"           {"finish", "0,0"}
//   countPoints    "<layer>,<mode>"           {"countPoints", "1,1"}
//   countPolygons  "<layer>,<mode>"           {"countPolygons", "2,1"}
//   scanPoints     "<layer>"                  {"scanPoints", "1"}
//   scanPolygons   "<layer>"                  {"scanPolygons", "2"}
//   pointInfo      "<handle>"                 {"pointInfo", "3"}
//   polygonNormal  "<handle>"                 {"polygonNormal", "1"}
//   movePoint      "<handle>,<x>,<y>,<z>"     {"movePoint", "3,1,2,5"}
struct Call {
  std::string op;
  std::string args;
  friend bool operator==(const Call&, const Call&) = default;
};

// A control's name as scripts, snapshots and the call log use it: its label without leading
// and trailing blanks and then without one trailing ':' ("       Axis:" is "Axis").
std::string panelLabelName(std::string_view label);

// Whether a choice item is the text a script names: both without surrounding blanks, compared
// without regard to case (" Flat " is "flat").
bool sameItemText(std::string_view item, std::string_view text);

// Scripted panel: actions on controls named by their label without leading blanks and the
// trailing colon ("Mode", "Magnet", "CenterX", "NotBack"), applied in order once the panel is
// open, then OK or Cancel. Setting the value of a control that has a handler calls the handler
// with (the control, the panel handle as user datum), as a user's click would, ghosted or not.
// An action that names no control, a control of another kind (SetNumber needs a FloatControl,
// ChooseItem and ChooseText a ChoiceControl, Tick a BoolControl), an item out of range or an
// item text the choice lacks stops the script: `open` gives 0 and Host::panelError() says why.
struct PanelAction {
  enum class Kind { SetNumber, ChooseItem, ChooseText, Tick };
  Kind kind;
  std::string label;
  double number = 0.0;  // SetNumber
  int32_t item = 0;     // ChooseItem: the item index; Tick: 0 or 1
  std::string text;     // ChooseText: item text compared without surrounding blanks, any case
};

struct PanelScript {
  std::vector<PanelAction> actions;
  bool confirm = true;  // OK (open gives 1) or Cancel (0)

  PanelScript& setNumber(std::string label, double value);
  PanelScript& choose(std::string label, int32_t item);
  PanelScript& chooseText(std::string label, std::string text);
  PanelScript& tick(std::string label, bool on);
  PanelScript& cancel();
};

// A control as the host holds it.
struct ControlState {
  std::string typeName;
  std::string label;
  int32_t typeCode = 0;
  std::vector<std::string> items;
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t drawMode = 1;  // 1 normal, 2 ghosted
  int32_t intValue = 0;
  double floatValue = 0.0;
  bool hasHandler = false;
};

// The panel's controls, in creation order, at one moment.
struct PanelSnapshot {
  std::string title;
  std::vector<ControlState> controls;
  const ControlState* find(const std::string& label) const;  // label as in PanelAction
};

struct MonitorEvent {
  enum class Kind { Create, Init, Step, Done, Destroy };
  Kind kind;
  int64_t value = 0;  // Init: total; Step: increment
  std::string text;   // Create: title
  friend bool operator==(const MonitorEvent&, const MonitorEvent&) = default;
};

struct Message {
  enum class Kind { Info, Alert };
  Kind kind;
  std::string line1;
  bool line2Null = true;
  friend bool operator==(const Message&, const Message&) = default;
};

struct Faults {
  std::vector<std::string> missingServices;  // lookup gives null for these names
  bool meshEditBeginNull = false;
  bool monitorCreateNull = false;
  bool panelCreateNull = false;
  int32_t failAddControlAt = 0;  // the k-th addControl (1-based) gives null; 0 never
  int64_t stopAtStep = 0;        // the k-th monitor step of the activation (1-based) and every
                                 // later one ask to stop; 0 never
};

// What a progress observer is told at a monitor's init (count 0), step and done: the monitor's
// title, the stage as the terminal bar names it (see MonitorFrontEnd), the steps so far and the
// total the plug-in gave at init.
struct ProgressReport {
  enum class Kind { Init, Step, Done };
  Kind kind;
  std::string_view title;
  std::string_view stage;
  int64_t count = 0;
  int64_t total = 0;
};

// Recording keeps MonitorEvents; Terminal draws one progress line on stderr (title, stage,
// count/total, percentage, rate; the stage named after the count the plug-in asked for before
// each init: "background polygons", "foreground polygons", "points", and "relaxing" for an
// init after the point scan began) and erases it at done; Silent shows nothing. All three
// answer steps alike.
enum class MonitorFrontEnd { Recording, Terminal, Silent };
// Messages are always recorded; Stderr also prints each line to stderr.
enum class MessageFrontEnd { Recording, Stderr };

class Host {
 public:
  explicit Host(Scene& scene);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // Runs the module's activate on this thread with the host's lookup and mesh-edit opener and
  // gives its result. The records of the previous activation (log, events, snapshots, moved
  // count, panel error) and its monitors, panels and mesh edits are cleared first. While it
  // runs this host is the process's current host; the one before is current again after.
  //
  // The services: "Info Messages", "LWM: Dynamic Monitor" and "LWPanelServices" by name, null
  // for any other. The panel host places each control as it is added at x 0, y 24 * (its
  // index), width 8 * (label length) + 64. The mesh edit counts and scans layer 1 (the
  // foreground layers) or 2 (the background layers) in the order the layers were added, then
  // the elements in the order they were added; one edit is open at a time (a second begin
  // gives null until `finish`). pointInfo gives a zero record for an unknown handle;
  // polygonNormal is newellNormal; movePoint of an unknown handle does nothing.
  int32_t activate(const Module& module, int32_t version = 1);

  // Settings, before activate.
  Faults faults;
  PanelScript panel;
  MonitorFrontEnd monitorFrontEnd = MonitorFrontEnd::Recording;
  MessageFrontEnd messageFrontEnd = MessageFrontEnd::Recording;
  bool logCalls = true;  // off for big scenes: pointInfo and movePoint are logged per point
  // Asked at every monitor step; set it (from a signal handler too) to stop the run.
  std::atomic<bool> stopRequested{false};
  // Told of every monitor init, step and done, whatever the front end, on the thread that runs
  // activate; returning false asks the run to stop, as setting stopRequested does.
  std::function<bool(const ProgressReport&)> progressObserver;

  // What the last activation did.
  const std::vector<Call>& calls() const { return calls_; }
  std::vector<Call> callsNamed(const std::string& op) const;
  const std::vector<MonitorEvent>& monitorEvents() const { return monitorEvents_; }
  const std::vector<Message>& messages() const { return messages_; }
  // Snapshot when the panel opened, then one after every scripted action.
  const std::vector<PanelSnapshot>& panelSnapshots() const { return panelSnapshots_; }
  bool meshEditOpen() const { return meshEditOpen_; }
  // movePoint calls that changed a point's position.
  int64_t movedPoints() const { return movedPoints_; }
  // Why the panel script failed, naming the action; empty when it did not.
  const std::string& panelError() const;
  // A service the plug-in called failed and gave its failure value (a scan gave nonzero, a move
  // was not made, a message was not recorded): whatever activate gave, the activation did not
  // go through.
  bool serviceFailed() const { return serviceFailed_; }
  // An allocation failed in this process, on any thread, the plug-in's own included, while the
  // activation ran (seen through the new handler that activate installs for its length). The
  // plug-in may have gone on without that memory, so this alone does not make a run fail.
  bool allocationFailed() const;

  Scene& scene() { return scene_; }

  // For the front ends and the service tables (defined in the implementation).
  struct Impl;

 private:
  Scene& scene_;
  std::vector<Call> calls_;
  std::vector<MonitorEvent> monitorEvents_;
  std::vector<Message> messages_;
  std::vector<PanelSnapshot> panelSnapshots_;
  bool meshEditOpen_ = false;
  int64_t movedPoints_ = 0;
  bool serviceFailed_ = false;
  Impl* impl_;
  friend struct Impl;
};

}  // namespace modeler
