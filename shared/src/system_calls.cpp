#include "znt/shared/internal/system_calls.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>

namespace znt::internal {

namespace {

std::atomic<const SystemCalls*> current{nullptr};

}  // namespace

const SystemCalls& realSystemCalls() {
  static const SystemCalls calls{
      .pipe = [](int fds[2]) { return ::pipe2(fds, O_CLOEXEC); },
      .close = [](int fd) { return ::close(fd); },
      .setNonBlocking =
          [](int fd) {
            const int flags = ::fcntl(fd, F_GETFL);
            return flags < 0 ? -1 : ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
          },
      .fileActionsInit = [](posix_spawn_file_actions_t* a) { return ::posix_spawn_file_actions_init(a); },
      .fileActionsAddDup2 = [](posix_spawn_file_actions_t* a, int fd,
                               int newFd) { return ::posix_spawn_file_actions_adddup2(a, fd, newFd); },
      .fileActionsAddClose = [](posix_spawn_file_actions_t* a,
                                int fd) { return ::posix_spawn_file_actions_addclose(a, fd); },
      .fileActionsDestroy = [](posix_spawn_file_actions_t* a) { return ::posix_spawn_file_actions_destroy(a); },
      .spawn = [](pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions, char* const argv[],
                  char* const envp[]) { return ::posix_spawn(pid, path, actions, nullptr, argv, envp); },
      .waitpid = [](pid_t pid, int* status, int options) { return ::waitpid(pid, status, options); },
      .read = [](int fd, void* buffer, size_t size) { return ::read(fd, buffer, size); },
      .poll = [](pollfd* fds, nfds_t count, int timeout) { return ::poll(fds, count, timeout); },
      .kill = [](pid_t pid, int signal) { return ::kill(pid, signal); },
  };
  return calls;
}

const SystemCalls& systemCalls() {
  const SystemCalls* calls = current.load(std::memory_order_acquire);
  return calls ? *calls : realSystemCalls();
}

ScopedSystemCalls::ScopedSystemCalls(const SystemCalls& calls)
    : previous_(current.exchange(&calls, std::memory_order_acq_rel)) {}

ScopedSystemCalls::~ScopedSystemCalls() { current.store(previous_, std::memory_order_release); }

}  // namespace znt::internal
