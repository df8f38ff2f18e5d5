// How punctually a recorded script replays: the lateness of every event it
// injects against the time the recording scheduled it.
//
//   bench_replay [--minutes M]      (default 0.5; the figures in the README
//                                     come from --minutes 10)
//
// A synthetic recording at 60 events a second (a finger put down, moved every
// frame, lifted and put down again every 5 s), written as eventrecorder writes
// it (its own head and tail: RA lines, and the tail's wait loop on sys.mtime
// and sys.msleep), is replayed in this process by the touch and key modules
// with the product interpreter's sys.mtime and sys.msleep, on a scratch device
// where a subscriber on the hid channel receives every injected event, as a
// recorder would. An event's lateness is its HID timestamp (taken when it is
// posted) minus its scheduled time: the replay's start on its own clock plus
// the event's ms, plus the 30 ms the touch module waits before it plays a
// lift. Figures: p50, p99 and maximum lateness, and the drift (median lateness
// of the last tenth of the events minus that of the first tenth), which waits
// that add up their lateness make grow with the length.
//
// Baseline, in the same run: the same schedule replayed with a sys.msleep that
// sleeps its length from the call (nanosleep), as the interpreter did before,
// for min(M, 1) minutes. A full ten minutes is too long for a routine run; the
// length is a flag, and each run prints the length it measured.
//
// Floor, also for min(M, 1) minutes: the machine's own lateness, bare
// clock_nanosleep calls to the schedule's absolute deadlines with nothing
// else done; no replay on this machine can wake more punctually.
//
// Split: sys.msleep is wrapped to note when each of its sleeps was due and
// when it returned. The lateness of every event that the script plays itself
// (lifts, which the player thread plays, are left out) is then the time the
// script waited for the kernel to wake it, plus the replay's own work from
// that wake-up to the event's stamp; the bench prints the second, and the
// lateness of all the script's wake-ups.

#include <lua.hpp>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../sim/lua/script_globals.h"
#include "script_text.h"
#include "znt/foundation/channel.h"
#include "znt/foundation/device_profile.h"
#include "znt/foundation/mach_time.h"
#include "znt/foundation/run_loop.h"
#include "znt/iokit/hid_event.h"
#include "znt/simulatetouch/simulate_touch.h"

extern "C" int luaopen_touch(lua_State* L);
extern "C" int luaopen_key(lua_State* L);

