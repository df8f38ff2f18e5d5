// LAActivator: the event-assignment framework that binds gestures to named
// listeners.
//
// Programs register listener objects under names; Activator sends them events
// (a name such as a gesture's, the mode the device was in, and user
// information) and aborts, and asks them for their title, description, group,
// icon and compatible modes when it lists them.
//
// On the simulated device Activator is installed unless the device was made
// with `zntsim device init --no-activator`: installed means the device file
// kInstalledMarkerPath exists. Without it, sharedInstance() is null, as the
// class lookup of a device without Activator would be.
//
// Across processes: the first listener registered inside SpringBoard opens a
// stream socket (kSocketPath) served on the main run loop, through which
// `zntsim activator send|abort|list` reach the listeners. A request is one
// line of JSON and so is its answer:
//   {"command": "send", "listener": NAME, "event": NAME, "mode": MODE, "userInfo": {...}}
//       -> {"handled": true|false}
//   {"command": "abort", "listener": NAME, "event": NAME, "mode": MODE}  -> {}
//   {"command": "list"}  -> {"listeners": [[NAME, TITLE, DESCRIPTION, GROUP], ...]}
//   anything wrong       -> {"error": TEXT}
// The listener runs on the main thread while the requesting program waits.
//
// The listener protocol's selectors all begin with "activator:", so its C++
// methods keep the whole selector (`activator:receiveEvent:` is
// activatorReceiveEvent).

#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "znt/foundation/value.h"

namespace znt {
class ReadableSource;
class RunLoop;
}

class LAActivator;

// One event as Activator hands it to a listener.
class LAEvent {
 public:
  LAEvent(std::optional<std::string> name, std::optional<std::string> mode, znt::Value userInfo = {})
      : name_(std::move(name)), mode_(std::move(mode)), userInfo_(std::move(userInfo)) {}

  // Each may be none.
  [[nodiscard]] const std::optional<std::string>& name() const { return name_; }
  [[nodiscard]] const std::optional<std::string>& mode() const { return mode_; }
  // A dictionary, or absent.
  [[nodiscard]] const znt::Value& userInfo() const { return userInfo_; }

  // A handled event is consumed: Activator and the system do nothing more
  // with it.
  void setHandled(bool handled) { handled_ = handled; }
  [[nodiscard]] bool isHandled() const { return handled_; }

 private:
  std::optional<std::string> name_;
  std::optional<std::string> mode_;
  znt::Value userInfo_;
  bool handled_ = false;
};

// The listener protocol. Every method has a default that answers nothing.
class LAListener {
 public:
  virtual ~LAListener() = default;

  virtual void activatorReceiveEvent(LAActivator& activator, LAEvent& event) = 0;
  virtual void activatorAbortEvent(LAActivator& /*activator*/, LAEvent& /*event*/) {}

  virtual std::string activatorRequiresLocalizedGroupForListenerName(LAActivator&, std::string_view) { return ""; }
  virtual std::string activatorRequiresLocalizedTitleForListenerName(LAActivator&, std::string_view) { return ""; }
  virtual std::string activatorRequiresLocalizedDescriptionForListenerName(LAActivator&, std::string_view) {
    return "";
  }
  // The icon's image file content, or none.
  virtual std::optional<std::string> activatorRequiresSmallIconForListenerNameScale(LAActivator&, std::string_view,
                                                                                    double /*scale*/) {
    return std::nullopt;
  }
  virtual std::vector<std::string> activatorRequiresCompatibleEventModesForListenerWithName(LAActivator&,
                                                                                            std::string_view) {
    return {};
  }
};

class LAActivator {
 public:
  static constexpr char kInstalledMarkerPath[] = "/var/jb/usr/lib/libactivator.dylib";
  static constexpr char kSocketPath[] = "/var/run/activator/activator.sock";
  static constexpr char kSpringBoardPath[] = "/System/Library/CoreServices/SpringBoard.app/SpringBoard";

  // The process's Activator, or null when Activator is not installed on the
  // device. Made on first use and kept for the life of the process.
  [[nodiscard]] static LAActivator* sharedInstance();
  // Whether the device has Activator installed.
  [[nodiscard]] static bool isInstalled();

  // An Activator of its own (tests): inside SpringBoard or not, and serving
  // the socket on the given run loop (none: no socket) once a listener
  // registers inside SpringBoard. The shared instance serves on the main run
  // loop.
  LAActivator(bool insideSpringBoard, znt::RunLoop* serveOn);
  ~LAActivator();
  LAActivator(const LAActivator&) = delete;
  LAActivator& operator=(const LAActivator&) = delete;

  // True only in the SpringBoard process.
  [[nodiscard]] bool isRunningInsideSpringBoard() const { return insideSpringBoard_; }

  // Registers a listener under a name, replacing any earlier one of that
  // name; the listener must outlive its registration. Names keep the order
  // of their first registration.
  void registerListener(LAListener* listener, std::string_view forName);
  void unregisterListenerWithName(std::string_view name);
  [[nodiscard]] LAListener* listenerForName(std::string_view name) const;
  [[nodiscard]] std::vector<std::string> registeredListenerNames() const;

  // What Activator does when a gesture assigned to the listener happens:
  // hands it the event; returns whether the listener handled it. False when
  // no listener has that name.
  bool sendEventToListener(LAEvent& event, std::string_view listenerName);
  // An event cancelled while its listener handles it.
  void sendAbortToListener(LAEvent& event, std::string_view listenerName);

  // Answers one request line of the socket protocol (see the top of this
  // file); the answer has no line feed.
  [[nodiscard]] std::string answerRequest(std::string_view line);

 private:
  void startServing();
  void acceptClients();

  bool insideSpringBoard_;
  znt::RunLoop* serveOn_;
  std::vector<std::pair<std::string, LAListener*>> listeners_;
  int serverFd_ = -1;
  std::unique_ptr<znt::ReadableSource> serverSource_;
};

namespace znt::activator {

// Sends one request to the Activator serving the device's socket and returns
// its answer, or nullopt (with a reason in error) when none answers.
[[nodiscard]] std::optional<Value> request(const Value& request, std::string* error = nullptr);

}  // namespace znt::activator
