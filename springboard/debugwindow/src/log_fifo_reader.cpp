#include "log_fifo_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "znt/foundation/device_root.h"

namespace znt::debugwindow {

namespace {

// How long a hand-over to the main queue is awaited by spinning before
// sleeping.
constexpr std::chrono::microseconds kSpin{50};

// A spin-wait hint to the processor.
inline void pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

bool fail(std::string* error, std::string why) {
  if (error) *error = std::move(why);
  return false;
}

// Leaves a FIFO at the host path: removes whatever else is there (without
// following a symbolic link), then creates one with mode 0644.
bool ensureFifo(const std::string& path, std::string* error) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) == 0 && !S_ISFIFO(st.st_mode)) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);  // a link itself, never its target
  }
  const mode_t saved = ::umask(0);
  const int made = ::mkfifo(path.c_str(), 0644);
  const int madeErrno = errno;
  ::umask(saved);
  if (made < 0 && madeErrno != EEXIST) return fail(error, path + ": " + std::strerror(madeErrno));
  return true;
}

}  // namespace

std::unique_ptr<LogFifoReader> LogFifoReader::open(std::string_view devicePathOfFifo, Handler handler,
                                                   std::string* error) {
  const std::string path = devicePath(devicePathOfFifo);
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
  if (!ensureFifo(path, error)) return nullptr;

  std::unique_ptr<LogFifoReader> reader(new LogFifoReader());
  reader->readFd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (reader->readFd_ < 0) {
    fail(error, path + ": " + std::strerror(errno));
    return nullptr;
  }
  struct stat st{};
  if (::fstat(reader->readFd_, &st) < 0 || !S_ISFIFO(st.st_mode)) {
    fail(error, path + ": not a FIFO");
    return nullptr;
  }
  // The same FIFO, reached through the open descriptor rather than the path.
  const std::string self = "/proc/self/fd/" + std::to_string(reader->readFd_);
  reader->writeFd_ = ::open(self.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (reader->writeFd_ < 0) {
    fail(error, path + ": " + std::strerror(errno));
    return nullptr;
  }
  reader->handler_ = std::move(handler);
  reader->queue_ = std::make_unique<DispatchQueue>("ch.zenta.queue.debugwindow.fifo");
  auto* raw = reader.get();
  reader->queue_->sync([raw] {
    raw->source_ = std::make_unique<ReadableSource>(raw->queue_->runLoop(), raw->readFd_, [raw] { raw->drain(); });
  });
  return reader;
}

LogFifoReader::~LogFifoReader() {
  shared_->state.fetch_or(Shared::kClosing);
  shared_->state.notify_all();
  if (queue_) {
    queue_->sync([this] { source_.reset(); });
    queue_.reset();
  }
  if (writeFd_ >= 0) ::close(writeFd_);
  if (readFd_ >= 0) ::close(readFd_);
}

void LogFifoReader::drain() {
  std::string chunk;
  char buffer[16 * 1024];
  for (;;) {
    const ssize_t n = ::read(readFd_, buffer, sizeof buffer);
    if (n > 0) {
      chunk.append(buffer, static_cast<std::size_t>(n));
      // A FIFO's read returns all that is there up to the buffer's size: a
      // short one left it empty. What comes later is announced anew, so
      // the read that would only say EAGAIN is saved.
      if (static_cast<std::size_t>(n) < sizeof buffer) break;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;  // EAGAIN: all that is there now
  }
  if (!chunk.empty()) handler_(*this, std::move(chunk));
}

bool LogFifoReader::performOnMainAndWait(std::function<void()> fn) {
  auto& state = shared_->state;
  unsigned now = Shared::kIdle;
  if (!state.compare_exchange_strong(now, Shared::kWaiting)) return false;  // closing
  DispatchQueue::main().async([shared = shared_, fn = std::move(fn)] {
    // Closing happens on the main queue too, so it cannot begin while fn
    // runs; a reader closed before this ran has released its waiter already.
    if (shared->state.load() & Shared::kClosing) return;
    fn();
    unsigned waiting = Shared::kWaiting;
    shared->state.compare_exchange_strong(waiting, Shared::kDone);
    shared->state.notify_one();
  });
  // The main queue's turn usually comes within microseconds: a short spin
  // catches it without putting this thread to sleep and waking it again,
  // which on a virtual machine costs more than the spin.
  const auto spinUntil = std::chrono::steady_clock::now() + kSpin;
  now = state.load();
  while (now == Shared::kWaiting && std::chrono::steady_clock::now() < spinUntil) {
    pause();
    now = state.load();
  }
  while (now == Shared::kWaiting) {
    state.wait(now);
    now = state.load();
  }
  // Back to idle unless closing came meanwhile (which stays for good).
  if (now == Shared::kDone && state.compare_exchange_strong(now, Shared::kIdle)) return true;
  return (now & Shared::kPhase) == Shared::kDone;
}

}  // namespace znt::debugwindow