namespace {

constexpr double kEventsPerSecond = 60;
constexpr int kEventsPerTouch = 300;  // 5 s a touch
constexpr double kLiftDelayMs = 30;

struct Event {
  std::int64_t ms;
  bool lift;
};

// The schedule and the script of `minutes` of recording.
std::vector<Event> schedule(double minutes) {
  std::vector<Event> events;
  const auto count = static_cast<std::int64_t>(minutes * 60 * kEventsPerSecond);
  for (std::int64_t k = 0; k < count; ++k) {
    const auto ms = static_cast<std::int64_t>(std::llround(static_cast<double>(k) * 1000 / kEventsPerSecond)) + 200;
    // Down for 296 frames, lifted, up for three frames; lifted at the end.
    const std::int64_t phase = k % kEventsPerTouch;
    if (phase < kEventsPerTouch - 4) {
      events.push_back({ms, phase > 0 && k == count - 1});
    } else if (phase == kEventsPerTouch - 4) {
      events.push_back({ms, true});
    }
  }
  return events;
}

std::string script(const std::vector<Event>& events) {
  std::string text = znt::recorder::scriptHead(znt::recorder::ScriptFormat::Normal);
  bool down = false;
  std::int64_t i = 0;
  for (const Event& e : events) {
    const int x = 100 + static_cast<int>(i++ % 500);
    if (e.lift) {
      text += "RA(" + std::to_string(e.ms) + ",touch.off,1," + std::to_string(x) + ",600)\n\n";
      down = false;
    } else if (!down) {
      text += "RA(" + std::to_string(e.ms) + ",touch.on,1," + std::to_string(x) + ",600)\n";
      down = true;
    } else {
      text += "RA(" + std::to_string(e.ms) + ",touch.move,1," + std::to_string(x) + ",600,5000,50)\n";
    }
  }
  return text + znt::recorder::scriptTail(znt::recorder::ScriptFormat::Normal);
}

// The interpreter's sys.msleep before it slept to deadlines: its length from
// the call.
int relativeMsleep(lua_State* L) {
  const double ms = luaL_checknumber(L, 1);
  const double seconds = std::floor(ms / 1000);
  timespec left{static_cast<time_t>(seconds), static_cast<long>((ms - seconds * 1000) * 1e6)};
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
  return 0;
}

// The replay's start on its own clock: the tail reads get_elapsed_ms when it
// exists; this one is sys.mtime, noting its first answer.
std::int64_t gStartMs = -1;
int elapsedMs(lua_State* L) {
  lua_getglobal(L, "sys");
  lua_getfield(L, -1, "mtime");
  lua_call(L, 0, 1);
  if (gStartMs < 0) gStartMs = lua_tointeger(L, -1);
  return 1;
}

std::chrono::nanoseconds sinceEpoch() { return std::chrono::steady_clock::now().time_since_epoch(); }

// The sleeps of the wrapped sys.msleep: when each was due and when it
// returned (monotonic clock).
struct Wake {
  std::chrono::nanoseconds due, woke;
};
std::vector<Wake> gWakes;

// sys.msleep as the interpreter has it (upvalue 1), noting each wake-up.
int notedMsleep(lua_State* L) {
  const auto due = znt::product::msleepDeadline(sinceEpoch(), luaL_checknumber(L, 1));
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_pushvalue(L, 1);
  lua_call(L, 1, 0);
  gWakes.push_back({due, sinceEpoch()});
  return 0;
}

// Receives the hid channel on a thread of its own, keeping each event's
// timestamp in seconds of the monotonic clock.
class Listener {
 public:
  Listener() {
    thread_ = std::thread([this] {
      znt::RunLoop loop;
      auto subscription = znt::ChannelSubscription::open(loop, znt::iokit::kHIDChannel, [this](const znt::Value& m) {
        if (auto event = znt::iokit::hidEventFromValue(m)) {
          std::lock_guard lock(mutex_);
          seconds_.push_back(static_cast<double>(event->timestamp()) * numer_ / denom_ / 1e9);
        }
      });
      listening_ = subscription != nullptr;
      started_ = true;
      while (!stop_) loop.runFor(std::chrono::milliseconds(20));
    });
    mach_timebase_info_data_t scale{};
    mach_timebase_info(&scale);
    numer_ = scale.numer;
    denom_ = scale.denom;
    while (!started_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~Listener() {
    stop_ = true;
    thread_.join();
  }
  [[nodiscard]] bool listening() const { return listening_; }
  std::vector<double> take(std::size_t expected) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      {
        std::lock_guard lock(mutex_);
        if (seconds_.size() >= expected) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::lock_guard lock(mutex_);
    return std::exchange(seconds_, {});
  }

 private:
  std::thread thread_;
  std::atomic<bool> started_{false}, listening_{false}, stop_{false};
  double numer_ = 1, denom_ = 1;
  std::mutex mutex_;
  std::vector<double> seconds_;
};

// Quantiles of a sample, in ms.
struct Quantiles {
  double p50 = 0, p99 = 0, max = 0;
};

Quantiles quantiles(std::vector<double> v) {
  if (v.empty()) return {};
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 99 / 100)], v.back()};
}

struct Figures {
  Quantiles late;    // of each event
  double drift = 0;  // ms
  double lengthS = 0;
  std::size_t events = 0;
};

// The script's wake-ups, and its own work after them.
struct Split {
  std::size_t sleeps = 0;
  Quantiles wake;  // each sleep: woken after it was due
  Quantiles own;   // each event the script played: stamped after the wake-up before it
};

// The figures of the lateness of each event, in schedule order (ms).
void setLateness(Figures& f, std::vector<double> late) {
  const auto tenth = static_cast<std::ptrdiff_t>(std::max<std::size_t>(1, late.size() / 10));
  f.drift = quantiles({late.end() - tenth, late.end()}).p50 - quantiles({late.begin(), late.begin() + tenth}).p50;
  f.events = late.size();
  f.late = quantiles(std::move(late));
}

// The split of the events the script played (not the lifts), from the
// noted wake-ups; `posted` in seconds of the monotonic clock.
Split split(const std::vector<Event>& events, const std::vector<double>& posted) {
  using Ms = std::chrono::duration<double, std::milli>;
  std::vector<double> wake, own;
  for (const Wake& w : gWakes) wake.push_back(Ms(w.woke - w.due).count());
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (events[i].lift) continue;
    const auto stamp = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(posted[i]));
    const auto after = std::upper_bound(gWakes.begin(), gWakes.end(), stamp,
                                        [](std::chrono::nanoseconds t, const Wake& w) { return t < w.woke; });
    if (after != gWakes.begin()) own.push_back(Ms(stamp - std::prev(after)->woke).count());
  }
  return {gWakes.size(), quantiles(std::move(wake)), quantiles(std::move(own))};
}

