// The system calls of the shell runner, behind one thin seam.
//
// The runner makes every call that can fail through systemCalls(), so that a
// test can replace one call with a failing one and check the exact result the
// runner reports (ScopedSystemCalls). The defaults are the plain system calls,
// with two choices made here once for every caller:
//   - pipes are created close-on-exec, so that a pipe of one command never
//     leaks into a command that another thread starts at the same moment (the
//     child gets its own ends through the descriptor actions, which clear the
//     flag);
//   - setNonBlocking is fcntl(F_SETFL, flags | O_NONBLOCK).
// The seam does not retry on EINTR: the runner does, where retrying is right
// (never for close, which on Linux has released the descriptor either way).
//
// Not for use outside the runner and its tests.

#pragma once

#include <poll.h>
#include <spawn.h>
#include <sys/types.h>

#include <functional>

namespace znt::internal {

struct SystemCalls {
  std::function<int(int fds[2])> pipe;
  std::function<int(int fd)> close;
  std::function<int(int fd)> setNonBlocking;
  std::function<int(posix_spawn_file_actions_t*)> fileActionsInit;
  std::function<int(posix_spawn_file_actions_t*, int fd, int newFd)> fileActionsAddDup2;
  std::function<int(posix_spawn_file_actions_t*, int fd)> fileActionsAddClose;
  std::function<int(posix_spawn_file_actions_t*)> fileActionsDestroy;
  // posix_spawn: returns 0 or the error number, as posix_spawn does.
  std::function<int(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions, char* const argv[],
                    char* const envp[])>
      spawn;
  std::function<pid_t(pid_t pid, int* status, int options)> waitpid;
  std::function<ssize_t(int fd, void* buffer, size_t size)> read;
  std::function<int(pollfd* fds, nfds_t count, int timeoutMilliseconds)> poll;
  std::function<int(pid_t pid, int signal)> kill;
};

// The plain system calls.
[[nodiscard]] const SystemCalls& realSystemCalls();

// The calls the runner makes right now.
[[nodiscard]] const SystemCalls& systemCalls();

// Replaces the runner's calls for the life of this object. Install it while
// no command runs; the replaced functions may call realSystemCalls().
class ScopedSystemCalls {
 public:
  explicit ScopedSystemCalls(const SystemCalls& calls);
  ~ScopedSystemCalls();
  ScopedSystemCalls(const ScopedSystemCalls&) = delete;
  ScopedSystemCalls& operator=(const ScopedSystemCalls&) = delete;

 private:
  const SystemCalls* previous_;
};

}  // namespace znt::internal
