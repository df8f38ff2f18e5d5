// What a finger call of the touch module costs, against a trivial Lua-to-C
// call measured in the same run.
//
// Each case runs a Lua loop of N calls in one Lua state, the way a script
// calls the module, and the baseline is the same loop calling a C function
// that takes the same arguments and does nothing. Every figure is the median
// of several rounds, in nanoseconds per call (per pair for on/off), with its
// ratio to the baseline. The injection service is the in-process stand-in
// keeping its last 16 calls (no log file), on a temporary 750 x 1334 device.

#include <lua.hpp>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/touch_device.h"


namespace {

constexpr int kRounds = 7;

int doNothing(lua_State*) { return 0; }

// Median nanoseconds per iteration of `loop`, a chunk that runs `n` iterations.
double measure(lua_State* L, const std::string& setup, const std::string& loop, int n) {
  if (luaL_dostring(L, setup.c_str()) != LUA_OK) {
    std::fprintf(stderr, "setup failed: %s\n", lua_tostring(L, -1));
    std::exit(1);
  }
  if (luaL_loadstring(L, loop.c_str()) != LUA_OK) std::exit(1);
  const int chunk = luaL_ref(L, LUA_REGISTRYINDEX);
  std::vector<double> rounds;
  for (int round = 0; round < kRounds; ++round) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, chunk);
    lua_pushinteger(L, n);
    const auto start = std::chrono::steady_clock::now();
    if (lua_pcall(L, 1, 0, 0) != LUA_OK) {
      std::fprintf(stderr, "loop failed: %s\n", lua_tostring(L, -1));
      std::exit(1);
    }
    const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
    rounds.push_back(elapsed.count() / n);
  }
  luaL_unref(L, LUA_REGISTRYINDEX, chunk);
  std::sort(rounds.begin(), rounds.end());
  return rounds[rounds.size() / 2];
}

}  // namespace

int main() {
  znt::bench::TouchDevice device;
  if (!device.ready()) return 1;
  lua_State* L = device.state();
  lua_register(L, "trivial", doNothing);

  const int n = 200000;
  const double baseline = measure(L, "", "for i = 1, ... do trivial(1, 100, 200) end", n);
  struct Case {
    const char* name;
    std::string setup;
    std::string loop;
    int n;
  };
  const Case cases[] = {
      {"touch.move, 1 other finger down", "touch.on(1, 100, 200) touch.on(2, 300, 400)",
       "for i = 1, ... do touch.move(1, 100 + i % 2, 200) end", n / 10},
      {"touch.move, 10 other fingers down",
       "for f = 3, 11 do touch.on(f, 10 * f, 10 * f) end",
       "for i = 1, ... do touch.move(1, 100 + i % 2, 200) end", n / 40},
      {"touch.on + touch.off pair", "for f = 1, 11 do touch.off(f) end",
       "for i = 1, ... do touch.on(1, 100, 200) touch.off(1) end", n / 10},
  };
  std::printf("bench_touch: median of %d rounds, ns per call\n", kRounds);
  std::printf("  %-36s %10.1f ns   (baseline)\n", "trivial Lua-to-C call (3 arguments)", baseline);
  for (const Case& c : cases) {
    const double ns = measure(L, c.setup, c.loop, c.n);
    std::printf("  %-36s %10.1f ns   %7.1fx baseline\n", c.name, ns, ns / baseline);
  }
  return 0;
}
