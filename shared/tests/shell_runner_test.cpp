#include "znt/shared/shell_runner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <sstream>
#include <vector>

#include "znt/foundation/utf8.h"
#include "znt/shared/internal/system_calls.h"
#include "znt/testing/device_root_fixture.h"
#include "znt/testing/files.h"

namespace {

namespace fs = std::filesystem;
using znt::internal::realSystemCalls;
using znt::internal::ScopedSystemCalls;
using znt::internal::SystemCalls;

// A device with its /bin/bash linked to this machine's.
class ShellRunner : public znt::testing::DeviceRootTest {
 protected:
  void SetUp() override {
    DeviceRootTest::SetUp();
    linkProgram("/bin/bash", "/bin/bash");
  }

  void linkProgram(const std::string& devicePath, const std::string& target) const {
    fs::create_directories(fs::path(hostPath(devicePath)).parent_path());
    fs::create_symlink(target, hostPath(devicePath));
  }

  // Output of the shell running command; fails the case when nothing came.
  TFCapturedOutput capture(const char* command, int* status, int timeLimit = -1) {
    auto output = timeLimit < 0 ? TFRunCommandCapturingOutput(command, status)
                                : TFRunCommandCapturingOutputWithTimeout(command, status, timeLimit);
    EXPECT_TRUE(output.has_value()) << command;
    return output.value_or(TFCapturedOutput{});
  }
};

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST_F(ShellRunner, WaitStatusesAreRawWaitWords) {
  const struct {
    const char* command;
    int status;
  } cases[] = {
      {"true", 0},
      {"exit 1", 256},
      {"exit 255", 255 << 8},
      {"kill -KILL $$", 9},
      {"kill -TERM $$", 15},
      {"kill -STOP $$; exit 3", 3 << 8},  // stopped, continued below, then exits: stops are passed over
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.command);
    // A stopped shell is continued by a background helper of its own.
    if (std::string(row.command).find("STOP") != std::string::npos) {
      const std::string command = std::string("(sleep 0.3; kill -CONT $$) & ") + row.command;
      EXPECT_EQ(TFRunCommand(command.c_str()), row.status);
      int status = -100;
      (void)capture(command.c_str(), &status);
      EXPECT_EQ(status, row.status);
      continue;
    }
    EXPECT_EQ(TFRunCommand(row.command), row.status);
    int status = -100;
    (void)capture(row.command, &status);
    EXPECT_EQ(status, row.status);
    status = -100;
    (void)capture(row.command, &status, 5);
    EXPECT_EQ(status, row.status);
  }
}

TEST_F(ShellRunner, CapturesBothStreamsApart) {
  int status = -100;
  EXPECT_EQ(capture("printf 'out\\n'; printf 'err' >&2; printf 'more'", &status),
            (TFCapturedOutput{"out\nmore", "err"}));
  EXPECT_EQ(status, 0);
  EXPECT_EQ(capture("exit 4", &status), (TFCapturedOutput{"", ""}));
  EXPECT_EQ(status, 4 << 8);
}

TEST_F(ShellRunner, FillingOnePipeWhileWritingTheOtherCompletes) {
  // One process writes both streams line by line: a runner that read one
  // stream to its end before the other would leave it blocked on a full pipe.
  const char* command = "for i in $(seq 1 4000); do printf '%099d\\n' $i; printf '%099d\\n' $i >&2; done";
  std::string expected;
  for (int i = 1; i <= 4000; ++i) {
    std::string line = std::to_string(i);
    expected += std::string(99 - line.size(), '0') + line + "\n";
  }
  ASSERT_GT(expected.size(), 4u * 65536) << "the text must exceed a pipe's capacity";
  for (int limit : {-1, 30}) {
    SCOPED_TRACE(limit);
    int status = -100;
    const auto output = capture(command, &status, limit);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(output.standardOutput.size(), expected.size());
    EXPECT_TRUE(output.standardOutput == expected);
    EXPECT_TRUE(output.standardError == expected);
  }
}

