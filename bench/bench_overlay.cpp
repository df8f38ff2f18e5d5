// The overlay service against the bare kernel facilities it is built on.
//
//   a two-way overlay message: a client's              vs  a raw AF_UNIX stream round trip
//   frameInfoOfWebViewWithIdentifier: for an unknown       of the same request and reply sizes,
//   web view, through the messaging center to the          answered by a thread blocked in read
//   server's main queue and back
//
//   1,000 evalJavaScript:inWebViewWithIdentifier:      vs  the two-way overlay message above: the
//   round trips of "1+1" from a client to a web view       same path without a page, so the ratio is
//   shown on the server (the page's engine thread,         what the JavaScript engine and its thread
//   the main queue's wait, the reply)                      hand-overs add
//
//   a chunk written to the logging FIFO until the      vs  a raw FIFO hand-over: a chunk written
//   bar's label holds it (reader thread, UTF-8 check,      until a reader thread blocked in read
//   ANSI conversion, main-queue hand-over)                 has it and has woken the writer
//
// The server, its clients and the FIFO live on a scratch device of their own.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "generated_debug_window.h"
#include "remote_operations.h"
#include "runtime_class.h"
#include "support/ratio_reporter.h"
#include "znt/foundation/device_root.h"
#include "znt/foundation/property_list.h"
#include "znt/foundation/user_defaults.h"
#include "znt/webkit/wk_web_view.h"

namespace {

using namespace znt;
using namespace znt::debugwindow;

constexpr std::int64_t kUnknownWebView = 424242;

bool readExactly(int fd, char* buffer, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::read(fd, buffer, size);
    if (n <= 0) return false;
    buffer += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool writeExactly(int fd, const char* buffer, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, buffer, size);
    if (n <= 0) return false;
    buffer += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The sizes of the frames one frame-info round trip puts on the socket.
std::pair<std::size_t, std::size_t> frameSizes() {
  const Value request = Dictionary{
      {"name", kTwoWayMessage},
      {"userInfo", Dictionary{{"selector", "_frameInfoOfWebViewWithIdentifier:"}, {"arguments", Array{kUnknownWebView}}}},
      {"id", std::int64_t{1000}},
      {"wantsReply", true}};
  const Value reply = Dictionary{{"id", std::int64_t{1000}}, {"reply", Dictionary{}}};
  return {4 + propertyListFromValue(request, PropertyListFormat::Binary)->size(),
          4 + propertyListFromValue(reply, PropertyListFormat::Binary)->size()};
}

// A server whose main run loop runs on a thread of its own, and a client of
// it; torn down in that order.
class ServedOverlay {
 public:
  ServedOverlay() : server_(std::make_unique<GeneratedDebugWindow>(Role::Server)) {
    if (!server_->runAsServer(&error_)) return;
    mainThread_ = std::thread([] { RunLoop::main().run(); });
    client_.emplace(Role::Client);
    client_->runAsClient();
  }
  ~ServedOverlay() {
    if (mainThread_.joinable()) {
      RunLoop::main().stop();
      mainThread_.join();
    }
    server_.reset();
  }

  // Empty once serving; otherwise why not.
  [[nodiscard]] const std::string& error() const { return error_; }
  GeneratedDebugWindow& server() { return *server_; }
  GeneratedDebugWindow& client() { return *client_; }

 private:
  std::string error_;
  std::optional<GeneratedDebugWindow> client_;
  std::unique_ptr<GeneratedDebugWindow> server_;
  std::thread mainThread_;
};

void BM_OverlayTwoWayMessage(benchmark::State& state) {
  ServedOverlay overlay;
  if (!overlay.error().empty()) {
    state.SkipWithError(overlay.error().c_str());
    return;
  }
  for (auto _ : state) {
    const auto reply = overlay.client().frameInfoOfWebViewWithIdentifier(kUnknownWebView);
    if (!reply || !reply->empty()) {
      state.SkipWithError("no empty reply");
      break;
    }
  }
}

void BM_OverlayEvalJavaScript(benchmark::State& state) {
  registerWebKitClasses();
  registerGeneratedDebugWindowClass();
  ServedOverlay overlay;
  if (!overlay.error().empty()) {
    state.SkipWithError(overlay.error().c_str());
    return;
  }
  RunLoop::main().performSync([&] {
    overlay.server().showWebViewWithAttributes(Dictionary{{"id", 1}, {"html", "<p>bench</p>"}});
  });
  const Dictionary expected{{"reply", true}, {"result", 2}};
  for (auto _ : state) {
    const auto reply = overlay.client().evalJavaScript("1+1", 1);
    if (!reply || *reply != expected) {
      state.SkipWithError("no reply of 2");
      break;
    }
  }
  RunLoop::main().performSync([&] { overlay.server().destroyAllWebViews(); });
}

void BM_RawUnixStreamRoundTrip(benchmark::State& state) {
  const auto [requestSize, replySize] = frameSizes();
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) < 0) {
    state.SkipWithError("socketpair failed");
    return;
  }
  std::thread echo([fd = pair[1], requestSize, replySize] {
    std::string in(requestSize, '\0'), out(replySize, 'r');
    while (readExactly(fd, in.data(), in.size()) && writeExactly(fd, out.data(), out.size())) {
    }
  });
  std::string request(requestSize, 'q'), reply(replySize, '\0');
  for (auto _ : state) {
    if (!writeExactly(pair[0], request.data(), request.size()) || !readExactly(pair[0], reply.data(), reply.size())) {
      state.SkipWithError("round trip failed");
      break;
    }
  }
  ::shutdown(pair[0], SHUT_RDWR);
  echo.join();
  ::close(pair[0]);
  ::close(pair[1]);
}

