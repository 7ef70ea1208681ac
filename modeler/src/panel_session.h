// "LWPanelServices": the panels and controls the plug-in builds during one activation, and the
// scripted front end that plays the host's PanelScript when a panel is opened.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "modeler/host.h"
#include "settings/panel_api.h"

namespace modeler {

class PanelSession {
 public:
  explicit PanelSession(Host::Impl& impl);
  ~PanelSession();
  PanelSession(const PanelSession&) = delete;
  PanelSession& operator=(const PanelSession&) = delete;

  // The service record the lookup gives.
  static PanelService* table();

  // Forgets every panel and control of the previous activation.
  void clear();

  struct Panel;
  struct Control;

  // The operations of the tables, reached through their C shims.
  PanelHandle create(const char* title);
  void destroy(PanelHandle panel);
  int32_t open(PanelHandle panel, int32_t flags);
  PanelControl* addControl(PanelHandle panel,
                           const char* typeName,
                           const ControlDescriptor* descriptor,
                           const char* label);
  void draw(Control& control, int32_t drawMode);
  void get(Control& control, int32_t tag, ControlValue& value);
  void set(Control& control, int32_t tag, const ControlValue& value);

 private:
  Panel* find(PanelHandle panel);
  Host::Impl& impl_;
  std::vector<std::unique_ptr<Panel>> panels_;
  int32_t addControlCount_ = 0;
};

}  // namespace modeler