TEST_F(ShellRunner, TextThatIsNotUTF8ComesBackEmpty) {
  int status = -100;
  EXPECT_EQ(capture("printf 'ok\\xff\\xfe'; printf 'caf\\xc3\\xa9' >&2", &status), (TFCapturedOutput{"", "café"}));
  EXPECT_EQ(status, 0);

  const struct {
    std::string bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain ascii, longer than eight bytes", true},
      {std::string("nul\0inside", 10), true},
      {"\xe2\x82\xac \xf0\x9d\x84\x9e \xf4\x8f\xbf\xbf", true},  // euro sign, G clef, U+10FFFF
      {"\xc0\xaf", false},                                        // overlong "/"
      {"\xe0\x80\xaf", false},                                    // overlong, three bytes
      {"\xed\xa0\x80", false},                                    // a surrogate
      {"\xf4\x90\x80\x80", false},                                // above U+10FFFF
      {"abcdefgh\xe2\x82", false},                                // cut short at the end
      {"\x80", false},                                            // a lone continuation byte
      {"\xf8\x88\x80\x80\x80", false},                            // five-byte form
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(::testing::PrintToString(row.bytes));
    EXPECT_EQ(znt::isValidUtf8(row.bytes), row.valid);
  }
}

// A shell that notes SIGTERM and goes on running.
constexpr const char* kStubbornCommand = "trap 'echo term' TERM; echo start; while :; do sleep 0.05; done";

TEST_F(ShellRunner, TimeLimitSendsTermThenKill) {
  // Times allow for a loaded machine: signals may come late, never early.
  const struct {
    int limit;
    double term;     // seconds after the call when SIGTERM is sent
    double grace;    // seconds between SIGTERM and SIGKILL
    bool termSeen;   // whether the shell surely has the time to note SIGTERM
  } cases[] = {
      {3, 2, 1, true},   // two seconds, SIGTERM, one more second, SIGKILL
      {1, 1, 0, false},  // one second, SIGTERM, SIGKILL without the extra second
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.limit);
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::pair<int, double>> signals;  // what was sent when
    SystemCalls calls = realSystemCalls();
    calls.kill = [&](pid_t pid, int signal) {
      signals.emplace_back(signal, secondsSince(start));
      return realSystemCalls().kill(pid, signal);
    };
    ScopedSystemCalls scoped(calls);
    int status = -100;
    const auto output = capture(kStubbornCommand, &status, row.limit);
    EXPECT_EQ(status, SIGKILL) << output.standardOutput;
    EXPECT_TRUE(output.standardOutput.starts_with("start\n")) << "output written before the end is returned";
    if (row.termSeen) {
      EXPECT_EQ(output.standardOutput, "start\nterm\n");
    }
    ASSERT_EQ(signals.size(), 2u);
    EXPECT_EQ(signals[0].first, SIGTERM);
    EXPECT_EQ(signals[1].first, SIGKILL);
    EXPECT_GT(signals[0].second, row.term - 0.05);
    EXPECT_LT(signals[0].second, row.term + 1.0);
    const double grace = signals[1].second - signals[0].second;
    EXPECT_GT(grace, row.grace - 0.05);
    EXPECT_LT(grace, row.grace + 0.5);
  }
}

TEST_F(ShellRunner, TimeLimitEndsEarlyWhenTheCommandDoes) {
  int status = -100;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(capture("echo done", &status, 3), (TFCapturedOutput{"done\n", ""}));
  EXPECT_EQ(status, 0);
  EXPECT_LT(secondsSince(start), 1.5);

  // A command that SIGTERM ends: its streams close within the extra second,
  // which is then not waited out, and its status is the SIGTERM's.
  std::vector<std::pair<int, double>> signals;
  SystemCalls calls = realSystemCalls();
  calls.kill = [&](pid_t pid, int signal) {
    signals.emplace_back(signal, secondsSince(start));
    return realSystemCalls().kill(pid, signal);
  };
  ScopedSystemCalls scoped(calls);
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(capture("echo begun; exec sleep 30", &status, 2), (TFCapturedOutput{"begun\n", ""}));
  EXPECT_EQ(status, SIGTERM);
  ASSERT_EQ(signals.size(), 2u);
  EXPECT_LT(signals[1].second - signals[0].second, 0.6);
}

