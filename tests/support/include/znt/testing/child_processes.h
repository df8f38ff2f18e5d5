// The processes a test starts, and the only ones it may signal.
//
// Tests run as root, where kill(-1, ...) reaches every process of the machine
// and kill(0, ...) the test's own process group; a pid that was recorded but
// has since ended may name a stranger. So a case never signals a number it
// merely holds: these helpers send a signal only to a pid above 0 that is a
// child of this process not reaped yet (one it spawned, or a job process it
// adopted as a child subreaper). Only this process can reap such a child, so
// its id cannot pass to another process between the check and the signal.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace znt::testing {

// Whether pid is a child of this process that has not been reaped (a zombie
// child counts: it is still ours to reap).
[[nodiscard]] bool isOwnChild(pid_t pid);

class ChildProcesses {
 public:
  ChildProcesses() = default;
  // Ends and reaps every child still there, and stops adopting orphans.
  ~ChildProcesses();
  ChildProcesses(const ChildProcesses&) = delete;
  ChildProcesses& operator=(const ChildProcesses&) = delete;

  // Starts a program, looked up on PATH, with these arguments (the first is
  // the program). Its process id; 0 when it could not be started, with the
  // failure added to the test. 0 is never signalled by these helpers.
  [[nodiscard]] pid_t spawn(const std::vector<std::string>& arguments);

  // The id of a process of ours that has already ended and been reaped: a
  // stale id, as a job table may hold. 0 when none could be started.
  [[nodiscard]] pid_t spawnEnded();

  // Makes orphans of this process's descendants (a job process started in
  // its own session by a program the test ran) children of this process, so
  // that the case can end and reap them. Fails the test when refused.
  void adoptOrphans();

  // Sends signal to pid when it is one of this process's children; false,
  // and nothing sent, otherwise.
  bool signal(pid_t pid, int signal);

  // Waits for a child to end and reaps it: the signal that ended it, 0 when
  // it exited, -1 when pid is not a child of this process.
  int signalThatEnded(pid_t pid);

  // Whether a child still runs a moment (100 ms) after a signal may have
  // been sent to it; false for a pid that is not a child of this process.
  [[nodiscard]] bool stillRuns(pid_t pid);

  // Waits, up to a generous 20 seconds, until a child has ended without
  // reaping it: it stays a zombie of this process until signalThatEnded() or
  // endAll(). False when it did not end in time or is no child of ours.
  [[nodiscard]] bool awaitZombie(pid_t pid);

  // Sends SIGKILL to every child of this process and reaps it.
  void endAll();

 private:
  bool adopting_ = false;
};

}  // namespace znt::testing