constexpr char kChunkStem[] = "\x1b[32mbench\x1b[0m line ";

void BM_OverlayFifoChunkToBar(benchmark::State& state) {
  NSUserDefaults::standardUserDefaults().setObject(true, "loggingBarEnabled", kPreferencesDomain);
  auto server = std::make_unique<GeneratedDebugWindow>(Role::Server);
  server->reloadPreferences();
  server->setBarChangeHandler([] { RunLoop::main().stop(); });
  const int fd = ::open(devicePath(kLogFifoPath).c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0 || !server->hasLogReader()) {
    state.SkipWithError("no FIFO reader");
    return;
  }
  std::uint64_t n = 0;
  for (auto _ : state) {
    const std::string chunk = kChunkStem + std::to_string(n++);
    if (!writeExactly(fd, chunk.data(), chunk.size())) break;
    if (!RunLoop::main().runFor(std::chrono::seconds(5))) {
      state.SkipWithError("the bar did not change");
      break;
    }
  }
  ::close(fd);
  server.reset();
}

void BM_RawFifoHandOver(benchmark::State& state) {
  const std::string path = devicePath("/var/tmp/bench.fifo");
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  ::unlink(path.c_str());
  ::mkfifo(path.c_str(), 0644);
  std::atomic<std::uint64_t> received{0};
  std::thread reader([&] {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    char buffer[4096];
    while (::read(fd, buffer, sizeof buffer) > 0) {
      received.fetch_add(1, std::memory_order_release);
      received.notify_one();
    }
    ::close(fd);
  });
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  std::uint64_t n = 0;
  for (auto _ : state) {
    const std::string chunk = kChunkStem + std::to_string(n);
    if (!writeExactly(fd, chunk.data(), chunk.size())) break;
    received.wait(n, std::memory_order_acquire);
    ++n;
  }
  ::close(fd);
  reader.join();
  ::unlink(path.c_str());
}

BENCHMARK(BM_OverlayTwoWayMessage)->UseRealTime();
BENCHMARK(BM_RawUnixStreamRoundTrip)->UseRealTime();
BENCHMARK(BM_OverlayEvalJavaScript)->Iterations(1000)->UseRealTime();
BENCHMARK(BM_OverlayFifoChunkToBar)->UseRealTime();
BENCHMARK(BM_RawFifoHandOver)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  const fs::path device = fs::temp_directory_path() / ("znt-bench-overlay-" + std::to_string(::getpid()));
  fs::create_directories(device);
  ::setenv("ZNT_DEVICE_ROOT", device.c_str(), 1);

  benchmark::Initialize(&argc, argv);
  znt::bench::RatioReporter reporter({
      {"BM_OverlayTwoWayMessage/real_time", "BM_RawUnixStreamRoundTrip/real_time"},
      {"BM_OverlayEvalJavaScript/iterations:1000/real_time", "BM_OverlayTwoWayMessage/real_time"},
      {"BM_OverlayFifoChunkToBar/real_time", "BM_RawFifoHandOver/real_time"},
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::error_code ignored;
  fs::remove_all(device, ignored);
  return 0;
}
