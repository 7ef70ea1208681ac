/*
 * Builds the list of scripted actions that stands in for a user at a panel, and gives the rules by
 * which labels and item texts are matched. The building methods append one action each, or change
 * the final answer, and return the script so that calls can be chained. Labels match with their
 * case kept, item texts without regard to it.
 */
#include <algorithm>
#include <cctype>

#include "modeler/host.h"

namespace modeler {

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// Number, item and text start out zero or empty; the caller then fills the one its kind uses.
PanelAction action(PanelAction::Kind kind, std::string label) {
  return PanelAction{kind, std::move(label), 0.0, 0, std::string()};
}

}  // namespace

// Trims twice because blanks may stand before the colon: " Size : " becomes "Size :", then "Size
// ", then "Size". Only one colon is dropped.
std::string panelLabelName(std::string_view label) {
  std::string_view name = trimBlanks(label);
  if (!name.empty() && name.back() == ':') name.remove_suffix(1);
  return std::string(trimBlanks(name));
}

bool sameItemText(std::string_view item, std::string_view text) {
  const std::string_view a = trimBlanks(item);
  const std::string_view b = trimBlanks(text);
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    // The cast is needed because tolower is undefined for negative values other than EOF, which a
    // plain char may hold.
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

PanelScript& PanelScript::setNumber(std::string label, double value) {
  actions.push_back(action(PanelAction::Kind::SetNumber, std::move(label)));
  actions.back().number = value;
  return *this;
}

PanelScript& PanelScript::choose(std::string label, int32_t item) {
  actions.push_back(action(PanelAction::Kind::ChooseItem, std::move(label)));
  actions.back().item = item;
  return *this;
}

PanelScript& PanelScript::chooseText(std::string label, std::string text) {
  actions.push_back(action(PanelAction::Kind::ChooseText, std::move(label)));
  actions.back().text = std::move(text);
  return *this;
}

PanelScript& PanelScript::tick(std::string label, bool on) {
  actions.push_back(action(PanelAction::Kind::Tick, std::move(label)));
  actions.back().item = on ? 1 : 0;
  return *this;
}

// The actions are still played; only the answer of the panel's open changes.
PanelScript& PanelScript::cancel() {
  confirm = false;
  return *this;
}

// The first match wins, and the pointer leads into this snapshot, so it lasts no longer than the
// snapshot's controls.
const ControlState* PanelSnapshot::find(const std::string& label) const {
  const std::string name = panelLabelName(label);
  const auto it = std::find_if(controls.begin(), controls.end(), [&](const ControlState& control) {
    return panelLabelName(control.label) == name;
  });
  return it != controls.end() ? &*it : nullptr;
}

}  // namespace modeler
