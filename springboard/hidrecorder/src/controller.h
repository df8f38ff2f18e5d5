// The controller's work inside SpringBoard: actions and supervisor commands,
// the script control alerts, the defaults reload and the startup script.
//
// What it draws on and talks to comes in through `ControllerPlatform`, so the
// same code runs in the simulated SpringBoard and under tests: the supervisor,
// the shared defaults, where alerts are drawn, whether the screen is dim, and
// the run loop that stands for the main queue (alerts are always built there,
// later, never inside the request).
//
// Alert life: requested (".dismissal.sys.alert" posted, and for a choice
// alert ".dismissal.scheduler" too) -> built on the main queue, unless an
// alert is already shown (then the request is dropped) -> shown (flag set;
// during a recording the recorder gets SIGUSR1) -> closed by a button
// (".dismissal.scheduler" posted, SIGUSR2 when built during a recording) or
// dismissed from outside (SIGUSR2 when the supervisor records at that moment).
// Main thread only, except reloadDefaults().
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "button_gestures.h"
#include "settings.h"
#include "znt/foundation/run_loop.h"
#include "znt/procservice/proc_queue.h"
#include "znt/supervisor/my_supervisor.h"

namespace znt::hidrecorder {

using Environment = MySupervisor::Environment;

// Supervisor commands.
enum Command : int { kCommandLaunch = 1, kCommandPause = 2, kCommandContinue = 3, kCommandRecord = 4, kCommandStop = 5 };

// Choice alert kinds.
enum ChoiceKind : int { kChoiceLaunch = 1, kChoiceRecord = 3, kChoiceBoth = 5 };

inline constexpr char kTaskEndNotification[] = "ch.zenta.notification.task.end";
inline constexpr char kDismissHIDAlertNotification[] = "ch.zenta.notification.dismissal.hid.alert";
inline constexpr char kDismissSystemAlertNotification[] = "ch.zenta.notification.dismissal.sys.alert";
inline constexpr char kDismissSchedulerNotification[] = "ch.zenta.notification.dismissal.scheduler";
inline constexpr char kScriptsFolder[] = "/var/mobile/Media/7harbor/lua/scripts/";
inline constexpr char kStartupMarkPath[] = "/var/tmp/.ch.zenta.hid.mark-startup";

// One button of an alert as the controller describes it.
struct AlertButton {
  enum class Style { Default, Cancel };
  std::string title;
  Style style = Style::Default;
  std::function<void()> action;
};

struct AlertContent {
  std::string title;
  std::string message;
  std::vector<AlertButton> buttons;
};

// Where alerts are drawn and what else of SpringBoard the controller uses.
class AlertHost {
 public:
  virtual ~AlertHost() = default;
  // Makes the alert window (over the system alerts, on the alert scene when
  // there is one) and presents the alert in it, animated.
  virtual void present(AlertContent alert) = 0;
  // Dismisses the presented alert, animated, and tears its window down once
  // the dismissal is over; tears the window down at once when nothing is
  // presented.
  virtual void dismissAnimated() = 0;
  // Tears the alert window down at once.
  virtual void tearDown() = 0;
  // Whether the screen is dimmed or off (false when SpringBoard cannot tell).
  [[nodiscard]] virtual bool screenIsDim() = 0;
  // Hands a URL on; completion runs afterwards.
  virtual void openURL(const std::string& url, std::function<void()> completion) = 0;
};

struct ControllerPlatform {
  MySupervisor* supervisor = nullptr;
  ProcQueue* store = nullptr;
  AlertHost* alerts = nullptr;
  RunLoop* mainQueue = nullptr;  // where alerts are built and the startup timer runs
  // The startup timer's period; the controller waits 15 s between tries.
  std::chrono::steady_clock::duration startupInterval = std::chrono::seconds(15);
};

class Controller {
 public:
  explicit Controller(ControllerPlatform platform) : platform_(platform) {}

  // --- Buttons, actions and commands ---------------------------------------
  void handleButtonEvent(IOHIDEventRef event);
  void performAction(int code, const Environment* environment);
  void performCommand(int command, const Environment* environment);

  // --- Alerts ---------------------------------------------------------------
  void displayChoiceAlert(int kind, int state, const Environment* environment);
  void displayAlertMessage(const std::string& message, int state);
  void displayErrorMessage(const std::string& title, const std::string& content,
                           std::optional<AlertButton> extraAction, bool noDismiss);
  void closeAlert(int state);
  void dismissAlert();
  // On ".task.end": the supervisor's last error, if any.
  void displayLastError();
  [[nodiscard]] bool alertShown() const { return alertShown_; }

  // --- Settings ---------------------------------------------------------------
  // The defaults reload (ProcQueue's remoteDefaultsChanged). Any thread.
  void reloadDefaults();
  // Whether SpringBoard's request to allow idle sleep may go through.
  [[nodiscard]] bool idleSleepMayBeAllowed() const { return !settings_.noIdle.load(); }
  [[nodiscard]] Settings& settings() { return settings_; }

  // Starts the startup script's timer when the settings ask for it and the
  // mark file says it never ran; runs at most once per controller.
  void runStartupScript();

 private:
  // Builds on the main queue, unless an alert is shown by then.
  void buildLater(std::function<AlertContent()> content, bool pauseRecorder);
  void launchFailed(const MySupervisorError& error);

  ControllerPlatform platform_;
  Settings settings_;
  ButtonGestures buttons_;
  bool alertShown_ = false;
  std::atomic<bool> firstReloadDone_{false};
  std::unique_ptr<Timer> startupTimer_;
};

}  // namespace znt::hidrecorder
