// The browser view's feed: how fast a change of SpringBoard's screen reaches
// a page, and what watching costs.
//
//   a snapshot request, as the feed asks it every     vs  a ping: the same connection and
//   5 ms while a page is open                             request with a trivial answer
//
//   a log line written to the bar's FIFO until the    vs  the same, until a snapshot request
//   page's event stream has it (the feed's poll,          asked in a tight loop has it: how soon
//   the push)                                             the change can be seen at all
//
// Then, outside the table, the processor time the view and SpringBoard spend
// while a page watches a screen that does not change.
//
// Everything runs on a scratch device of its own, with the build's zntsim
// and SpringBoard (a release build: scripts/bench.sh bench_view).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "screen_protocol.h"
#include "support/ratio_reporter.h"
#include "znt/foundation/device_root.h"

extern char** environ;

namespace {

using namespace znt;
using namespace std::chrono_literals;

constexpr char kFifo[] = "/var/tmp/ch.zenta.DebugWindowService.FIFO";

// What a command printed; nullopt when it failed.
std::optional<std::string> run(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string output;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
  if (::pclose(pipe) != 0) return std::nullopt;
  return output;
}

void writeToBar(const std::string& text) {
  const int fd = ::open(devicePath(kFifo).c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return;
  const std::string line = text + "\n";
  (void)!::write(fd, line.data(), line.size());
  ::close(fd);
}

// `zntsim view` as this program's child, and a page's event stream read on a
// thread of its own.
class View {
 public:
  bool start() {
    int out[2];
    if (::pipe(out) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string program = ZNT_ZNTSIM;
    std::vector<std::string> args{program, "view", "--listen", "127.0.0.1:0"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const bool spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (!spawned) {
      pid_ = -1;
      ::close(out[0]);
      return false;
    }
    // The second line is the URL: http://127.0.0.1:PORT/#key=KEY
    std::string printed;
    char c;
    while (std::count(printed.begin(), printed.end(), '\n') < 2 && ::read(out[0], &c, 1) == 1) printed += c;
    ::close(out[0]);
    const auto url = printed.find("http://");
    const auto colon = printed.find(':', url + 7), slash = printed.find("/#key=", url);
    if (url == std::string::npos || colon == std::string::npos || slash == std::string::npos) return false;
    port_ = std::stoi(printed.substr(colon + 1, slash - colon - 1));
    key_ = printed.substr(slash + 6, 32);
    reader_ = std::thread([this] { read(); });
    return true;
  }

  void stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);  // our child, not yet waited for
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    if (reader_.joinable()) reader_.join();
  }

  [[nodiscard]] pid_t pid() const { return pid_; }

  // Waits until the stream has carried `text`.
  bool waitFor(const std::string& text, std::chrono::seconds limit = 10s) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, limit, [&] { return received_.find(text) != std::string::npos; });
  }
  void forget() {
    const std::lock_guard lock(mutex_);
    received_.clear();
  }

 private:
  void read() {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(30, 0);
    client.Get("/events?key=" + key_, [this](const char* data, std::size_t size) {
      const std::lock_guard lock(mutex_);
      received_.append(data, size);
      arrived_.notify_all();
      return true;
    });
  }

  pid_t pid_ = -1;
  int port_ = 0;
  std::string key_;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::string received_;
};

View* gView = nullptr;

void BM_SnapshotRequest(benchmark::State& state) {
  const Value request = Dictionary{{"request", "snapshot"}};
  for (auto _ : state) benchmark::DoNotOptimize(springboard::requestSpringBoardText(request));
}
BENCHMARK(BM_SnapshotRequest)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_PingRequest(benchmark::State& state) {
  const Value request = Dictionary{{"request", "ping"}};
  for (auto _ : state) benchmark::DoNotOptimize(springboard::requestSpringBoardText(request));
}
BENCHMARK(BM_PingRequest)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The median, 99th percentile and maximum of the times, in milliseconds, as
// counters beside the mean that the table shows.
void countPercentiles(benchmark::State& state, std::vector<double> ms) {
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  state.counters["p50_ms"] = ms[ms.size() / 2];
  state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
  state.counters["max_ms"] = ms.back();
}

double msSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_ChangeToPage(benchmark::State& state) {
  int n = 0;
  std::vector<double> ms;
  for (auto _ : state) {
    const std::string text = "page" + std::to_string(++n);
    const auto start = std::chrono::steady_clock::now();
    writeToBar(text);
    if (!gView->waitFor("\"" + text + " \"")) state.SkipWithError("the page never got the change");
    ms.push_back(msSince(start));
  }
  gView->forget();
  countPercentiles(state, std::move(ms));
}
BENCHMARK(BM_ChangeToPage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(100);

void BM_ChangeToSnapshot(benchmark::State& state) {
  const Value request = Dictionary{{"request", "snapshot"}};
  int n = 0;
  std::vector<double> ms;
  for (auto _ : state) {
    const std::string text = "\"direct" + std::to_string(++n) + " \"";
    const auto start = std::chrono::steady_clock::now();
    writeToBar(text.substr(1, text.size() - 3));
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    for (;;) {
      const auto snapshot = springboard::requestSpringBoardText(request);
      if (snapshot && snapshot->find(text) != std::string::npos) break;
      if (std::chrono::steady_clock::now() > deadline) {
        state.SkipWithError("SpringBoard never showed the change");
        break;
      }
    }
    ms.push_back(msSince(start));
  }
  countPercentiles(state, std::move(ms));
}
BENCHMARK(BM_ChangeToSnapshot)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(100);

// Processor time (user + system) of a process so far, in seconds.
double cpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  const auto end = text.rfind(')');
  if (end == std::string::npos) return 0;
  std::istringstream fields(text.substr(end + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; fields >> field && i <= 15; ++i) {
    if (i == 14 || i == 15) ticks += std::stod(field);
  }
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

void printIdleWatchingCost(pid_t view, pid_t springBoard) {
  constexpr auto kSpan = 3s;
  const double v0 = cpuSeconds(view), s0 = cpuSeconds(springBoard);
  std::this_thread::sleep_for(kSpan);
  const double v1 = cpuSeconds(view), s1 = cpuSeconds(springBoard);
  const double span = std::chrono::duration<double>(kSpan).count();
  std::printf("\nwhile a page watches an unchanging screen for %.0f s: the view %.1f%% of a core, SpringBoard "
              "%.1f%%\n",
              span, 100 * (v1 - v0) / span, 100 * (s1 - s0) / span);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  char scratch[] = "/tmp/znt-bench-view.XXXXXX";
  if (!::mkdtemp(scratch)) return 1;
  ::setenv("ZNT_DEVICE_ROOT", scratch, 1);
  const std::string zntsim = "'" ZNT_ZNTSIM "'";
  int status = 1;
  std::optional<std::string> started;
  if (run(zntsim + " device init " + scratch + " >/dev/null") &&
      run(zntsim + " prefs write ch.zenta.DebugWindowService loggingBarEnabled true") &&
      (started = run(zntsim + " springboard start"))) {
    View view;
    gView = &view;
    if (view.start() && view.waitFor("event: screen")) {
      znt::bench::RatioReporter reporter(
          {{"BM_SnapshotRequest/real_time", "BM_PingRequest/real_time"},
           {"BM_ChangeToPage/iterations:100/real_time", "BM_ChangeToSnapshot/iterations:100/real_time"}});
      benchmark::RunSpecifiedBenchmarks(&reporter);
      printIdleWatchingCost(view.pid(), static_cast<pid_t>(std::stol(*started)));
      status = 0;
    } else {
      std::fprintf(stderr, "bench_view: zntsim view did not start\n");
    }
    view.stop();
    run(zntsim + " springboard stop");
  } else {
    std::fprintf(stderr, "bench_view: cannot start SpringBoard on a scratch device\n");
  }
  std::filesystem::remove_all(scratch);
  return status;
}
