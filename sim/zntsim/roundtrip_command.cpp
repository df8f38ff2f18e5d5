// zntsim roundtrip: proves that a recorded script replays what was recorded.
//
//   zntsim roundtrip RECORDING.jsonl [--orientation N] [--event-tolerance MS]
//                    [--drift-tolerance MS] [--keep]
//
// On a fresh device of its own (a temporary folder, made with `zntsim device
// init` and removed at the end unless --keep), it
//   1. starts the device's eventrecorder and posts the recording's events on
//      the hid channel at their times, then stops the recorder: the recorded
//      script;
//   2. starts a second eventrecorder and runs the recorded script with the
//      device's product lua (after `touch.init(N)` with --orientation, as a
//      script in landscape would leave the interpreter), then stops it: the
//      replayed script;
//   3. compares the two call by call (replay_comparison.h) and prints, per
//      call, the position and time differences, then the verdict and the
//      tolerances. Exit status 0 when they match, 1 when they do not or a
//      step failed, 2 for a command line that makes no sense.
//
// The recording is a file of `zntsim hid post` lines. Their "time" (clock
// ticks, as `zntsim hid clock` reads) gives the schedule: each event is posted
// at its time counted from the first line's, stamped with the clock as it is
// posted; a line without "time" follows the line before at once. Two more
// kinds of line drive the first recorder as the supervisor does while an
// alert is up: {"recorder": "pause"} sends it SIGUSR1 and {"recorder":
// "resume"} SIGUSR2 (with a "time" of their own); events posted while it is
// paused are not recorded.
//
// Only this command's own children are ever signalled (the recorders, the
// interpreter, device init), and only its own temporary folder removed.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "command.h"
#include "hid_json.h"
#include "replay_comparison.h"
#include "znt/foundation/channel.h"
#include "znt/foundation/device_root.h"
#include "znt/foundation/json.h"
#include "znt/foundation/mach_time.h"

extern char** environ;

namespace znt::sim {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kListenerLimit = 10s;
constexpr auto kExitLimit = 20s;
// After the last event, before the recorder is stopped: its HID socket and
// its signals are read by one loop in no fixed order, so the last events get
// time to be read first.
constexpr auto kSettle = 300ms;
// From the recorder's first listening to the first event: it sets its time
// origin just after it starts listening, and an event before that would get a
// negative time, which a replay cannot keep.
constexpr auto kLeadIn = 200ms;

// One line of the recording: an event to post, or a signal for the recorder.
struct Step {
  std::size_t line = 0;
  double offset = 0;  // seconds from the first line's time
  std::shared_ptr<iokit::HIDEvent> event;
  int signal = 0;
};

struct Options {
  std::string recording;
  std::optional<int> orientation;
  Tolerances tolerances;
  bool keep = false;
};

// A child process of this command. Ended (SIGKILL) and reaped when dropped
// while it still runs: it is ours.
class Child {
 public:
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  Child(Child&& other) noexcept : pid_(std::exchange(other.pid_, 0)) {}
  ~Child() {
    if (pid_ > 0 && running()) {
      ::kill(pid_, SIGKILL);
      (void)wait(kExitLimit);
    }
  }

  // Starts argv[0] (a host path) with argv shown as given; standard output
  // and error go to the files named (host paths), standard input is empty.
  static std::optional<Child> spawn(const std::string& program, const std::vector<std::string>& argv,
                                    const std::string& out, const std::string& err, std::string& error) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int failed = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
      error = "cannot run " + program + ": " + std::strerror(failed);
      return std::nullopt;
    }
    Child child;
    child.pid_ = pid;
    return child;
  }

  [[nodiscard]] bool running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return true;
    status_ = status;
    pid_ = 0;
    return false;
  }
  void signal(int number) const {
    if (pid_ > 0) ::kill(pid_, number);
  }
  // The wait status once it has ended; nullopt (and it is killed) when it
  // does not end within the limit.
  std::optional<int> wait(Clock::duration limit) {
    const auto deadline = Clock::now() + limit;
    while (running()) {
      if (Clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        (void)::waitpid(pid_, &status, 0);
        pid_ = 0;
        return std::nullopt;
      }
      std::this_thread::sleep_for(5ms);
    }
    return status_;
  }

 private:
  pid_t pid_ = 0;
  int status_ = 0;
};

