// Running the real eventrecorder and zntsim from a test, in the case's device
// root (ZNT_DEVICE_ROOT, which the fixture sets and children inherit).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "znt/foundation/channel.h"
#include "znt/foundation/device_root.h"
#include "znt/foundation/mach_time.h"
#include "znt/iokit/hid_event.h"
#include "znt/testing/commands.h"
#include "znt/testing/files.h"

extern char** environ;

namespace znt::testing {

using namespace std::chrono_literals;

// Polls until the condition holds; false after a generous time.
inline bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 20s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Subscribers of the hid channel right now: 1 while a recorder listens.
inline std::size_t hidListeners() {
  std::error_code error;
  std::size_t n = 0;
  for (auto it = std::filesystem::directory_iterator(devicePath(channelDirectory("hid")), error);
       !error && it != std::filesystem::end(it); it.increment(error)) {
    ++n;
  }
  return n;
}

// Posts one finger of a touch at a fraction of the screen: true when the
// recorder's socket took it.
inline bool postTouch(double x, double y, bool touching) {
  auto hand = std::make_shared<iokit::HIDEvent>(kIOHIDEventTypeDigitizer, mach_absolute_time());
  hand->setInteger(kIOHIDEventFieldIsBuiltIn, 1);
  hand->setInteger(kIOHIDEventFieldDigitizerIsDisplayIntegrated, 1);
  hand->setInteger(kIOHIDEventFieldDigitizerType, 3);
  auto finger = std::make_shared<iokit::HIDEvent>(kIOHIDEventTypeDigitizer, hand->timestamp());
  finger->setInteger(kIOHIDEventFieldDigitizerType, 2);
  finger->setInteger(kIOHIDEventFieldDigitizerIndex, 1);
  finger->setInteger(kIOHIDEventFieldDigitizerTouch, touching ? 1 : 0);
  finger->setInteger(kIOHIDEventFieldDigitizerRange, 1);
  finger->setInteger(kIOHIDEventFieldDigitizerEventMask, 2);
  finger->setFloat(kIOHIDEventFieldDigitizerX, x);
  finger->setFloat(kIOHIDEventFieldDigitizerY, y);
  finger->setFloat(kIOHIDEventFieldDigitizerPressure, 300);
  finger->setFloat(kIOHIDEventFieldDigitizerTwist, 90);
  hand->appendChild(finger);
  std::string error;
  return iokit::postHIDEvent(*hand, &error) > 0;
}

// Input lines of `zntsim hid post`: one finger of a digitizer event, a
// digitizer event with its fingers, and a keyboard event, each stamped with
// `time` in clock ticks.
struct Finger {
  int index;
  bool touch;
  double x, y;
  double pressure = 300, twist = 90;
};

inline std::string touchEvent(std::uint64_t time, const std::vector<Finger>& fingers) {
  std::ostringstream line;
  line << R"({"type": 11, "builtin": true, "display_integrated": true, "transducer": 3, "time": )" << time
       << R"(, "children": [)";
  for (std::size_t i = 0; i < fingers.size(); ++i) {
    const auto& f = fingers[i];
    line << (i ? ", " : "") << R"({"transducer": 2, "index": )" << f.index << R"(, "touch": )"
         << (f.touch ? "true" : "false") << R"(, "range": true, "x": )" << f.x << R"(, "y": )" << f.y
         << R"(, "pressure": )" << f.pressure << R"(, "twist": )" << f.twist << R"(, "mask": 2})";
  }
  line << "]}\n";
  return line.str();
}

inline std::string keyEvent(std::uint64_t time, int page, int usage, bool down) {
  return R"({"type": 3, "page": )" + std::to_string(page) + R"(, "usage": )" + std::to_string(usage) +
         R"(, "down": )" + (down ? "true" : "false") + R"(, "time": )" + std::to_string(time) + "}\n";
}

// Runs zntsim with `input` on its standard input (through a file of the
// device root).
inline CommandResult zntsimWithInput(const std::string& arguments, const std::string& input) {
  static std::atomic<int> serial{0};
  const std::string path = devicePath("/tmp/zntsim-input." + std::to_string(++serial));
  writeFile(path, input);
  return runZntsim(arguments + " < " + shellQuoted(path));
}

// One eventrecorder with its standard output in a device file.
class RecorderProcess {
 public:
  explicit RecorderProcess(const std::vector<std::string>& arguments) : outputPath_(devicePath("/tmp/script.lua")) {
    std::filesystem::create_directories(devicePath("/tmp"));
    std::vector<std::string> argv{buildPath("bin/eventrecorder")};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outputPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (posix_spawn(&pid_, raw[0], &actions, nullptr, raw.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~RecorderProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  RecorderProcess(const RecorderProcess&) = delete;
  RecorderProcess& operator=(const RecorderProcess&) = delete;

  // Waits until the recorder listens to the hid channel (or stopped listening).
  [[nodiscard]] bool waitUntilListening(bool listening = true) const {
    return eventually([&] { return (hidListeners() > 0) == listening; });
  }
  // Signals the recorder while it is this test's child (running, or ended
  // and not yet waited for).
  void signal(int signal) const {
    if (pid_ > 0) ::kill(pid_, signal);
  }
  [[nodiscard]] pid_t pid() const { return pid_; }
  // The exit status, or 128 + the signal that ended it.
  int wait() {
    if (pid_ <= 0) return -1;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return statusOf(status);
  }
  // Sends `signal` again and again until the recorder has ended; then its
  // status as wait() gives it. For signals that must be harmless at every
  // moment of the finish.
  int signalUntilEnded(int signal) {
    if (pid_ <= 0) return -1;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) return -1;
      ::kill(pid_, signal);  // still our unreaped child: it cannot be anyone else
      std::this_thread::sleep_for(200us);
    }
    pid_ = -1;
    return statusOf(status);
  }
  [[nodiscard]] std::string output() const { return readFile(outputPath_); }

 private:
  static int statusOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

  pid_t pid_ = -1;
  std::string outputPath_;
};

// The signals of a "SigBlk:", "SigPnd:" or "ShdPnd:" line of a process's
// /proc status (bit n - 1 for signal n); 0 when it cannot be read.
inline std::uint64_t procSignals(pid_t pid, const std::string& field) {
  std::istringstream status(readFile("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field + ":")) return std::stoull(line.substr(field.size() + 1), nullptr, 16);
  }
  return 0;
}
inline bool hasSignal(std::uint64_t signals, int signal) { return (signals >> (signal - 1)) & 1u; }

// Every socket file left in the device's channel folders.
inline std::vector<std::string> channelSockets() {
  std::vector<std::string> sockets;
  std::error_code error;
  const std::string channels = std::filesystem::path(devicePath(channelDirectory("hid"))).parent_path();
  for (auto it = std::filesystem::recursive_directory_iterator(channels, error);
       !error && it != std::filesystem::end(it); it.increment(error)) {
    if (it->is_socket()) sockets.push_back(it->path().string());
  }
  return sockets;
}

// The script text with every "RA(<ms>," made "RA(ms,", and the ms values in
// order.
inline std::string withoutTimes(const std::string& text, std::vector<long long>* times = nullptr) {
  std::string out;
  std::size_t last = 0;
  for (auto at = text.find("RA("); at != std::string::npos; at = text.find("RA(", at + 1)) {
    std::size_t end = at + 3;
    if (end < text.size() && text[end] == '-') ++end;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    if (end == at + 3 || end >= text.size() || text[end] != ',') continue;
    out.append(text, last, at - last);
    out += "RA(ms,";
    if (times) times->push_back(std::stoll(text.substr(at + 3, end - at - 3)));
    last = end + 1;
  }
  out.append(text, last);
  return out;
}

// The number in the "sys.msleep(<n>)\n" line right before the first line
// that begins with `next`; -1 when there is none.
inline long long delayBefore(const std::string& text, const std::string& next) {
  const auto line = text.find("\n" + next);
  if (line == std::string::npos) return -1;
  const auto open = text.rfind("sys.msleep(", line);
  if (open == std::string::npos || text.find('\n', open) != line) return -1;
  return std::stoll(text.substr(open + 11, line - 1 - open - 11));
}

}  // namespace znt::testing