TEST_F(ShellRunner, StreamsAreReadOnTheirNamedQueues) {
  // Notes, from inside each read, which queue the thread is and what the
  // system calls the thread.
  std::mutex mutex;
  std::set<std::pair<std::string, std::string>> seen;
  SystemCalls calls = realSystemCalls();
  calls.read = [&](int fd, void* buffer, size_t size) {
    const char* queue = znt::internal::currentReaderQueueName();
    std::string comm = znt::testing::readFile("/proc/thread-self/comm");
    if (!comm.empty() && comm.back() == '\n') comm.pop_back();
    {
      std::lock_guard lock(mutex);
      seen.emplace(queue ? queue : "(none)", comm);
    }
    return realSystemCalls().read(fd, buffer, size);
  };
  ScopedSystemCalls scoped(calls);
  int status = -100;
  (void)capture("echo out; echo err >&2", &status);
  EXPECT_EQ(seen, (std::set<std::pair<std::string, std::string>>{
                      {"ch.zenta.queue.shell.run.data.stdout", "run.data.stdout"},
                      {"ch.zenta.queue.shell.run.data.stderr", "run.data.stderr"},
                  }));
  seen.clear();
  (void)capture("echo out; echo err >&2", &status, 5);
  EXPECT_EQ(seen, (std::set<std::pair<std::string, std::string>>{
                      {"ch.zenta.queue.shell.dispatch.data.stdout", "dsp.data.stdout"},
                      {"ch.zenta.queue.shell.dispatch.data.stderr", "dsp.data.stderr"},
                  }));
  EXPECT_EQ(znt::internal::currentReaderQueueName(), nullptr);
}

TEST_F(ShellRunner, InterruptedCallsAreRetried) {
  // Every call that can be interrupted is, once each.
  std::mutex mutex;
  std::set<std::string> interrupted;
  auto firstTime = [&](const char* call) {
    std::lock_guard lock(mutex);
    return interrupted.insert(call).second;
  };
  SystemCalls calls = realSystemCalls();
  calls.waitpid = [&](pid_t pid, int* status, int options) -> pid_t {
    if (firstTime("waitpid")) return errno = EINTR, -1;
    return realSystemCalls().waitpid(pid, status, options);
  };
  calls.read = [&](int fd, void* buffer, size_t size) -> ssize_t {
    if (firstTime("read")) return errno = EINTR, -1;
    return realSystemCalls().read(fd, buffer, size);
  };
  calls.poll = [&](pollfd* fds, nfds_t count, int timeout) {
    if (firstTime("poll")) return errno = EINTR, -1;
    return realSystemCalls().poll(fds, count, timeout);
  };
  calls.close = [&](int fd) {
    const int result = realSystemCalls().close(fd);
    if (firstTime("close")) return errno = EINTR, -1;  // Linux has closed it anyway
    return result;
  };
  ScopedSystemCalls scoped(calls);
  int status = -100;
  EXPECT_EQ(capture("sleep 0.1; echo late; exit 2", &status), (TFCapturedOutput{"late\n", ""}));
  EXPECT_EQ(status, 2 << 8);
  EXPECT_EQ(interrupted, (std::set<std::string>{"waitpid", "read", "poll", "close"}));
  interrupted.clear();
  EXPECT_EQ(TFRunCommand("exit 3"), 3 << 8);
}

// ---- negative results --------------------------------------------------------

// Fails the nth call (counting from 1) with the error number.
template <typename Real>
auto failingCall(int nth, int error, Real real) {
  auto count = std::make_shared<int>(0);
  return [=](auto... args) {
    if (++*count == nth) {
      errno = error;
      return static_cast<decltype(real(args...))>(-1);
    }
    return real(args...);
  };
}

