/*
 * Turns the last state of the options panel and the moves of the points into advice for the user.
 * activationWarnings collects the facts from the host and the meshes, and runWarnings judges them
 * in a fixed order: selected points that stayed put, flags without effect, then a move longer than
 * the scene. Controls are looked up by label, and a missing one reads as empty, zero or unticked,
 * so a run without a panel still gets the warnings about its moves.
 */
#include "run_warnings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "bounding_box.h"
#include "number_text.h"
#include "obj_writer.h"
#include "run_summary.h"

namespace veskel::cli {

namespace {

// Reads the confirmed panel: a choice's item text without its blanks, a number, a tick.
class PanelValues {
 public:
  // Keeps a reference, so the snapshot must outlive this reader.
  explicit PanelValues(const modeler::PanelSnapshot& panel) : panel_(panel) {}

  // The text comes back trimmed and in lower case, so " Flat " reads as "flat", which the
  // comparisons in searchedLine rely on. A missing control or an index outside its items gives "".
  std::string item(const char* label) const {
    const modeler::ControlState* control = panel_.find(label);
    if (!control || control->intValue < 0 ||
        static_cast<std::size_t>(control->intValue) >= control->items.size()) {
      return "";
    }
    std::string text = control->items[static_cast<std::size_t>(control->intValue)];
    // For an item of blanks only, the search finds nothing and this erases the whole text; the
    // next line then erases from npos + 1, which is 0, and that is valid on an empty string.
    text.erase(0, text.find_first_not_of(' '));
    text.erase(text.find_last_not_of(' ') + 1);
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
  }
  double number(const char* label) const {
    const modeler::ControlState* control = panel_.find(label);
    return control ? control->floatValue : 0.0;
  }
  bool ticked(const char* label) const {
    const modeler::ControlState* control = panel_.find(label);
    return control && control->intValue != 0;
  }
  // A missing control does not count as ghosted, so ignoredFlags stays silent about its flag.
  bool ghosted(const char* label) const {
    const modeler::ControlState* control = panel_.find(label);
    return control && control->drawMode == 2;
  }

