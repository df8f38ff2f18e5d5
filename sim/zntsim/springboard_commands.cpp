// zntsim springboard ..., zntsim screen and zntsim ui ...: the simulated
// SpringBoard, its screen and its alerts.

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <thread>

#include "command.h"
#include "screen_protocol.h"
#include "znt/foundation/device_root.h"
#include "znt/foundation/json.h"
#include "znt/launchd/job_table.h"

namespace znt::sim {

namespace {

using namespace std::chrono_literals;

constexpr char kLabel[] = "com.apple.SpringBoard";
constexpr char kProgram[] = "/System/Library/CoreServices/SpringBoard.app/SpringBoard";
constexpr char kLog[] = "/var/log/SpringBoard.log";
// Generous: a sanitizer build on a loaded two-core machine launches slowly.
constexpr auto kLaunchLimit = 60s;
constexpr auto kStopLimit = 20s;

bool answersPing() {
  const auto answer = springboard::requestSpringBoard(Dictionary{{"request", "ping"}});
  return answer && (*answer)["ready"] && *(*answer)["ready"] == Value(true);
}

// Waits for the process zntsim started to finish launching. It is this
// process's child: its end is seen (and reaped) here.
int waitUntilReady(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + kLaunchLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      (void)launchd::updateJobs([&](std::vector<launchd::Job>& jobs) {
        if (auto* job = launchd::findJob(jobs, kLabel); job && job->process && job->process->pid == pid) {
          job->process.reset();
          job->lastExitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
        }
      });
      std::cerr << "zntsim: springboard start: SpringBoard ended before it finished launching (see " << kLog
                << " on the device)\n";
      return 1;
    }
    if (answersPing()) {
      std::cout << pid << "\n";
      return 0;
    }
    std::this_thread::sleep_for(20ms);
  }
  std::cerr << "zntsim: springboard start: SpringBoard did not finish launching within "
            << std::chrono::duration_cast<std::chrono::seconds>(kLaunchLimit).count() << " s; stopping it\n";
  (void)launchd::updateJobs([&](std::vector<launchd::Job>& jobs) {
    if (auto* job = launchd::findJob(jobs, kLabel); job && job->process && job->process->pid == pid) {
      launchd::stopJob(*job, SIGTERM);
    }
  });
  return 1;
}

int springboardStart(std::span<const std::string> args) {
  if (!args.empty()) return usageError("springboard start takes no arguments");
  if (::access(devicePath(kProgram).c_str(), X_OK) != 0) {
    std::cerr << "zntsim: springboard start: this device has no SpringBoard at " << kProgram
              << " (make the device with zntsim device init)\n";
    return 1;
  }
  std::optional<launchd::JobProcess> started;
  std::optional<pid_t> running;
  int startError = 0;
  const bool saved = launchd::updateJobs([&](std::vector<launchd::Job>& jobs) {
    launchd::Job* job = launchd::findJob(jobs, kLabel);
    if (job && job->process && launchd::isRunning(*job->process)) {
      running = job->process->pid;
      return;
    }
    const std::vector<std::string> arguments{kProgram, "--log", kLog};
    started = launchd::startJobProcess(arguments);
    if (!started) {
      startError = errno;
      return;
    }
    if (!job) {
      jobs.push_back(launchd::Job{kLabel, std::nullopt, 0, arguments});
      job = &jobs.back();
    }
    job->process = started;
    job->programArguments = arguments;
  });
  if (!saved) {
    std::cerr << "zntsim: springboard start: cannot use the job table: " << std::strerror(errno) << "\n";
    return 1;
  }
  if (running) {
    std::cerr << "zntsim: springboard start: SpringBoard is already running (pid " << *running
              << "); stop it first with zntsim springboard stop\n";
    return 1;
  }
  if (!started) {
    std::cerr << "zntsim: springboard start: cannot start " << kProgram << ": " << std::strerror(startError) << "\n";
    return 1;
  }
  return waitUntilReady(started->pid);
}

int springboardStop(std::span<const std::string> args) {
  if (!args.empty()) return usageError("springboard stop takes no arguments");
  std::optional<launchd::JobProcess> stopped;
  const bool saved = launchd::updateJobs([&](std::vector<launchd::Job>& jobs) {
    launchd::Job* job = launchd::findJob(jobs, kLabel);
    if (!job || !job->process) return;
    const launchd::JobProcess process = *job->process;
    if (launchd::stopJob(*job, SIGTERM) == 0) stopped = process;
  });
  if (!saved) {
    std::cerr << "zntsim: springboard stop: cannot use the job table: " << std::strerror(errno) << "\n";
    return 1;
  }
  if (!stopped) {
    std::cerr << "zntsim: springboard stop: SpringBoard is not running\n";
    return 1;
  }
  // Not this process's child: its parent (or init) reaps it; wait until it is gone.
  const auto deadline = std::chrono::steady_clock::now() + kStopLimit;
  while (launchd::isRunning(*stopped)) {
    if (std::chrono::steady_clock::now() > deadline) {
      std::cerr << "zntsim: springboard stop: SpringBoard (pid " << stopped->pid << ") has not ended after SIGTERM\n";
      return 1;
    }
    std::this_thread::sleep_for(10ms);
  }
  return 0;
}

