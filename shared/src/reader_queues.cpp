#include "reader_queues.h"

#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "znt/shared/internal/system_calls.h"
#include "znt/shared/shell_runner.h"

namespace znt::internal {

namespace {

thread_local const char* currentQueueName = nullptr;

// Reads come in pieces of at least this much free space: a pipe holds 64 KiB.
constexpr std::size_t kReadSize = 64 * 1024;

}  // namespace

const char* currentReaderQueueName() { return currentQueueName; }

ReaderQueues::ReaderQueues(const std::array<ReaderQueueName, 2>& names, const std::array<int, 2>& descriptors,
                           bool canShutDown) {
  for (std::size_t i = 0; i < readers_.size(); ++i) {
    readers_[i].name = names[i];
    readers_[i].descriptor = descriptors[i];
  }
  if (canShutDown) {
    shutDownEvent_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Without the event a reader could not be shut down: start none.
    if (shutDownEvent_ < 0) return;
  }
  for (Reader& reader : readers_) {
    if (reader.descriptor < 0) continue;
    {
      std::lock_guard lock(mutex_);
      ++running_;
    }
    try {
      reader.thread = std::thread([this, &reader] { drain(reader); });
    } catch (const std::system_error&) {
      std::lock_guard lock(mutex_);
      --running_;
    }
  }
}

ReaderQueues::~ReaderQueues() {
  joinAll();
  if (shutDownEvent_ >= 0) ::close(shutDownEvent_);
}

void ReaderQueues::drain(Reader& reader) {
  currentQueueName = reader.name.full;
  ::pthread_setname_np(::pthread_self(), reader.name.thread);

  const SystemCalls& sys = systemCalls();
  pollfd waitFor[2] = {{reader.descriptor, POLLIN, 0}, {shutDownEvent_, POLLIN, 0}};
  const nfds_t waitCount = shutDownEvent_ >= 0 ? 2 : 1;
  std::string& buffer = reader.buffer;
  std::size_t used = 0;
  // Drain what the pipe holds, then poll; a stream that never pauses is
  // still checked for a shutdown between reads.
  while (!shuttingDown_.load(std::memory_order_relaxed)) {
    if (buffer.size() - used < kReadSize) buffer.resize(std::max(buffer.size() * 2, used + kReadSize));
    const ssize_t n = sys.read(reader.descriptor, buffer.data() + used, buffer.size() - used);
    if (n > 0) {
      used += static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0) break;  // the stream ended
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) break;  // an error ends the stream too
    const int ready = sys.poll(waitFor, waitCount, -1);
    if (ready < 0 && errno != EINTR) break;
    if (waitCount == 2 && waitFor[1].revents != 0) break;  // shut down
  }
  buffer.resize(used);

  std::lock_guard lock(mutex_);
  --running_;
  ended_.notify_all();
}

void ReaderQueues::waitUntilEnded() {
  std::unique_lock lock(mutex_);
  ended_.wait(lock, [this] { return running_ == 0; });
}

bool ReaderQueues::waitUntilEnded(Clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  return ended_.wait_until(lock, deadline, [this] { return running_ == 0; });
}

void ReaderQueues::shutDown() {
  shuttingDown_.store(true, std::memory_order_relaxed);
  if (shutDownEvent_ >= 0) {
    const std::uint64_t one = 1;
    // The counter cannot overflow from one write; a failure here would leave
    // the readers asleep, and there is nothing better to do than join.
    [[maybe_unused]] const ssize_t written = ::write(shutDownEvent_, &one, sizeof one);
  }
  joinAll();
  for (Reader& reader : readers_) {
    if (reader.descriptor >= 0) systemCalls().close(reader.descriptor);
    reader.descriptor = -1;
  }
}

std::string ReaderQueues::takeBuffer(int stream) { return std::move(readers_.at(static_cast<std::size_t>(stream)).buffer); }

void ReaderQueues::joinAll() {
  for (Reader& reader : readers_) {
    if (reader.thread.joinable()) reader.thread.join();
  }
}

}  // namespace znt::internal
