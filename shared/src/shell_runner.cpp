#include "znt/shared/shell_runner.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

#include "reader_queues.h"
#include "znt/foundation/device_root.h"
#include "znt/foundation/utf8.h"
#include "znt/shared/internal/system_calls.h"
#include "znt/shared/root_prefix.h"

extern char** environ;

namespace {

using znt::internal::ReaderQueueName;
using znt::internal::ReaderQueues;
using znt::internal::systemCalls;

constexpr std::array<ReaderQueueName, 2> kCaptureQueues = {{
    {"ch.zenta.queue.shell.run.data.stdout", "run.data.stdout"},
    {"ch.zenta.queue.shell.run.data.stderr", "run.data.stderr"},
}};
constexpr std::array<ReaderQueueName, 2> kTimedCaptureQueues = {{
    {"ch.zenta.queue.shell.dispatch.data.stdout", "dsp.data.stdout"},
    {"ch.zenta.queue.shell.dispatch.data.stderr", "dsp.data.stderr"},
}};

// Runs code and gives back errno as it was before, so that clean-up after a
// failure does not replace the reason the caller is told.
template <typename F>
void keepingErrno(F&& code) {
  const int saved = errno;
  code();
  errno = saved;
}

// Closes a descriptor; 0 or -1. On Linux an interrupted close has released
// the descriptor all the same, so EINTR counts as closed and is not retried.
int closeDescriptor(int fd) {
  if (systemCalls().close(fd) == 0 || errno == EINTR) return 0;
  return -1;
}

// The status of the child once it has finished, passing over reports of its
// being stopped or continued (their low seven bits are all set); -3 when
// waiting fails.
int waitForChild(pid_t pid) {
  for (;;) {
    int status = 0;
    if (systemCalls().waitpid(pid, &status, WUNTRACED | WCONTINUED) < 0) {
      if (errno == EINTR) continue;
      return -3;
    }
    if ((status & 0x7f) != 0x7f) return status;
  }
}

// For a child that was started but that the caller will never hear of.
void killAndReap(pid_t pid) {
  keepingErrno([pid] {
    systemCalls().kill(pid, SIGKILL);
    (void)waitForChild(pid);
  });
}

std::string decoded(std::string bytes) { return znt::isValidUtf8(bytes) ? std::move(bytes) : std::string(); }

// Shared by every capturing runner. With timed set the readers can be shut
// down and timeLimit applies (0 or less: no limit).
std::optional<TFCapturedOutput> capture(char* const argv[], int* status, bool timed, int timeLimit,
                                        pid_t* childOut) {
  using namespace std::chrono_literals;
  pid_t pid = -1;
  int output = -1, error = -1;
  if (TFSpawnWithPipes(argv, &pid, &output, &error) < 0) return std::nullopt;
  if (output < 1 || error < 1) {
    // A read end of 0 would be taken for "none" when closing: give up
    // without leaving it open or the child unreaped.
    keepingErrno([&] {
      closeDescriptor(output);
      closeDescriptor(error);
    });
    killAndReap(pid);
    return std::nullopt;
  }
  if (childOut) *childOut = pid;

  TFCapturedOutput captured;
  int result;
  {
    ReaderQueues readers(timed ? kTimedCaptureQueues : kCaptureQueues, {output, error}, timed);
    if (!timed || timeLimit <= 0) {
      readers.waitUntilEnded();
    } else {
      const auto start = ReaderQueues::Clock::now();
      const auto firstWait = timeLimit == 1 ? 1s : std::chrono::seconds(timeLimit - 1);
      if (!readers.waitUntilEnded(start + firstWait)) {
        systemCalls().kill(pid, SIGTERM);
        if (timeLimit > 1) (void)readers.waitUntilEnded(ReaderQueues::Clock::now() + 1s);
        readers.shutDown();  // closes both read ends
        output = error = -1;
        systemCalls().kill(pid, SIGKILL);
      }
    }
    captured.standardOutput = decoded(readers.takeBuffer(0));
    captured.standardError = decoded(readers.takeBuffer(1));
    result = TFCloseAndWait(pid, output, error);
  }
  // TFCloseAndWait gives up before waiting when a close fails; the caller
  // here has no process id to wait with, so the child is reaped all the same.
  if (result == -6) keepingErrno([pid] { (void)waitForChild(pid); });
  if (status) *status = result;
  return captured;
}

std::optional<TFCapturedOutput> captureShell(const char* command, int* status, bool timed, int timeLimit,
                                             pid_t* shellProcess) {
  if (!command) return std::nullopt;
  std::string shell = znt::internal::shellDevicePath();
  char dashC[] = "-c";
  char* const argv[] = {shell.data(), dashC, const_cast<char*>(command), nullptr};
  return capture(argv, status, timed, timeLimit, shellProcess);
}

bool needsNoQuoting(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::strchr("/._-+=:,@%", c) != nullptr;
}

}  // namespace

namespace znt::internal {

std::string shellDevicePath() {
  char buffer[kTFPathBufferSize];
  const char* path = TFJailbreakRootPath("/bin/bash", buffer);
  return path ? path : "/bin/bash";
}

std::optional<TFCapturedOutput> runCommandCapturingOutput(const char* command, int* status, int timeLimit,
                                                          pid_t* shellProcess) {
  return captureShell(command, status, timeLimit > 0, timeLimit, shellProcess);
}

std::string devicePathAsShellWord(std::string_view devicePath) {
  const std::string host = znt::devicePath(devicePath);
  bool plain = !host.empty();
  for (const char c : host) plain = plain && needsNoQuoting(static_cast<unsigned char>(c));
  if (plain) return host;
  std::string quoted = "'";
  quoted += TFEscapeSingleQuotes(host);
  quoted += '\'';
  return quoted;
}

}  // namespace znt::internal

