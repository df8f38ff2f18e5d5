// The logging bar's reader of the FIFO that scripts write their logs into.
//
// open() makes sure a FIFO is at the device path and opens its read end
// without following a symbolic link: anything else found at the path (a
// file, a folder, a symbolic link) is removed first, and the opened
// descriptor is checked to be a FIFO, so a swap between the check and the
// open is caught. The reader also holds a write end of its own, opened
// through the read end's descriptor: the FIFO then never reports end of file
// when the last writer leaves, so the reader neither spins on it nor stops
// serving the writers that come later.
//
// Every time data is readable, the handler runs on the reader's own serial
// queue with all the bytes available at that moment, as one chunk. Closing
// the reader (destroying it) is safe from any thread but the reader's queue,
// also while a handler waits in performOnMainAndWait().
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "znt/foundation/dispatch_queue.h"

namespace znt::debugwindow {

inline constexpr char kLogFifoPath[] = "/var/tmp/ch.zenta.DebugWindowService.FIFO";

class LogFifoReader {
 public:
  using Handler = std::function<void(LogFifoReader& reader, std::string chunk)>;

  // nullptr (with a reason in error) when the FIFO cannot be made or opened.
  [[nodiscard]] static std::unique_ptr<LogFifoReader> open(std::string_view devicePath, Handler handler,
                                                           std::string* error = nullptr);
  ~LogFifoReader();
  LogFifoReader(const LogFifoReader&) = delete;
  LogFifoReader& operator=(const LogFifoReader&) = delete;

  // From a handler: runs fn on the main queue and waits for it. Returns
  // false without running it when the reader is being closed meanwhile.
  bool performOnMainAndWait(std::function<void()> fn);

 private:
  // The hand-over between the reader's queue and the main queue, in one
  // word that the waiter sleeps on (a futex, without a mutex): the low bits
  // say where the one outstanding hand-over is (the queue is serial, so there
  // is at most one), kClosing is set once for good by the reader's closing.
  struct Shared {
    static constexpr unsigned kIdle = 0, kWaiting = 1, kDone = 2, kPhase = 3, kClosing = 4;
    std::atomic<unsigned> state{kIdle};
  };

  LogFifoReader() = default;
  void drain();

  int readFd_ = -1;
  int writeFd_ = -1;
  Handler handler_;
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  std::unique_ptr<DispatchQueue> queue_;
  std::unique_ptr<ReadableSource> source_;
};

}  // namespace znt::debugwindow