std::string statusText(std::optional<int> status) {
  if (!status) return "did not end in time and was killed";
  if (WIFEXITED(*status)) return "exited with status " + std::to_string(WEXITSTATUS(*status));
  return "ended by signal " + std::to_string(WTERMSIG(*status));
}

// A file's text, or "" when it cannot be read (a log that was never written).
std::string readText(const std::string& path) { return readHostFile(path).value_or(""); }

bool parseNumber(const std::string& text, double& value) {
  const auto number = numberArgument(text);
  if (!number || !std::isfinite(*number) || *number < 0) return false;
  value = *number;
  return true;
}

std::optional<Options> readOptions(std::span<const std::string> args) {
  Options options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool hasValue = i + 1 < args.size();
    double number = 0;
    if (arg == "--orientation" && hasValue && parseNumber(args[i + 1], number) && number <= 3 &&
        number == std::floor(number)) {
      options.orientation = static_cast<int>(number);
      ++i;
    } else if (arg == "--event-tolerance" && hasValue && parseNumber(args[i + 1], number)) {
      options.tolerances.eventMs = number;
      ++i;
    } else if (arg == "--drift-tolerance" && hasValue && parseNumber(args[i + 1], number)) {
      options.tolerances.driftMs = number;
      ++i;
    } else if (arg == "--keep") {
      options.keep = true;
    } else if (!looksLikeOption(arg) && options.recording.empty()) {
      options.recording = arg;
    } else {
      return std::nullopt;
    }
  }
  if (options.recording.empty()) return std::nullopt;
  return options;
}

// The steps of a recording file; nullopt with the line's problem in error.
std::optional<std::vector<Step>> readRecording(const std::string& path, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot read " + path;
    return std::nullopt;
  }
  mach_timebase_info_data_t scale{};
  mach_timebase_info(&scale);
  std::vector<Step> steps;
  std::optional<std::uint64_t> firstTime;
  double offset = 0;
  std::string line;
  for (std::size_t number = 1; std::getline(in, line); ++number) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    const auto fail = [&](const std::string& why) {
      error = path + ": line " + std::to_string(number) + ": " + why;
      return std::nullopt;
    };
    const auto json = valueFromJson(line, &error);
    if (!json || !json->asDictionary()) return fail(json ? "a line is a JSON object" : error);
    Step step;
    step.line = number;
    const bool timed = (*json)["time"] != nullptr;
    if (const Value* time = (*json)["time"]) {
      if (!time->asNumber() || time->asNumber()->isFloatingPoint() || time->asNumber()->toInt64() < 0) {
        return fail("\"time\" must be a tick count (see zntsim hid clock)");
      }
      const std::uint64_t ticks = time->asNumber()->toUInt64();
      if (!firstTime) firstTime = ticks;
      if (ticks < *firstTime) return fail("\"time\" is earlier than the first line's");
      offset = static_cast<double>(ticks - *firstTime) * scale.numer / scale.denom / 1e9;
    }
    step.offset = offset;
    if (const Value* recorder = (*json)["recorder"]) {
      const std::string* what = recorder->asString();
      if (!what || (*what != "pause" && *what != "resume") || json->asDictionary()->size() > (timed ? 2u : 1u)) {
        return fail(R"(a recorder line is {"recorder": "pause"} or {"recorder": "resume"}, with a "time")");
      }
      step.signal = *what == "pause" ? SIGUSR1 : SIGUSR2;
    } else {
      step.event = hidEventFromJson(*json, 0, error);
      if (!step.event) return fail(error);
    }
    steps.push_back(std::move(step));
  }
  if (steps.empty()) {
    error = path + " holds no event";
    return std::nullopt;
  }
  return steps;
}

