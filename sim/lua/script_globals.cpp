#include "script_globals.h"

#include <time.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>

#include "lua.hpp"

namespace znt::product {

namespace {

int mtime(lua_State* L) {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  lua_pushinteger(L, std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
  return 1;
}

int msleep(lua_State* L) {
  const lua_Number ms = luaL_checknumber(L, 1);
  luaL_argcheck(L, ms >= 0 && std::isfinite(ms), 1, "milliseconds must be a number >= 0");
  const double seconds = std::floor(ms / 1000);
  timespec left{static_cast<time_t>(seconds), static_cast<long>((ms - seconds * 1000) * 1e6)};
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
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