TEST_F(ShellRunner, MissingArgumentsGiveMinusOne) {
  pid_t pid = 0;
  int output = 0, error = 0;
  char program[] = "/bin/bash";
  char* const argv[] = {program, nullptr};
  char* const empty[] = {nullptr};
  EXPECT_EQ(TFSpawnWithPipes(nullptr, &pid, &output, &error), -1);
  EXPECT_EQ(TFSpawnWithPipes(empty, &pid, &output, &error), -1);
  EXPECT_EQ(TFSpawnWithPipes(argv, nullptr, &output, &error), -1);
}

TEST_F(ShellRunner, ChildThatCannotStartGivesMinusTwo) {
  errno = 0;
  EXPECT_EQ(TFRunCommand(nullptr), -2) << "only a status, -2 or -3";
  EXPECT_EQ(errno, EINVAL);
  fs::remove(hostPath("/bin/bash"));
  errno = 0;
  EXPECT_EQ(TFRunCommand("true"), -2);
  EXPECT_EQ(errno, ENOENT);
  int status = -100;
  EXPECT_EQ(TFRunCommandCapturingOutput("true", &status), std::nullopt);
  EXPECT_EQ(TFRunCommandCapturingOutputWithTimeout("true", &status, 2), std::nullopt);
  EXPECT_EQ(status, -100) << "the status output is left alone";

  // Descriptor actions and their release fail alike; the child of a failed
  // release is not left behind (the fixture checks).
  linkProgram("/bin/bash", "/bin/bash");
  char program[] = "/bin/bash", dashC[] = "-c", command[] = "sleep 30";
  char* const argv[] = {program, dashC, command, nullptr};
  for (int step = 0; step < 3; ++step) {
    SCOPED_TRACE(step);
    SystemCalls calls = realSystemCalls();
    if (step == 0) calls.fileActionsAddDup2 = [](posix_spawn_file_actions_t*, int, int) { return ENOMEM; };
    if (step == 1) calls.fileActionsAddClose = [](posix_spawn_file_actions_t*, int) { return EBADF; };
    if (step == 2) {
      calls.fileActionsDestroy = [](posix_spawn_file_actions_t* actions) {
        (void)realSystemCalls().fileActionsDestroy(actions);
        return EINVAL;
      };
    }
    ScopedSystemCalls scoped(calls);
    pid_t pid = 0;
    int output = -1, error = -1;
    errno = 0;
    EXPECT_EQ(TFSpawnWithPipes(argv, &pid, &output, &error), -2);
    EXPECT_EQ(errno, (std::array{ENOMEM, EBADF, EINVAL}[static_cast<std::size_t>(step)]));
    EXPECT_EQ(pid, 0);
  }
}

// With standard input closed, a new pipe's read end is descriptor 0, which the
// runners take for "none" when closing: the capture gives up and leaves
// neither that descriptor open nor the child unreaped (the fixture checks
// both, with standard input back in place).
TEST_F(ShellRunner, AReadEndOfDescriptorZeroGivesNothingAndLeavesNothing) {
  const int savedInput = ::dup(STDIN_FILENO);
  ASSERT_GE(savedInput, 0);
  ASSERT_EQ(::close(STDIN_FILENO), 0);
  int status = -100;
  const auto output = TFRunCommandCapturingOutput("echo out", &status);
  const auto timed = TFRunCommandCapturingOutputWithTimeout("echo out", &status, 5);
  const bool zeroLeftOpen = ::fcntl(STDIN_FILENO, F_GETFD) != -1;
  ASSERT_EQ(::dup2(savedInput, STDIN_FILENO), STDIN_FILENO);
  ::close(savedInput);
  EXPECT_EQ(output, std::nullopt);
  EXPECT_EQ(timed, std::nullopt);
  EXPECT_EQ(status, -100) << "the status output is left alone";
  EXPECT_FALSE(zeroLeftOpen);
}

