#include "signal_queue.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <system_error>

namespace znt::recorder {

namespace {

// The pipe, made once and never closed: the handlers may run at any time
// until the process ends, and a closed descriptor number could be reused
// for a file that a stray byte would then corrupt.
std::atomic<int> gWriteEnd{-1};
int gReadEnd = -1;

void writeSignalNumber(int signal) {
  const int savedErrno = errno;
  const auto number = static_cast<unsigned char>(signal);
  // A full pipe (thousands of signals never read) drops the signal.
  [[maybe_unused]] const ssize_t written = ::write(gWriteEnd.load(std::memory_order_relaxed), &number, 1);
  errno = savedErrno;
}

void makePipeOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) throw std::system_error(errno, std::generic_category(), "pipe2");
    gReadEnd = ends[0];
    gWriteEnd.store(ends[1]);
  });
}

}  // namespace

SignalQueue::SignalQueue(RunLoop& loop, std::initializer_list<int> signals, Callback callback)
    : callback_(std::move(callback)) {
  makePipeOnce();
  struct sigaction action {};
  action.sa_handler = writeSignalNumber;
  action.sa_flags = SA_RESTART;
  sigfillset(&action.sa_mask);  // one handler at a time: bytes in delivery order
  for (const int signal : signals) {
    if (signal <= 0 || signal > 255) throw std::system_error(EINVAL, std::generic_category(), "signal number");
    if (::sigaction(signal, &action, nullptr) != 0) {
      throw std::system_error(errno, std::generic_category(), "sigaction");
    }
  }
  source_ = std::make_unique<ReadableSource>(loop, gReadEnd, [this] { drain(); });
}

SignalQueue::~SignalQueue() = default;

void SignalQueue::drain() {
  unsigned char numbers[64];
  for (;;) {
    const ssize_t n = ::read(gReadEnd, numbers, sizeof numbers);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nothing more for now
    for (ssize_t i = 0; i < n; ++i) callback_(numbers[i]);
  }
}

}  // namespace znt::recorder
