#include "activator_listeners.h"

#include <array>
#include <chrono>

#include "znt/foundation/files.h"
#include "znt/foundation/json.h"
#include "znt/foundation/notifications.h"
#include "znt/shared/root_prefix.h"
#include "znt/shared/value_normalization.h"

namespace znt::hidrecorder {

namespace {

enum class Deed { Action, Command, Callback, Restart, RemoteOff, RemoteOn, RemoteToggle };

struct Listener {
  std::string_view name;
  std::string_view title;
  std::string_view description;
  Deed deed;
  int code;  // action or command code
  bool handled;
};

constexpr std::array kListeners = {
    Listener{"ch.zenta.activator.ask.both", "Pop-up Menu (Both)", "Ask you for a choice between playing or recording.",
             Deed::Action, kActionAskBoth, true},
    Listener{"ch.zenta.activator.ask.launch", "Pop-up Menu (Play)", "Ask you for a choice whether to play.",
             Deed::Action, kActionAskLaunch, true},
    Listener{"ch.zenta.activator.ask.record", "Pop-up Menu (Record)", "Ask you for a choice whether to record.",
             Deed::Action, kActionAskRecord, true},
    Listener{"ch.zenta.activator.callback.script", "Script Event Callback",
             "Redirect current Activator event to running script.", Deed::Callback, 0, false},
    Listener{"ch.zenta.activator.continue", "Continue", "Continue playing the current running script.", Deed::Command,
             kCommandContinue, true},
    Listener{"ch.zenta.activator.daemon.restart", "Restart Daemon",
             "Stop running scripts and restart all launchd services of “Zentara\u00a0Prime” immediately.",
             Deed::Restart, 0, false},
    Listener{"ch.zenta.activator.launch", "Launch", "Launch selected script.", Deed::Command, kCommandLaunch, true},
    Listener{"ch.zenta.activator.pause", "Pause", "Pause the current running script.", Deed::Command, kCommandPause,
             true},
    Listener{"ch.zenta.activator.record", "Record", "Begin a new system event recording session.", Deed::Command,
             kCommandRecord, true},
    Listener{"ch.zenta.activator.remote.off", "Disable Remote Control", "Disable OpenAPI to be accessed from outside.",
             Deed::RemoteOff, 0, true},
    Listener{"ch.zenta.activator.remote.on", "Enable Remote Control", "Enable OpenAPI to be accessed from outside.",
             Deed::RemoteOn, 0, true},
    Listener{"ch.zenta.activator.remote.toggle", "Toggle Remote Control", "Toggle OpenAPI to be accessed from outside.",
             Deed::RemoteToggle, 0, true},
    Listener{"ch.zenta.activator.stop", "Stop", "Stop the current playing or recording.", Deed::Command, kCommandStop,
             true},
    Listener{"ch.zenta.activator.toggle", "Launch/Stop", "Launch or stop the selected script directly.", Deed::Action,
             kActionLaunchOrStop, true},
};

const Listener* findListener(std::string_view name) {
  for (const auto& listener : kListeners) {
    if (listener.name == name) return &listener;
  }
  return nullptr;
}

bool isTrue(const Value& value) {
  if (const bool* b = value.asBoolean()) return *b;
  if (const Number* n = value.asNumber()) return n->toDouble() != 0;
  return false;
}

}  // namespace

const std::vector<std::string>& listenerNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all;
    for (const auto& listener : kListeners) all.emplace_back(listener.name);
    return all;
  }();
  return names;
}

Value eventInformation(const LAEvent& event, std::string_view listenerName) {
  Value userInfo = event.userInfo().isAbsent() ? Value() : TFPropertyListCompatibleObject(event.userInfo());
  if (!userInfo.asDictionary()) userInfo = Dictionary{};
  const double now =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  return Dictionary{{"name", event.name().value_or("")},
                    {"mode", event.mode().value_or("")},
                    {"listener", std::string(listenerName)},
                    {"userInfo", std::move(userInfo)},
                    {"time", now}};
}

std::optional<std::string> eventJson(const Value& information) {
  return jsonFromValue(information, JsonStyle::Compact);
}

std::string HIDRecorderActivator::activatorRequiresLocalizedGroupForListenerName(LAActivator&, std::string_view) {
  return "Z.N.T.P.";
}

std::string HIDRecorderActivator::activatorRequiresLocalizedTitleForListenerName(LAActivator&, std::string_view name) {
  const Listener* listener = findListener(name);
  return listener ? std::string(listener->title) : std::string();
}

std::string HIDRecorderActivator::activatorRequiresLocalizedDescriptionForListenerName(LAActivator&,
                                                                                       std::string_view name) {
  const Listener* listener = findListener(name);
  return listener ? std::string(listener->description) : std::string();
}

std::optional<std::string> HIDRecorderActivator::activatorRequiresSmallIconForListenerNameScale(LAActivator&,
                                                                                                std::string_view,
                                                                                                double) {
  char buffer[kTFPathBufferSize];
  const char* path = TFJailbreakRootPath(kListenerIconPath, buffer);
  if (!path) return std::nullopt;
  return readDeviceFile(path);
}

std::vector<std::string> HIDRecorderActivator::activatorRequiresCompatibleEventModesForListenerWithName(
    LAActivator&, std::string_view) {
  return {"springboard", "lockscreen", "application"};
}

void HIDRecorderActivator::activatorReceiveEvent(LAActivator&, LAEvent& event) {
  const Value information = eventInformation(event, listenerName_);
  const auto json = eventJson(information);
  const Environment environment{{"ZNT_ENTRYTYPE", "activator"}, {"ZNT_ACTIVATOR_EVENT", json.value_or("")}};

  const Listener* listener = findListener(listenerName_);
  if (listener) {
    switch (listener->deed) {
      case Deed::Action: controller_.performAction(listener->code, &environment); break;
      case Deed::Command: controller_.performCommand(listener->code, &environment); break;
      case Deed::Callback:
        if (json) store_.procQueuePushTailObject(Value(*json), kActivatorCallbackQueue);
        break;
      case Deed::Restart: postNotification(kRestartNotification); break;
      case Deed::RemoteOff: store_.setObject(Value(false), kRemoteAccessKey); break;
      case Deed::RemoteOn: store_.setObject(Value(true), kRemoteAccessKey); break;
      case Deed::RemoteToggle: store_.setObject(Value(!isTrue(store_.objectForKey(kRemoteAccessKey))), kRemoteAccessKey); break;
    }
  }
  event.setHandled(listener && listener->handled);
}

void HIDRecorderActivator::activatorAbortEvent(LAActivator&, LAEvent&) {
  if (listenerName_.starts_with("ch.zenta.activator.ask.")) controller_.dismissAlert();
}

std::vector<std::unique_ptr<HIDRecorderActivator>> registerListeners(LAActivator* activator, Controller& controller,
                                                                     ProcQueue& store) {
  std::vector<std::unique_ptr<HIDRecorderActivator>> listeners;
  if (!activator || !activator->isRunningInsideSpringBoard()) return listeners;
  for (const auto& name : listenerNames()) {
    listeners.push_back(std::make_unique<HIDRecorderActivator>(name, controller, store));
    activator->registerListener(listeners.back().get(), name);
  }
  return listeners;
}

}  // namespace znt::hidrecorder
