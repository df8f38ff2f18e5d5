// The controller's fourteen Activator listeners.
//
// Each listener name gets its own HIDRecorderActivator. An event runs the
// listener's action or command (with the event environment: "ZNT_ENTRYTYPE" =
// "activator" and the event as JSON text in "ZNT_ACTIVATOR_EVENT"), switches
// the remote-access setting, asks for a daemon restart, or hands the event to
// the running script through a ProcQueue queue; then marks the event handled
// or not, as its row of the table says.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "controller.h"
#include "znt/activator/activator.h"

namespace znt::hidrecorder {

inline constexpr char kActivatorCallbackQueue[] = "zentara.callback.activator";
inline constexpr char kRemoteAccessKey[] = "ch.zenta.defaults.remote-access";
inline constexpr char kRestartNotification[] = "ch.zenta.notification.restart";
inline constexpr char kListenerIconPath[] = "/Applications/ZNTExplorer.app/icon-small.png";

class HIDRecorderActivator : public LAListener {
 public:
  HIDRecorderActivator(std::string listenerName, Controller& controller, ProcQueue& store)
      : listenerName_(std::move(listenerName)), controller_(controller), store_(store) {}

  [[nodiscard]] const std::string& listenerName() const { return listenerName_; }

  std::string activatorRequiresLocalizedGroupForListenerName(LAActivator&, std::string_view) override;
  std::string activatorRequiresLocalizedTitleForListenerName(LAActivator&, std::string_view name) override;
  std::string activatorRequiresLocalizedDescriptionForListenerName(LAActivator&, std::string_view name) override;
  std::optional<std::string> activatorRequiresSmallIconForListenerNameScale(LAActivator&, std::string_view,
                                                                            double scale) override;
  std::vector<std::string> activatorRequiresCompatibleEventModesForListenerWithName(LAActivator&,
                                                                                    std::string_view) override;
  void activatorReceiveEvent(LAActivator& activator, LAEvent& event) override;
  void activatorAbortEvent(LAActivator& activator, LAEvent& event) override;

 private:
  std::string listenerName_;
  Controller& controller_;
  ProcQueue& store_;
};

// The listener names, in registration order.
[[nodiscard]] const std::vector<std::string>& listenerNames();

// The event information of an event for a listener, and its compact JSON
// text (none when it cannot be written as JSON).
[[nodiscard]] Value eventInformation(const LAEvent& event, std::string_view listenerName);
[[nodiscard]] std::optional<std::string> eventJson(const Value& information);

// Registers one listener per name with Activator when Activator is there and
// runs inside SpringBoard (none otherwise). The caller keeps the listeners
// as long as Activator may call them.
[[nodiscard]] std::vector<std::unique_ptr<HIDRecorderActivator>> registerListeners(LAActivator* activator,
                                                                                   Controller& controller,
                                                                                   ProcQueue& store);

}  // namespace znt::hidrecorder
