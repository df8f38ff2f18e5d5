// zntapp: the program every app of the simulated device runs.
//
// The device cannot run the apps' own code, so each bundle's executable is a
// link to this program. Started through that link, the kernel names the
// process after the bundle's executable, which is what process listings show.
// It does nothing but stay up until it is told to quit: SIGTERM, SIGINT or
// SIGHUP end it with status 0. Given --ignore-termination it ignores those
// signals instead, as an app that hangs would; only SIGKILL ends it then.
//
// The app service takes a caught or ignored SIGTERM (/proc/PID/status) as the
// sign that the app has finished launching, so the signals are set up first.

#include <signal.h>
#include <unistd.h>

#include <cstring>

namespace {

volatile sig_atomic_t quitRequested = 0;

void requestQuit(int) { quitRequested = 1; }

constexpr int kTerminationSignals[] = {SIGTERM, SIGINT, SIGHUP};

}  // namespace

int main(int argc, char** argv) {
  const bool ignoreTermination = argc > 1 && std::strcmp(argv[1], "--ignore-termination") == 0;

  sigset_t termination;
  sigemptyset(&termination);
  for (int signal : kTerminationSignals) sigaddset(&termination, signal);
  // Blocked while the actions are set, so that none is lost in between.
  sigset_t previous;
  sigprocmask(SIG_BLOCK, &termination, &previous);

  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = ignoreTermination ? SIG_IGN : requestQuit;
  for (int signal : kTerminationSignals) sigaction(signal, &action, nullptr);

  sigset_t waiting = previous;
  for (int signal : kTerminationSignals) sigdelset(&waiting, signal);
  while (!quitRequested) sigsuspend(&waiting);
  return 0;
}