 private:
  const modeler::PanelSnapshot& panel_;
};

// Six significant digits, for reading only: 1234567.8 becomes 1.23457e+06.
std::string formatted(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

std::string centerText(const PanelValues& panel) {
  return shortestText(panel.number("CenterX")) + "," + shortestText(panel.number("CenterY")) + "," +
         shortestText(panel.number("CenterZ"));
}

// "A", "A and B", "A, B and C".
std::string listed(const std::vector<std::string>& words) {
  std::string text;
  for (std::size_t k = 0; k < words.size(); ++k) {
    // With three words, the second gets ", " and the third " and "; with two, the second is
    // already the last and gets " and ".
    if (k > 0) text += k + 1 == words.size() ? " and " : ", ";
    text += words[k];
  }
  return text;
}

// Flags given whose controls are all ghosted: the panel decides what does not apply.
void ignoredFlags(const RunFacts& facts, const PanelValues& panel, std::vector<std::string>& out) {
  const FitFlags& f = facts.flags;
  // Each flag is paired with whether the user gave it and the controls it sets. The labels must
  // match the panel's, or the lookup fails and the flag is never reported.
  const struct {
    const char* flag;
    bool given;
    std::vector<std::string> labels;
  } flags[] = {
      {"--mode", f.mode.has_value(), {"Mode"}},
      {"--axis", f.axis.has_value(), {"Axis"}},
      {"--direction", f.direction.has_value(), {"Direction"}},
      {"--thickness", f.thickness.has_value(), {"Thickness"}},
      {"--not-back", f.notBack, {"NotBack"}},
      {"--zoom-polygon", f.zoomPolygon.has_value(), {"ZoomPolygon"}},
      {"--fore-ground", f.foreGround, {"ForeGround"}},
      {"--center", f.center.has_value() || f.centerAuto, {"CenterX", "CenterY", "CenterZ"}},
      {"--magnet", f.magnet.has_value(), {"Magnet"}},
      {"--over-move", f.overMove.has_value(), {"OverMove"}},
      {"--force-move", f.forceMove.has_value(), {"ForceMove"}},
      {"--force-plus", f.forcePlus.has_value(), {"ForcePlus"}},
      {"--fall-off", f.fallOff.has_value(), {"FallOff"}},
  };
  for (const auto& flag : flags) {
    // With several controls, one that is still active is enough to keep the flag useful: if only
    // CenterZ is ghosted, --center gets no warning.
    const bool allGhosted =
        std::all_of(flag.labels.begin(), flag.labels.end(),
                    [&](const std::string& l) { return panel.ghosted(l.c_str()); });
    if (!flag.given || !allGhosted) continue;
    // The mode is read from the panel, not from the flags, so it is named even when --mode was not
    // given.
    out.push_back(std::string(flag.flag) + " has no effect with --mode " + panel.item("Mode") +
                  "; the options panel ghosts " + listed(flag.labels));
  }
}

// The line the plug-in searched along, as the user set it, and the question and flag that turn
// the search around.
std::string searchedLine(const PanelValues& panel) {
  // The result continues the sentence "... found the surface ", so each branch has to start with
  // words that fit there. A direction other than "+", even an empty one, is treated as minus, and
  // the advice always names the opposite of what was used.
  const std::string mode = panel.item("Mode");
  const std::string axis = panel.item("Axis");
  const bool plus = panel.item("Direction") == "+";
  const std::string other = plus ? "try --direction -" : "try --direction +";
  // For axis x and "+" this gives "along +x; does it lie toward -x? try --direction -". Axis z
  // asks about below and above instead.
  if (mode == "flat") {
    const std::string line = "along " + std::string(plus ? "+" : "-") + axis;
    if (axis == "z") return line + (plus ? "; is it below them? " : "; is it above them? ") + other;
    return line + "; does it lie toward " + (plus ? "-" : "+") + axis + "? " + other;
  }
  // Here plus means toward the line, so a surface that was missed may lie farther out, and minus
  // the reverse. Ball works the same way around a point.
  if (mode == "pipe") {
    const std::string line = "the line along " + axis + " through " + centerText(panel);
    return plus ? "toward " + line + "; does it lie farther from the line? " + other
                : "away from " + line + "; does it lie nearer the line? " + other;
  }
  if (mode == "ball") {
    const std::string centre = "the centre " + centerText(panel);
    return plus ? "toward " + centre + "; does it lie farther out? " + other
                : "away from " + centre + "; does it lie nearer the centre? " + other;
  }
  // Any other mode ends here, as does the empty text of a missing panel. Plus searches against the
  // normals.
  return plus ? "against their normals; does it lie the way they point? " + other
              : "along their normals; does it lie behind them? " + other;
}

// The settings that can carry a point farther than the surface it found.
std::string runawayCauses(const PanelValues& panel) {
  std::vector<std::string> causes;
  // `neutral` is the value at which a setting is not blamed. The loop also recognises FallOff by
  // its neutral 1.0, so another setting with that neutral would be skipped whenever ForcePlus is
  // 0.
  const struct {
    const char* flag;
    const char* label;
    double neutral;
  } settings[] = {
      {"--thickness", "Thickness", 0.0},  {"--zoom-polygon", "ZoomPolygon", 0.0},
      {"--force-move", "ForceMove", 0.0}, {"--force-plus", "ForcePlus", 0.0},
      {"--fall-off", "FallOff", 1.0},
  };
  for (const auto& s : settings) {
    const double value = panel.number(s.label);
    // FallOff only scales ForcePlus.
    if (s.neutral == 1.0 && panel.number("ForcePlus") == 0.0) continue;
    // A thickness of 0.5 and a force move of 0.25 end up as "check --thickness 0.5 and
    // --force-move 0.25".
    if (value != s.neutral) causes.push_back(std::string(s.flag) + " " + shortestText(value));
  }
  // This text lists the flags by hand, so it must be kept in step with the table above.
  if (causes.empty()) {
    return "the settings that can cause it (--thickness, --zoom-polygon, --force-move, "
           "--force-plus, --fall-off) are all at their defaults";
  }
  return "check " + listed(causes);
}

}  // namespace

std::vector<std::string> runWarnings(const RunFacts& facts) {
  const PanelValues panel(facts.panel);
  std::vector<std::string> warnings;

  // Moves already counted save a second pass over the points; they must come from the same
  // positions and selection.
  const PointMoves moves =
      facts.moves ? *facts.moves : pointMoves(facts.before, facts.after, facts.selected);
  const std::size_t selected = moves.selected;
  const std::size_t moved = moves.selectedMoved;
  const double largest = moves.largest;
  const std::string count = std::to_string(selected);
  // With this pair of settings the message says only that nothing moved, without a search line or
  // a direction to try.
  const bool shortcut = panel.ticked("ForeGround") && panel.number("ZoomPolygon") != 0.0;
  // An empty selection gives neither warning. The second needs fewer than half to have moved: of 8
  // selected, 3 moved warns about the other 5, while 4 moved does not, since 2 * 4 is not below 8.
  if (selected > 0 && moved == 0) {
    warnings.push_back(shortcut ? "none of the " + count + " selected points moved"
                                : "none of the " + count + " selected points found the surface " +
                                      searchedLine(panel));
  } else if (moved > 0 && 2 * moved < selected) {
    warnings.push_back(std::to_string(selected - moved) + " of the " + count +
                       " selected points did not move; " +
                       (facts.missedPath.empty() ? "--missed FILE lists them"
                                                 : "they are listed in " + facts.missedPath));
  }
  ignoredFlags(facts, panel, warnings);
  // `largest` covers unselected points as well, unlike the counts above.
  if (largest > facts.sceneSize) {
    warnings.push_back("the largest move, " + formatted(largest) +
                       ", exceeds the size of the scene, " + formatted(facts.sceneSize) +
                       " (the diagonal of the box around the foreground and the background); " +
                       runawayCauses(panel));
  }
  return warnings;
}

std::vector<std::string> activationWarnings(const modeler::Host& host,
                                            const FitFlags& flags,
                                            MeshView foreground,
                                            std::span<const MeshView> backgrounds,
                                            std::span<const Position> after,
                                            const std::vector<bool>& selected,
                                            const std::string& missedPath) {
  // These spans only view the backgrounds' positions; no points are copied.
  std::vector<std::span<const Position>> backgroundPoints;
  for (const MeshView& background : backgrounds) backgroundPoints.push_back(background.positions);
  return activationWarnings(host, flags, foreground, boundingBox(backgroundPoints), after, selected,
                            missedPath);
}

std::vector<std::string> activationWarnings(const modeler::Host& host,
                                            const FitFlags& flags,
                                            MeshView foreground,
                                            const BoundingBox& backgroundBox,
                                            std::span<const Position> after,
                                            const std::vector<bool>& selected,
                                            const std::string& missedPath,
                                            const PointMoves* moves) {
  const std::span<const Position> foregroundPoints[] = {foreground.positions};
  // A module that ran without a panel leaves nothing to ask about its controls.
  const modeler::PanelSnapshot noPanel;
  // Of several snapshots the last one counts.
  const auto& panels = host.panelSnapshots();
  // The scene is measured with the foreground as it was before the fit, so a runaway point cannot
  // enlarge the size it is compared with. The designated initializers must follow the order in
  // which RunFacts declares its members.
  return runWarnings({.panel = panels.empty() ? noPanel : panels.back(),
                      .flags = flags,
                      .before = foreground.positions,
                      .after = after,
                      .selected = selected,
                      .sceneSize = merged(boundingBox(foregroundPoints), backgroundBox).diagonal(),
                      .missedPath = missedPath,
                      .moves = moves});
}

}  // namespace veskel::cli
