// clear.caches, clear.config and clear.location_caches: fixed shell commands
// that remove caches and preferences and stop the daemons that hold them.
//
//   clear.caches()                   --> ok
//   clear.caches({uicache = true})   --> ok, after rebuilding the icon cache
//   clear.config()                   --> ok
//   clear.location_caches()          --> ok
//
// Each is true when its command's wait status is 0. The commands are the
// device's own texts; on a simulated device their paths are placed under the
// device root (deviceCommand).

#include <string>

#include "clear_functions.h"
#include "clear_support.h"
#include "system_commands.h"

namespace znt::clear {

int caches(lua_State* L) {
  bool uicache = false;
  if (lua_type(L, 1) == LUA_TTABLE) {
    lua_getfield(L, 1, "uicache");
    uicache = lua_type(L, -1) == LUA_TBOOLEAN && lua_toboolean(L, -1);
    lua_pop(L, 1);
  }
  lua_pushboolean(L, runDeviceCommand(cachesCommand(uicache)));
  return 1;
}

int config(lua_State* L) {
  lua_pushboolean(L, runDeviceCommand(kConfigCommand));
  return 1;
}

int locationCaches(lua_State* L) {
  lua_pushboolean(L, runDeviceCommand(locationCachesCommand()));
  return 1;
}

}  // namespace znt::clear