TEST_F(ShellRunner, FailedWaitGivesMinusThree) {
  pid_t child = -1;
  SystemCalls calls = realSystemCalls();
  calls.waitpid = [&](pid_t pid, int*, int) -> pid_t {
    child = pid;
    return errno = ECHILD, -1;
  };
  {
    ScopedSystemCalls scoped(calls);
    EXPECT_EQ(TFRunCommand("true"), -3);
  }
  ASSERT_GT(child, 0);
  EXPECT_EQ(::waitpid(child, nullptr, 0), child);  // the test reaps what the fake would not
  {
    ScopedSystemCalls scoped(calls);
    int status = -100;
    EXPECT_EQ(capture("echo still read", &status), (TFCapturedOutput{"still read\n", ""}));
    EXPECT_EQ(status, -3);
  }
  EXPECT_EQ(::waitpid(child, nullptr, 0), child);
}

TEST_F(ShellRunner, FailedPipeGivesMinusFour) {
  char program[] = "/bin/bash", dashC[] = "-c", command[] = "true";
  char* const argv[] = {program, dashC, command, nullptr};
  for (int nth : {1, 2}) {
    SCOPED_TRACE(nth);
    SystemCalls calls = realSystemCalls();
    calls.pipe = failingCall(nth, EMFILE, realSystemCalls().pipe);
    {
      ScopedSystemCalls scoped(calls);
      pid_t pid = 0;
      errno = 0;
      EXPECT_EQ(TFSpawnWithPipes(argv, &pid, nullptr, nullptr), -4);
      EXPECT_EQ(errno, EMFILE);
    }
    calls.pipe = failingCall(nth, EMFILE, realSystemCalls().pipe);
    ScopedSystemCalls scoped(calls);
    int status = -100;
    EXPECT_EQ(TFRunCommandCapturingOutput("true", &status), std::nullopt);
  }
  // The fixture checks that the first pipe was closed when the second failed.
}

TEST_F(ShellRunner, FailedCloseGivesMinusSix) {
  char program[] = "/bin/bash", dashC[] = "-c", command[] = "true";
  char* const argv[] = {program, dashC, command, nullptr};
  for (int which : {0, 1}) {
    SCOPED_TRACE(which);
    pid_t pid = 0;
    int ends[2] = {-1, -1};
    ASSERT_GT(TFSpawnWithPipes(argv, &pid, &ends[0], &ends[1]), 0);
    SystemCalls calls = realSystemCalls();
    calls.close = [&](int fd) {
      const int result = realSystemCalls().close(fd);  // really closed, reported as failed
      if (fd == ends[which]) return errno = EIO, -1;
      return result;
    };
    ScopedSystemCalls scoped(calls);
    EXPECT_EQ(TFCloseAndWait(pid, ends[0], ends[1]), -6);
    EXPECT_EQ(::waitpid(pid, nullptr, 0), pid) << "-6 leaves the child to the caller";
  }
}

TEST_F(ShellRunner, FailedNonBlockingGivesMinusSeven) {
  char program[] = "/bin/bash", dashC[] = "-c", command[] = "sleep 30";
  char* const argv[] = {program, dashC, command, nullptr};
  for (int nth : {1, 2}) {
    SCOPED_TRACE(nth);
    SystemCalls calls = realSystemCalls();
    calls.setNonBlocking = failingCall(nth, EBADF, realSystemCalls().setNonBlocking);
    ScopedSystemCalls scoped(calls);
    pid_t pid = 0;
    int output = -1, error = -1;
    const auto start = std::chrono::steady_clock::now();
    errno = 0;
    EXPECT_EQ(TFSpawnWithPipes(argv, &pid, &output, &error), -7);
    EXPECT_EQ(errno, EBADF);
    EXPECT_LT(secondsSince(start), 5) << "the started child is killed, not waited out";
  }
  // The fixture checks that every pipe end was closed and the child reaped.
}

// ---- quoting, the shell, file helpers ------------------------------------------