int TFRunCommand(const char* command) {
  if (!command) {
    errno = EINVAL;
    return -2;
  }
  std::string shell = znt::internal::shellDevicePath();
  const std::string program = znt::devicePath(shell);
  char dashC[] = "-c";
  char* const argv[] = {shell.data(), dashC, const_cast<char*>(command), nullptr};
  pid_t pid = -1;
  if (const int failure = systemCalls().spawn(&pid, program.c_str(), nullptr, argv, environ); failure != 0) {
    errno = failure;
    return -2;
  }
  return waitForChild(pid);
}

pid_t TFSpawnWithPipes(char* const argv[], pid_t* pid, int* standardOutput, int* standardError) {
  if (!argv || !argv[0] || !pid) return -1;
  const auto& sys = systemCalls();
  int output[2], error[2];
  if (sys.pipe(output) != 0) return -4;
  if (sys.pipe(error) != 0) {
    keepingErrno([&] {
      closeDescriptor(output[0]);
      closeDescriptor(output[1]);
    });
    return -4;
  }
  auto closeAll = [&] {
    keepingErrno([&] {
      for (int fd : {output[0], output[1], error[0], error[1]}) closeDescriptor(fd);
    });
  };

  posix_spawn_file_actions_t actions;
  if (const int failure = sys.fileActionsInit(&actions); failure != 0) {
    closeAll();
    errno = failure;
    return -2;
  }
  int failure = sys.fileActionsAddDup2(&actions, output[1], STDOUT_FILENO);
  if (failure == 0) failure = sys.fileActionsAddClose(&actions, output[0]);
  if (failure == 0) failure = sys.fileActionsAddDup2(&actions, error[1], STDERR_FILENO);
  if (failure == 0) failure = sys.fileActionsAddClose(&actions, error[0]);
  pid_t child = -1;
  if (failure == 0) {
    const std::string program = znt::devicePath(argv[0]);
    failure = sys.spawn(&child, program.c_str(), &actions, argv, environ);
    if (failure != 0) child = -1;
  }
  if (const int released = sys.fileActionsDestroy(&actions); failure == 0 && released != 0) failure = released;
  if (failure != 0) {
    closeAll();
    if (child > 0) killAndReap(child);  // started, but reported as not started
    errno = failure;
    return -2;
  }

  closeDescriptor(output[1]);
  if (sys.setNonBlocking(output[0]) != 0) {
    keepingErrno([&] {
      for (int fd : {output[0], error[0], error[1]}) closeDescriptor(fd);
    });
    killAndReap(child);
    return -7;
  }
  closeDescriptor(error[1]);
  if (sys.setNonBlocking(error[0]) != 0) {
    keepingErrno([&] {
      for (int fd : {output[0], error[0]}) closeDescriptor(fd);
    });
    killAndReap(child);
    return -7;
  }

  *pid = child;
  if (standardOutput) {
    *standardOutput = output[0];
  } else {
    closeDescriptor(output[0]);
  }
  if (standardError) {
    *standardError = error[0];
  } else {
    closeDescriptor(error[0]);
  }
  return child;
}

int TFCloseAndWait(pid_t pid, int standardOutput, int standardError) {
  if (standardOutput >= 1 && closeDescriptor(standardOutput) != 0) {
    if (standardError >= 1) keepingErrno([&] { closeDescriptor(standardError); });
    return -6;
  }
  if (standardError >= 1 && closeDescriptor(standardError) != 0) return -6;
  return waitForChild(pid);
}

std::optional<TFCapturedOutput> TFCaptureOutput(char* const argv[], int* status) {
  return capture(argv, status, false, 0, nullptr);
}

std::optional<TFCapturedOutput> TFCaptureOutputWithTimeout(char* const argv[], int* status, int timeLimit) {
  return capture(argv, status, true, timeLimit, nullptr);
}

std::optional<TFCapturedOutput> TFRunCommandCapturingOutput(const char* command, int* status) {
  return captureShell(command, status, false, 0, nullptr);
}

std::optional<TFCapturedOutput> TFRunCommandCapturingOutputWithTimeout(const char* command, int* status,
                                                                       int timeLimit) {
  return captureShell(command, status, true, timeLimit, nullptr);
}

std::string TFEscapeSingleQuotes(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    if (c == '\'') {
      escaped += "'\\''";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

bool TFSetOwnerAndMode(const char* path, uid_t user, gid_t group, mode_t mode) {
  if (!path) return false;
  const std::string host = znt::devicePath(path);
  return ::chown(host.c_str(), user, group) == 0 && ::chmod(host.c_str(), mode) == 0;
}

bool TFPathExists(const char* path) {
  if (!path) return false;
  struct stat info;
  return ::stat(znt::devicePath(path).c_str(), &info) == 0;
}

bool TFCreateMobileDirectory(const char* path, bool createIntermediates) {
  constexpr uid_t kMobileUser = 501;
  constexpr gid_t kMobileGroup = 501;
  if (!path || !*path) return false;
  if (TFPathExists(path)) return true;
  auto create = [](const std::string& devicePath) {
    const std::string host = znt::devicePath(devicePath);
    return ::mkdir(host.c_str(), 0755) == 0 && ::chown(host.c_str(), kMobileUser, kMobileGroup) == 0;
  };
  if (!createIntermediates) return create(path);
  // Every missing folder on the way is created, and owned, like the last.
  const std::string_view whole = path;
  for (std::size_t end = whole.find('/', 1);; end = whole.find('/', end + 1)) {
    const std::string prefix(whole.substr(0, end));
    if (!prefix.empty() && prefix.back() != '/' && !TFPathExists(prefix.c_str()) && !create(prefix)) return false;
    if (end == std::string_view::npos) return true;
  }
}