// Waits until the hid channel has a listener (or has none), while the
// recorder runs.
bool waitForListener(Child& recorder, bool listening) {
  const auto deadline = Clock::now() + kListenerLimit;
  while (channelHasLiveSubscriber(iokit::kHIDChannel) != listening) {
    if (!recorder.running() || Clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// Posts the steps at their times: absolute deadlines from the start, so that
// a late post does not delay the ones after it.
bool postRecording(const std::vector<Step>& steps, Child& recorder, std::string& error) {
  const auto start = Clock::now() + kLeadIn;
  for (const Step& step : steps) {
    std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(
                                              std::chrono::duration<double>(step.offset)));
    if (step.signal) {
      recorder.signal(step.signal);
      if (!waitForListener(recorder, step.signal == SIGUSR2)) {
        error = "line " + std::to_string(step.line) + ": the recorder did not " +
                (step.signal == SIGUSR1 ? "pause" : "resume");
        return false;
      }
      continue;
    }
    step.event->setTimestampOfAll(mach_absolute_time());
    if (iokit::postHIDEvent(*step.event, &error) < 0) {
      error = "line " + std::to_string(step.line) + ": cannot post: " + error;
      return false;
    }
  }
  return true;
}

// A device program's host path and the path it is shown under.
struct DeviceProgram {
  std::string shown, host;
};
DeviceProgram productProgram(const char* name) {
  const std::string shown = jailbreakPath(std::string("/usr/local/zentara/bin/") + name);
  return {shown, devicePath(shown)};
}

// The temporary folder of one run, removed when dropped (unless kept).
class Workspace {
 public:
  explicit Workspace(std::string path) : path_(std::move(path)) {}
  ~Workspace() {
    if (keep_) {
      std::cerr << "zntsim: roundtrip: kept " << path_ << "\n";
      return;
    }
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;
  [[nodiscard]] const std::string& path() const { return path_; }
  void keep() { keep_ = true; }

 private:
  std::string path_;
  bool keep_ = false;
};

// Records with a fresh eventrecorder whatever `act` does, into `script`.
bool record(const std::string& work, const std::string& script, const std::function<bool(Child&, std::string&)>& act,
            std::string& error) {
  const DeviceProgram recorder = productProgram("eventrecorder");
  auto child = Child::spawn(recorder.host, {recorder.shown}, script, work + "/recorder.log", error);
  if (!child) return false;
  if (!waitForListener(*child, true)) {
    error = "the recorder did not start listening (" + work + "/recorder.log)";
    return false;
  }
  if (!act(*child, error)) return false;
  std::this_thread::sleep_for(kSettle);
  child->signal(SIGINT);
  const auto status = child->wait(kExitLimit);
  if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
    error = "the recorder " + statusText(status);
    return false;
  }
  return true;
}

void printComparison(const Comparison& comparison, const Tolerances& tolerances) {
  std::printf("%5s  %-34s %8s %8s %9s %7s\n", "#", "call", "rec ms", "rep ms", "Δpos px", "Δt ms");
  for (const CallDifference& d : comparison.calls) {
    const ScriptCall& shown = d.recorded ? *d.recorded : *d.replayed;
    const std::string rec = d.recorded ? std::to_string(d.recorded->ms) : "-";
    const std::string rep = d.replayed ? std::to_string(d.replayed->ms) : "-";
    std::printf("%5zu  %-34s %8s %8s %9.1f %+7.0f%s%s\n", d.index + 1, shown.text().c_str(), rec.c_str(), rep.c_str(),
                d.positionPx, d.timeMs, d.problem.empty() ? "" : "  <- ", d.problem.c_str());
    if (!d.problem.empty() && d.recorded && d.replayed && d.recorded->text() != d.replayed->text()) {
      std::printf("%5s  replayed as %s\n", "", d.replayed->text().c_str());
    }
  }
  std::printf("verdict: %s\n", comparison.verdict.c_str());
  std::printf("tolerances: positions %.1f px (both scripts hold the whole pixels the recorder rounded); "
              "times %.0f ms per call and %.0f ms of drift, counted from the first call, after the 30 ms the "
              "touch module waits before it lifts a finger on touch.off\n",
              tolerances.positionPx, tolerances.eventMs, tolerances.driftMs);
}

int roundtrip(std::span<const std::string> args) {
  const auto options = readOptions(args);
  if (!options) {
    return usageError(
        "roundtrip RECORDING.jsonl [--orientation 0-3] [--event-tolerance MS] [--drift-tolerance MS] [--keep]");
  }
  std::string error;
  const auto steps = readRecording(options->recording, error);
  if (!steps) return lacking("roundtrip", error, "see zntsim roundtrip -h and zntsim hid post -h");

  std::string folder = (fs::temp_directory_path() / "zntsim-roundtrip.XXXXXX").string();
  if (!::mkdtemp(folder.data())) return lacking("roundtrip", "cannot make a temporary folder", "check TMPDIR");
  Workspace work(folder);
  if (options->keep) work.keep();
  const std::string device = folder + "/device";
  ::setenv("ZNT_DEVICE_ROOT", device.c_str(), 1);  // this process posts on it; the children inherit it

  const auto fail = [&](const std::string& what) {
    std::cerr << "zntsim: roundtrip: " << what << "\n";
    return kExitFailed;
  };
  {
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    auto init = Child::spawn(self, {self, "device", "init", device}, folder + "/init.log", folder + "/init.log", error);
    if (!init) return fail(error);
    const auto status = init->wait(60s);
    if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
      return fail("zntsim device init " + statusText(status) + ": " + readText(folder + "/init.log"));
    }
  }
  std::printf("roundtrip: %s on a fresh device (%s)\n", options->recording.c_str(), device.c_str());

  const std::string recorded = folder + "/recorded.lua";
  if (!record(folder, recorded, [&](Child& recorder, std::string& why) { return postRecording(*steps, recorder, why); },
              error)) {
    return fail("recording: " + error);
  }

  std::string script = recorded;
  if (options->orientation) {
    script = folder + "/replay.lua";
    std::ofstream(script) << "touch.init(" << *options->orientation << ")\n"
                          << "dofile(arg[1])\n"
                          << "assert(touch.orientation() == " << *options->orientation
                          << ", 'the recorded script did not restore the orientation')\n";
  }
  const std::string replayed = folder + "/replayed.lua";
  const DeviceProgram lua = productProgram("lua");
  if (!record(folder, replayed,
              [&](Child&, std::string& why) {
                auto replay = Child::spawn(lua.host, {lua.shown, script, recorded}, folder + "/replay.log",
                                           folder + "/replay.log", why);
                if (!replay) return false;
                const auto status = replay->wait(std::chrono::hours(24));
                if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
                  why = "the replay " + statusText(status) + ": " + readText(folder + "/replay.log");
                  return false;
                }
                return true;
              },
              error)) {
    return fail("replaying: " + error);
  }

  const auto recordedCalls = parseScriptCalls(readText(recorded), &error);
  if (!recordedCalls) return fail("the recorded script: " + error);
  const auto replayedCalls = parseScriptCalls(readText(replayed), &error);
  if (!replayedCalls) return fail("the replayed script: " + error);
  const Comparison comparison = compareReplay(*recordedCalls, *replayedCalls, options->tolerances);
  printComparison(comparison, options->tolerances);
  std::fflush(stdout);
  return comparison.matches ? 0 : kExitFailed;
}

}  // namespace

std::vector<Command> roundtripCommands() {
  return {
      {{"roundtrip"}, "RECORDING.jsonl [--orientation 0-3] [--event-tolerance MS] [--drift-tolerance MS] [--keep]",
       "Records hid post lines on a fresh device, replays the script while recording again, compares the two.",
       roundtrip, DeviceUse::none},
  };
}

}  // namespace znt::sim