int screen(std::span<const std::string> args) {
  bool compact = false;
  for (const auto& arg : args) {
    if (arg == "--compact") {
      compact = true;
    } else {
      return usageError("screen: unknown argument '" + arg + "'");
    }
  }
  std::string error;
  const auto snapshot = springboard::requestSpringBoard(Dictionary{{"request", "snapshot"}}, &error);
  if (!snapshot) {
    std::cerr << "zntsim: screen: " << error << "\n";
    return 1;
  }
  const auto text = jsonFromValue(*snapshot, compact ? JsonStyle::Compact : JsonStyle::Pretty, &error);
  if (!text) {
    std::cerr << "zntsim: screen: " << error << "\n";
    return 1;
  }
  std::cout << *text << "\n";
  return 0;
}

// Sends one request and prints nothing; status 1 with SpringBoard's reason
// when it refuses or does not answer.
int requestQuietly(std::string_view command, const Value& request) {
  std::string error;
  const auto answer = springboard::requestSpringBoard(request, &error);
  if (!answer) {
    std::cerr << "zntsim: " << command << ": " << error << "\n";
    return 1;
  }
  if (const Value* refusal = (*answer)["error"]) {
    std::cerr << "zntsim: " << command << ": " << (refusal->asString() ? *refusal->asString() : refusal->description())
              << "\n";
    return 1;
  }
  return 0;
}

int screenDim(std::span<const std::string> args) {
  if (args.size() != 1 || (args[0] != "on" && args[0] != "off")) return usageError("screen dim takes on or off");
  return requestQuietly("screen dim", Dictionary{{"request", "setScreenDim"}, {"dim", args[0] == "on"}});
}

int uiTap(std::span<const std::string> args) {
  if (args.size() != 1) return usageError("ui tap takes the TITLE of one button");
  return requestQuietly("ui tap", Dictionary{{"request", "tapAlertButton"}, {"title", args[0]}});
}

int uiType(std::span<const std::string> args) {
  if (args.size() != 1) return usageError("ui type takes one TEXT");
  return requestQuietly("ui type", Dictionary{{"request", "typeAlertText"}, {"text", args[0]}});
}

int uiDrag(std::span<const std::string> args) {
  constexpr char kUsage[] = "ui drag takes ID X0 Y0 X1 Y1 [STEPS] (points in the web view's window, STEPS 1 or more)";
  if (args.size() != 5 && args.size() != 6) return usageError(kUsage);
  const auto id = integerArgument(args[0]);
  if (!id) return usageError(kUsage);
  double p[4];
  for (int i = 0; i < 4; ++i) {
    const auto value = numberArgument(args[1 + i]);
    if (!value || !std::isfinite(*value)) return usageError(kUsage);
    p[i] = *value;
  }
  std::int64_t steps = 10;
  if (args.size() == 6) {
    const auto given = integerArgument(args[5]);
    if (!given || *given < 1 || *given > 10000) return usageError(kUsage);
    steps = *given;
  }
  return requestQuietly("ui drag", Dictionary{{"request", "dragWebView"},
                                              {"id", *id},
                                              {"from", Array{p[0], p[1]}},
                                              {"to", Array{p[2], p[3]}},
                                              {"steps", steps}});
}

}  // namespace

std::vector<Command> springboardCommands() {
  return {
      {{"springboard", "start"}, "",
       "Starts the device's SpringBoard as the launchd job com.apple.SpringBoard and waits until it has finished "
       "launching (prints its process id).",
       springboardStart},
      {{"springboard", "stop"}, "", "Ends the running SpringBoard (SIGTERM) and waits until it is gone.",
       springboardStop},
      {{"screen"}, "[--compact]", "Prints the running SpringBoard's screen snapshot as JSON.", screen},
      {{"screen", "dim"}, "on|off",
       "Dims the screen or lights it again (what SBBacklightController's screenIsDim answers).", screenDim},
      {{"ui", "tap"}, "TITLE",
       "Taps the button with that title on the alert on screen, and returns once its handler has run "
       "(status 1 when there is no alert or no such button).",
       uiTap},
      {{"ui", "type"}, "TEXT",
       "Types TEXT into the first text field of the alert on screen (a page's prompt), replacing what it held.",
       uiType},
      {{"ui", "drag"}, "ID X0 Y0 X1 Y1 [STEPS]",
       "Drags web view ID's window with a finger from (X0, Y0) to (X1, Y1), points in the window as the finger "
       "lands, in STEPS moves (10 by default): its pan gesture sees began, changed..., ended.",
       uiDrag},
  };
}

}  // namespace znt::sim
