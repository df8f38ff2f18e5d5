#include "controller.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>

#include "localization.h"
#include "znt/foundation/device_root.h"
#include "znt/foundation/notifications.h"

namespace znt::hidrecorder {

namespace {

constexpr int kMobileUser = 501;
constexpr char kSelectedScriptKey[] = "ch.zenta.defaults.selected-script";
// The choice and message alerts' title: not a key of the table, so shown as
// it is in every language.
constexpr char kAlertTitle[] = "Zentara";

bool recording(int state) { return state == MySupervisor::kStateRecording; }

// The status line and what follows it in a choice alert.
std::string choiceMessage(int kind, int state, const std::string& selectedScript) {
  const std::string choose = localizedString("CHOOSE_AN_OPTION_BELOW_TO_CONTINUE");
  switch (state) {
    case 2: return localizedString("STATUS_RUNNING") + choose;
    case 3: return localizedString("STATUS_RECORDING") + choose;
    case 4: return localizedString("STATUS_SUSPENDED") + choose;
    default: break;
  }
  if (state > 4) return choose;
  std::string message = localizedString("STATUS_NOT_RUNNING");
  if (kind == kChoiceRecord) return message + localizedString("CONFIRM_WILL_BEGIN_EVENT_RECORDING");
  if (kind == kChoiceLaunch) {
    return message + formatted(localizedString("CONFIRM_WILL_LAUNCH_SELECTED_SCRIPT"), selectedScript);
  }
  return message + choose;
}

// Creates the startup mark file, empty, owned by the mobile user; false when
// it cannot be made so.
bool createStartupMark() {
  const std::string host = devicePath(kStartupMarkPath);
  const int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool owned = ::fchown(fd, kMobileUser, kMobileUser) == 0;
  ::close(fd);
  if (!owned) ::unlink(host.c_str());
  return owned;
}

}  // namespace

// --- Buttons, actions and commands --------------------------------------------

void Controller::handleButtonEvent(IOHIDEventRef event) {
  const ButtonOutcome outcome = buttons_.handle(event, alertShown_, settings_);
  switch (outcome.kind) {
    case ButtonOutcome::Kind::DismissAlert: dismissAlert(); break;
    case ButtonOutcome::Kind::PerformAction: performAction(outcome.action, nullptr); break;
    case ButtonOutcome::Kind::Nothing: break;
  }
}

void Controller::performAction(int code, const Environment* environment) {
  if (alertShown_) return;
  if (code != kActionLaunchOrStop && code != kActionAskLaunch && code != kActionAskRecord && code != kActionAskBoth) {
    return;
  }
  const int state = platform_.supervisor->globalState();
  switch (code) {
    case kActionLaunchOrStop: performCommand(state < 2 ? kCommandLaunch : kCommandStop, environment); break;
    case kActionAskLaunch: displayChoiceAlert(kChoiceLaunch, state, environment); break;
    case kActionAskRecord: displayChoiceAlert(kChoiceRecord, state, environment); break;
    case kActionAskBoth: displayChoiceAlert(kChoiceBoth, state, environment); break;
    default: break;
  }
}

void Controller::launchFailed(const MySupervisorError& error) {
  displayErrorMessage(error.localizedDescription, error.localizedFailureReason, std::nullopt, false);
}

void Controller::performCommand(int command, const Environment* environment) {
  MySupervisor& supervisor = *platform_.supervisor;
  const int state = supervisor.globalState();
  switch (command) {
    case kCommandLaunch: {
      if (state >= 2) return performCommand(kCommandStop, environment);
      Environment launch{{"ZNT_ENTRYTYPE", "volume"}};
      if (environment) {
        for (const auto& [name, value] : *environment) launch[name] = value;
      }
      MySupervisorError error;
      if (!supervisor.launchSelectedScriptWithAdditionalEnvironmentVariables(launch, {}, &error)) launchFailed(error);
      break;
    }
    case kCommandPause: supervisor.pausePlaying(); break;
    case kCommandContinue: supervisor.continuePlaying(); break;
    case kCommandRecord: {
      if (state >= 2) return performCommand(kCommandStop, environment);
      MySupervisorError error;
      if (!supervisor.beginRecordingAtDefaultPathWithError(&error)) launchFailed(error);
      break;
    }
    case kCommandStop: {
      if (recording(state)) {
        auto path = supervisor.endRecording();
        if (!path) return;
        if (path->starts_with(kScriptsFolder)) path->erase(0, std::string_view(kScriptsFolder).size());
        displayAlertMessage(formatted(localizedString("RECORDING_SAVED"), *path), MySupervisor::kStateRecording);
      } else if (state >= 2) {
        supervisor.endPlaying();
      } else {
        supervisor.pausePlaying();
      }
      break;
    }
    default: break;
  }
}

// --- Alerts ---------------------------------------------------------------------

void Controller::buildLater(std::function<AlertContent()> content, bool pauseRecorder) {
  platform_.mainQueue->post([this, content = std::move(content), pauseRecorder] {
    if (alertShown_) return;  // one alert at a time: this request is dropped
    AlertContent alert = content();
    alertShown_ = true;
    if (pauseRecorder) platform_.supervisor->sendSignalToGlobalProcessGroup(SIGUSR1);
    platform_.alerts->present(std::move(alert));
  });
}

void Controller::displayChoiceAlert(int kind, int state, const Environment* environment) {
  if (platform_.alerts->screenIsDim()) return;
  postNotification(kDismissSystemAlertNotification);
  postNotification(kDismissSchedulerNotification);
  const Value selected = platform_.store->objectForKey(kSelectedScriptKey);
  const std::string script = selected.asString() ? *selected.asString() : std::string();
  std::optional<Environment> env = environment ? std::optional<Environment>(*environment) : std::nullopt;

  buildLater(
      [this, kind, state, script, env] {
        // Each button runs its command first and closes the alert after it.
        const auto button = [this, state, env](const char* key, int command, bool withEnvironment) {
          return AlertButton{localizedString(key), AlertButton::Style::Default, [this, state, env, command,
                                                                                 withEnvironment] {
                               performCommand(command, withEnvironment && env ? &*env : nullptr);
                               closeAlert(state);
                             }};
        };
        AlertContent alert{localizedString(kAlertTitle), choiceMessage(kind, state, script), {}};
        alert.buttons.push_back(
            AlertButton{localizedString("CANCEL"), AlertButton::Style::Cancel, [this, state] { closeAlert(state); }});
        if (state < 2) {
          if (kind == kChoiceBoth) {
            alert.buttons.push_back(button("BTN_LAUNCH", kCommandLaunch, true));
            alert.buttons.push_back(button("BTN_RECORD", kCommandRecord, true));
          } else if (kind == kChoiceLaunch) {
            alert.buttons.push_back(button("BTN_CONTINUE", kCommandLaunch, true));
          } else if (kind == kChoiceRecord) {
            alert.buttons.push_back(button("BTN_CONTINUE", kCommandRecord, true));
          }
        } else if (state == 2) {
          alert.buttons.push_back(button("BTN_PAUSE", kCommandPause, false));
          alert.buttons.push_back(button("BTN_STOP", kCommandStop, false));
        } else if (state == 3) {
          alert.buttons.push_back(button("BTN_STOP_RECORDING", kCommandStop, false));
        } else if (state == 4) {
          alert.buttons.push_back(button("BTN_CONTINUE", kCommandContinue, false));
          alert.buttons.push_back(button("BTN_STOP", kCommandStop, false));
        } else {
          alert.buttons.push_back(button("BTN_STOP", kCommandStop, false));
        }
        return alert;
      },
      recording(state));
}

void Controller::displayAlertMessage(const std::string& message, int state) {
  postNotification(kDismissSystemAlertNotification);
  buildLater(
      [this, message, state] {
        AlertContent alert{localizedString(kAlertTitle), message, {}};
        alert.buttons.push_back(
            AlertButton{localizedString("DISMISS"), AlertButton::Style::Cancel, [this, state] { closeAlert(state); }});
        if (state >= 2) {
          alert.buttons.push_back(AlertButton{localizedString("SHOW_IN_ZNT"), AlertButton::Style::Default,
                                              [this, state] {
                                                platform_.alerts->openURL("znt://", [this, state] { closeAlert(state); });
                                              }});
        }
        return alert;
      },
      recording(state));
}

void Controller::displayErrorMessage(const std::string& title, const std::string& content,
                                     std::optional<AlertButton> extraAction, bool noDismiss) {
  postNotification(kDismissSystemAlertNotification);
  buildLater(
      [this, title, content, extraAction = std::move(extraAction), noDismiss] {
        AlertContent alert{localizedString(title), localizedString(content), {}};
        if (!noDismiss) {
          alert.buttons.push_back(
              AlertButton{localizedString("DISMISS"), AlertButton::Style::Cancel, [this] { closeAlert(1); }});
        }
        if (extraAction) alert.buttons.push_back(*extraAction);
        return alert;
      },
      false);
}

void Controller::closeAlert(int state) {
  postNotification(kDismissSchedulerNotification);
  platform_.alerts->tearDown();
  alertShown_ = false;
  if (recording(state)) platform_.supervisor->sendSignalToGlobalProcessGroup(SIGUSR2);
}

void Controller::dismissAlert() {
  platform_.alerts->dismissAnimated();
  alertShown_ = false;
  if (recording(platform_.supervisor->globalState())) platform_.supervisor->sendSignalToGlobalProcessGroup(SIGUSR2);
}

void Controller::displayLastError() {
  if (alertShown_) return;
  const auto error = platform_.supervisor->lastError();
  if (!error || error->localizedDescription.empty() || error->localizedFailureReason.empty()) return;
  displayErrorMessage(error->localizedDescription, error->localizedFailureReason, std::nullopt, false);
}

// --- Settings -------------------------------------------------------------------

void Controller::reloadDefaults() {
  if (!applyDefaults(platform_.store->unsafeDefaultsDictionary(), settings_)) return;
  if (firstReloadDone_.exchange(true)) return;
  if (platform_.mainQueue->isCurrent()) {
    runStartupScript();
  } else {
    platform_.mainQueue->post([this] { runStartupScript(); });
  }
}

void Controller::runStartupScript() {
  const auto script = settings_.startupScript.load();
  if (!settings_.startupRun.load() || !script || script->empty()) return;
  if (::access(devicePath(kStartupMarkPath).c_str(), F_OK) == 0) return;
  if (!createStartupMark()) return;
  startupTimer_ = std::make_unique<Timer>(*platform_.mainQueue, platform_.startupInterval, platform_.startupInterval,
                                          [this, name = *script] {
                                            MySupervisor& supervisor = *platform_.supervisor;
                                            if (!supervisor.isIdle()) return;
                                            // Launch errors are not shown; the next tick tries again.
                                            if (supervisor.launchScriptWithName(name, {{"ZNT_ENTRYTYPE", "startup"}},
                                                                                {}, nullptr)) {
                                              startupTimer_->cancel();
                                            }
                                          });
}

}  // namespace znt::hidrecorder
