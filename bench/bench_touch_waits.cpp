// How punctually the touch module's waits wake up, against a plain nanosleep
// of the same length measured in the same run.
//
// touch.msleep(1) on the main thread, and a stream move of 200 pixels with
// the default steps (16 ms), which waits out its own duration. For each, the
// overshoot (time taken minus the length asked for) over many calls: median
// and 99th percentile, in microseconds, with the ratio to nanosleep's.

#include <lua.hpp>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "support/touch_device.h"


namespace {

struct Overshoot {
  double median = 0;  // microseconds
  double p99 = 0;
};

Overshoot overshoot(int samples, double seconds, const std::function<void()>& wait) {
  std::vector<double> late;
  for (int i = 0; i < samples; ++i) {
    const auto start = std::chrono::steady_clock::now();
    wait();
    const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
    late.push_back(took.count() - seconds * 1e6);
  }
  std::sort(late.begin(), late.end());
  return {late[late.size() / 2], late[std::min(late.size() - 1, late.size() * 99 / 100)]};
}

void plainSleep(double seconds) {
  timespec length{0, static_cast<long>(seconds * 1e9)};
  ::nanosleep(&length, nullptr);
}

void runChunk(lua_State* L, int chunk) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, chunk);
  if (lua_pcall(L, 0, 0, 0) != LUA_OK) {
    std::fprintf(stderr, "bench_touch_waits: %s\n", lua_tostring(L, -1));
    std::exit(1);
  }
}

int compile(lua_State* L, const char* code) {
  if (luaL_loadstring(L, code) != LUA_OK) std::exit(1);
  return luaL_ref(L, LUA_REGISTRYINDEX);
}

void print(const char* name, const Overshoot& o, const Overshoot& baseline) {
  std::printf("  %-30s median %8.1f us (%5.2fx)   p99 %8.1f us (%5.2fx)\n", name, o.median,
              o.median / baseline.median, o.p99, o.p99 / baseline.p99);
}

}  // namespace

int main() {
  znt::bench::TouchDevice device;
  if (!device.ready()) return 1;
  lua_State* L = device.state();
  if (luaL_dostring(L, "s = touch.on(100, 300) x = 100") != LUA_OK) return 1;
  const int msleep = compile(L, "touch.msleep(1)");
  const int move = compile(L, "x = 400 - x s = s:move(x, 300)");  // 200 px with 2 px steps of 0.16 ms

  std::printf("bench_touch_waits: overshoot past the asked length; ratio to nanosleep of the same length\n");
  const Overshoot sleep1 = overshoot(1000, 0.001, [] { plainSleep(0.001); });
  const Overshoot msleep1 = overshoot(1000, 0.001, [&] { runChunk(L, msleep); });
  std::printf(" 1 ms:\n");
  print("nanosleep(1 ms)", sleep1, sleep1);
  print("touch.msleep(1), main thread", msleep1, sleep1);

  const Overshoot sleep16 = overshoot(150, 0.016, [] { plainSleep(0.016); });
  const Overshoot move16 = overshoot(150, 0.016, [&] { runChunk(L, move); });
  std::printf(" 16 ms:\n");
  print("nanosleep(16 ms)", sleep16, sleep16);
  print("stream move of 16 ms", move16, sleep16);

  return 0;
}
