#include "activation.h"

#include "flags_script.h"

namespace veskel::cli {

Activation runActivation(modeler::Host& host,
                         const modeler::Module& module,
                         MeshView foreground,
                         std::span<const MeshView> backgrounds,
                         const std::vector<bool>& selected,
                         const FitFlags& flags,
                         const std::function<void()>& sceneBuilt) {
  const std::size_t points = foreground.positions.size();
  const std::size_t first = buildScene(host.scene(), foreground, backgrounds, selected);
  if (sceneBuilt) sceneBuilt();
  host.panel = panelScript(flags);
  host.logCalls = false;
  // Recorded, then shown by the caller: it must know whether any was shown.
  host.messageFrontEnd = modeler::MessageFrontEnd::Recording;

  Activation activation;
  module.startup();
  activation.result = host.activate(module);
  module.shutdown();
  for (const modeler::Message& message : host.messages()) {
    activation.messages.push_back(message.line1);
  }
  // A script action the plug-in's panel cannot take cancels the panel, so activate gives 0
  // without a run: the module is not the one this host drives.
  // A plug-in that went on without memory it asked for and then ended well ran like any other.
  if ((activation.result != 0 || host.serviceFailed()) && host.allocationFailed()) {
    activation.outcome = Activation::Outcome::OutOfMemory;
  } else if (host.serviceFailed()) {
    activation.outcome = Activation::Outcome::HostFailed;
  } else if (!host.panelError().empty()) {
    activation.outcome = Activation::Outcome::PanelRefused;
    activation.panelError = host.panelError();
  } else if (activation.result != 0) {
    activation.outcome = Activation::Outcome::ActivateFailed;
  } else if (host.stopRequested) {
    // A stop asked for after the run still counts: the caller asked for nothing to be kept.
    activation.outcome = Activation::Outcome::Stopped;
  } else if (!activation.messages.empty()) {
    activation.outcome = Activation::Outcome::Message;
  } else {
    activation.positions = scenePositions(host.scene(), first, points);
  }
  return activation;
}

}  // namespace veskel::cli