TEST_F(ShellRunner, QuotedTextReachesTheCommandUnchanged) {
  EXPECT_EQ(TFEscapeSingleQuotes("it's"), "it'\\''s");
  EXPECT_EQ(TFEscapeSingleQuotes("''"), "'\\'''\\''");
  EXPECT_EQ(TFEscapeSingleQuotes("plain"), "plain");
  for (const std::string text : {"it's", "'", "$(echo no) `echo no` $HOME \\n \" ; exit 7", "line\nbreak", ""}) {
    SCOPED_TRACE(text);
    const std::string command = "printf %s '" + TFEscapeSingleQuotes(text) + "'";
    int status = -100;
    EXPECT_EQ(capture(command.c_str(), &status).standardOutput, text);
    EXPECT_EQ(status, 0);
  }
}

TEST_F(ShellRunner, TheShellIsTheDevicesUnderTheJailbreakRoot) {
  // Stand-in shells that say which one they are and then run the command.
  fs::remove(hostPath("/bin/bash"));
  for (const char* shell : {"/bin/bash", "/var/jb/bin/bash"}) {
    writeDeviceFile(shell, std::string("#!/bin/bash\necho -n 'device ") + shell + " '\nexec /bin/bash \"$@\"\n");
    fs::permissions(hostPath(shell), fs::perms::owner_all);
  }
  int status = -100;
  EXPECT_EQ(capture("echo ran", &status).standardOutput, "device /bin/bash ran\n");
  writeDeviceFile("/var/LIY", "");
  EXPECT_EQ(capture("echo ran", &status).standardOutput, "device /var/jb/bin/bash ran\n");
  EXPECT_EQ(TFRunCommand("exit 5 >/dev/null"), 5 << 8);

  EXPECT_EQ(znt::internal::devicePathAsShellWord("/sbin/launchctl"), root_ + "/sbin/launchctl");
  ::setenv("ZNT_DEVICE_ROOT", "/tmp/it's here", 1);
  EXPECT_EQ(znt::internal::devicePathAsShellWord("/sbin/launchctl"), "'/tmp/it'\\''s here/sbin/launchctl'");
  ::setenv("ZNT_DEVICE_ROOT", root_.c_str(), 1);
}

TEST_F(ShellRunner, FileHelpersWorkOnDevicePaths) {
  // Every directory made is given to the mobile user, which only root can do.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give directories to user 501";
  EXPECT_FALSE(TFPathExists("/var/mobile/a"));
  EXPECT_FALSE(TFPathExists(nullptr));
  EXPECT_FALSE(TFCreateMobileDirectory("/var/mobile/a/b/c", false)) << "parents are missing";
  EXPECT_TRUE(TFCreateMobileDirectory("/var/mobile/a/b/c", true));
  EXPECT_TRUE(fs::is_directory(hostPath("/var/mobile/a/b/c")));
  EXPECT_TRUE(TFPathExists("/var/mobile/a/b/c"));
  EXPECT_TRUE(TFCreateMobileDirectory("/var/mobile/a/b/c", false)) << "an existing path is fine";
  EXPECT_TRUE(TFCreateMobileDirectory("/var/mobile/a/d", false));

  writeDeviceFile("/var/mobile/file", "x");
  for (const char* made : {"/var", "/var/mobile/a", "/var/mobile/a/b/c", "/var/mobile/a/d"}) {
    SCOPED_TRACE(made);
    struct stat info {};
    ASSERT_EQ(::stat(hostPath(made).c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 501u);
    EXPECT_EQ(info.st_gid, 501u);
  }
  EXPECT_TRUE(TFSetOwnerAndMode("/var/mobile/file", 502, 503, 0600));
  struct stat info {};
  ASSERT_EQ(::stat(hostPath("/var/mobile/file").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 502u);
  EXPECT_EQ(info.st_gid, 503u);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_FALSE(TFSetOwnerAndMode("/var/mobile/none", 0, 0, 0644));
}

}  // namespace
