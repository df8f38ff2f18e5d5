#include "script_globals.h"

#include <time.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>

#include "lua.hpp"

namespace znt::product {

namespace {

// Milliseconds of the monotonic clock (steady_clock is CLOCK_MONOTONIC).
std::chrono::steady_clock::duration sinceEpoch() { return std::chrono::steady_clock::now().time_since_epoch(); }

int mtime(lua_State* L) {
  lua_pushinteger(L, std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch()).count());
  return 1;
}

// Sleeps until the clock of sys.mtime has advanced by `ms`: the deadline is
// counted from the current whole millisecond that sys.mtime reports, and
// slept to as an absolute time. A script that polls with sys.msleep(1) and
// sys.mtime (as a recorded script's replay does) therefore wakes on every
// tick of its clock, and the lateness of one wake-up never adds to the next.
int msleep(lua_State* L) {
  const lua_Number ms = luaL_checknumber(L, 1);
  luaL_argcheck(L, ms >= 0 && std::isfinite(ms), 1, "milliseconds must be a number >= 0");
  const std::chrono::nanoseconds deadline = msleepDeadline(sinceEpoch(), ms);
  const timespec until{static_cast<time_t>(deadline.count() / 1000000000),
                       static_cast<long>(deadline.count() % 1000000000)};
  while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
  return 0;
}

// _G's __index: "touch" and "key" are required on first use and kept as
// globals; a module that cannot be loaded leaves the name nil.
int lazyModule(lua_State* L) {
  const char* name = lua_tostring(L, 2);
  if (!name || (std::strcmp(name, "touch") != 0 && std::strcmp(name, "key") != 0)) return 0;
  lua_getglobal(L, "require");
  lua_pushstring(L, name);
  if (lua_pcall(L, 1, 1, 0) != LUA_OK) {
    lua_pop(L, 1);
    return 0;
  }
  lua_pushvalue(L, -1);
  lua_setfield(L, 1, name);  // _G has no such field, so this is a plain store
  return 1;
}

}  // namespace

std::chrono::nanoseconds msleepDeadline(std::chrono::nanoseconds now, double ms) {
  using namespace std::chrono;
  return duration_cast<nanoseconds>(floor<milliseconds>(now)) + duration_cast<nanoseconds>(duration<double, std::milli>(ms));
}

void openScriptGlobals(lua_State* L) {
  lua_getglobal(L, "sys");
  if (lua_istable(L, -1)) {
    lua_pushcfunction(L, mtime);
    lua_setfield(L, -2, "mtime");
    lua_pushcfunction(L, msleep);
    lua_setfield(L, -2, "msleep");
  }
  lua_pop(L, 1);
  lua_pushglobaltable(L);
  lua_createtable(L, 0, 1);
  lua_pushcfunction(L, lazyModule);
  lua_setfield(L, -2, "__index");
  lua_setmetatable(L, -2);
  lua_pop(L, 1);
}

}  // namespace znt::product