Figures replay(double minutes, bool relative, Listener& listener, Split* divided = nullptr) {
  const std::vector<Event> events = schedule(minutes);
  const std::string text = script(events);
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  lua_newtable(L);
  lua_setglobal(L, "sys");
  znt::product::openScriptGlobals(L);
  lua_getglobal(L, "sys");
  if (relative) {
    lua_pushcfunction(L, relativeMsleep);
  } else {
    lua_getfield(L, -1, "msleep");
    lua_pushcclosure(L, notedMsleep, 1);
  }
  lua_setfield(L, -2, "msleep");
  lua_pop(L, 1);
  gWakes.clear();
  gWakes.reserve(static_cast<std::size_t>(minutes * 60 * 1100));  // a sleep a ms, and a margin
  luaL_requiref(L, "touch", luaopen_touch, 1);
  luaL_requiref(L, "key", luaopen_key, 1);
  lua_settop(L, 0);
  lua_register(L, "get_elapsed_ms", elapsedMs);
  gStartMs = -1;
  const auto began = std::chrono::steady_clock::now();
  if (luaL_loadbuffer(L, text.data(), text.size(), "=recording") != LUA_OK || lua_pcall(L, 0, 0, 0) != LUA_OK) {
    std::fprintf(stderr, "bench_replay: %s\n", lua_tostring(L, -1));
    std::exit(1);
  }
  lua_close(L);  // plays the last lift
  Figures f;
  f.lengthS = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  const std::vector<double> posted = listener.take(events.size());
  if (posted.size() != events.size()) {
    std::fprintf(stderr, "bench_replay: %zu events injected, %zu expected\n", posted.size(), events.size());
    std::exit(1);
  }
  std::vector<double> late;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const double scheduled = static_cast<double>(gStartMs + events[i].ms) + (events[i].lift ? kLiftDelayMs : 0);
    late.push_back(posted[i] * 1000 - scheduled);
  }
  setLateness(f, std::move(late));
  if (divided) *divided = split(events, posted);
  return f;
}

// The lateness of bare sleeps to the schedule's deadlines: the floor.
Figures bareSleeps(double minutes) {
  const std::vector<Event> events = schedule(minutes);
  timespec start{};
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  const auto began = std::chrono::steady_clock::now();
  std::vector<double> late;
  for (const Event& e : events) {
    const std::int64_t ns = start.tv_nsec + e.ms * 1'000'000;
    const timespec deadline{start.tv_sec + static_cast<time_t>(ns / 1'000'000'000),
                            static_cast<long>(ns % 1'000'000'000)};
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    late.push_back(static_cast<double>(now.tv_sec - deadline.tv_sec) * 1e3 +
                   static_cast<double>(now.tv_nsec - deadline.tv_nsec) / 1e6);
  }
  Figures f;
  f.lengthS = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  setLateness(f, std::move(late));
  return f;
}

void print(const char* name, double minutes, const Figures& f) {
  std::printf("%-44s %5.1f min %6zu events in %7.1f s: lateness p50 %6.3f ms  p99 %6.3f ms  max %7.3f ms  "
              "drift %+6.3f ms\n",
              name, minutes, f.events, f.lengthS, f.late.p50, f.late.p99, f.late.max, f.drift);
}

}  // namespace

int main(int argc, char** argv) {
  double minutes = 0.5;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--minutes") == 0 && i + 1 < argc) {
      minutes = std::atof(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: bench_replay [--minutes M]\n");
      return 2;
    }
  }
  if (!(minutes > 0)) {
    std::fprintf(stderr, "bench_replay: --minutes takes a length above 0\n");
    return 2;
  }
  std::string folder = (std::filesystem::temp_directory_path() / "znt-bench-replay.XXXXXX").string();
  if (!::mkdtemp(folder.data())) return 1;
  ::setenv("ZNT_DEVICE_ROOT", folder.c_str(), 1);
  ::unsetenv("ZNT_SIMULATETOUCH_LOG");
  int status = 0;
  {
    const bool profile = znt::DeviceProfile{}.save();
    znt::SimulateTouch::sharedClient().setCallLogCapacity(16);
    Listener listener;
    if (!profile || !listener.listening()) {
      std::fprintf(stderr, "bench_replay: cannot make the scratch device or listen to its hid channel\n");
      status = 1;
    } else {
      const double baselineMinutes = std::min(minutes, 1.0);
      const Figures baseline = replay(baselineMinutes, true, listener);
      Split divided;
      const Figures deadlines = replay(minutes, false, listener, &divided);
      const Figures floor = bareSleeps(baselineMinutes);
      print("floor: bare sleeps to the same deadlines", baselineMinutes, floor);
      print("baseline: sys.msleep of its length (nanosleep)", baselineMinutes, baseline);
      print("sys.msleep to deadlines on sys.mtime's ticks", minutes, deadlines);
      std::printf("  the script's %zu sleeps, woken after they were due: p50 %6.3f ms  p99 %6.3f ms  max %7.3f ms\n",
                  divided.sleeps, divided.wake.p50, divided.wake.p99, divided.wake.max);
      std::printf("  the replay's own work, wake-up to event stamp:      p50 %6.3f ms  p99 %6.3f ms  max %7.3f ms\n",
                  divided.own.p50, divided.own.p99, divided.own.max);
      std::printf("ratio baseline/deadlines: p50 %.1fx  p99 %.1fx\n", baseline.late.p50 / deadlines.late.p50,
                  baseline.late.p99 / deadlines.late.p99);
    }
  }
  std::filesystem::remove_all(folder);
  return status;
}
