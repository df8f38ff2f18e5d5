// Apps' processes on the simulated device: launchd jobs labelled
// "UIKitApplication:<identifier>[xxxx][rb-legacy]" whose program is the
// bundle's executable (the device's app program, layout.h).
//
// launchd's job table is the one record of which app runs where, so every
// process that looks (launchctl, TFCopyRunningUIKitApplications, this
// service in another process) agrees. The app service also keeps, beside
// launchd's table, which app was last launched in front:
// "/var/run/appservice/frontmost" holds its identifier.

#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "znt/appservice/layout.h"

namespace znt::appservice::internal {

inline constexpr std::string_view kFrontmostAppPath = "/var/run/appservice/frontmost";

// How long a launch waits for the app's program to be ready, and a
// termination for its process to end: generous, for a loaded machine.
inline constexpr std::chrono::seconds kLaunchTimeLimit{10};
inline constexpr std::chrono::seconds kTerminationTimeLimit{3};

// The label of a new job of an app.
[[nodiscard]] std::string newAppJobLabel(std::string_view identifier);

// The process of an app's job while it runs; nullopt otherwise.
[[nodiscard]] std::optional<pid_t> runningAppProcess(std::string_view identifier);

// Starts an installed app's program as its job, unless it already runs, and
// waits until it is ready. The process id, or nullopt and why.
[[nodiscard]] std::optional<pid_t> launchApp(const InstalledBundle& bundle, std::string* error);

// Asks an app's process to quit: sends signal (SIGTERM asks, SIGKILL ends)
// through launchd's signal routine, which reaches the job's process only. With wait set, waits until it has ended and
// removes the job: true when the app no longer runs. Without wait: true when
// the request was sent. An app that does not run needs nothing: true.
bool terminateApp(std::string_view identifier, int signal, bool wait);

// Identifiers of every app whose job's process runs.
[[nodiscard]] std::vector<std::string> runningAppIdentifiers();

// The frontmost app: the one noted while the process noted with it runs;
// empty when the home screen is in front.
[[nodiscard]] std::string frontmostApp();
// Notes an app as frontmost with its running process.
bool setFrontmostApp(std::string_view identifier, pid_t process);

}  // namespace znt::appservice::internal
