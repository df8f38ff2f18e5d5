// The clear module: wiping what apps and system services remember.
//
//   local clear = require "clear"
//   local restarted, rows = clear.keychain("com.example.app")
//   local ok, message = clear.app_data("com.example.app")
//
// Every function returns a boolean first (true on success); those with a
// second result give nil or a value on success and a message on failure
// (clear_support.h). The functions edit the system's databases and files
// directly and then restart the daemon that owns them, so that it reloads
// what it had cached. On a simulated device everything they touch, and every
// command they run, stays under the device root.

#include "clear_functions.h"

namespace {

using namespace znt::clear;

const luaL_Reg kFunctions[] = {
    {"app_data", appData},
    {"keychain", keychain},
    {"all_keychain", allKeychain},
    {"privileges", privileges},
    {"all_privileges", allPrivileges},
    {"idfav", idfav},
    {"caches", caches},
    {"config", config},
    {"cookies", cookies},
    {"pasteboard", pasteboard},
    {"all_photos", allPhotos},
    {"location_caches", locationCaches},
    {"push_notifications", pushNotifications},
    {"safari", safari},
    {nullptr, nullptr},
};

}  // namespace

extern "C" __attribute__((visibility("default"))) int luaopen_clear(lua_State* L) {
  luaL_checkversion(L);
  lua_createtable(L, 0, static_cast<int>(sizeof kFunctions / sizeof kFunctions[0]));
  luaL_setfuncs(L, kFunctions, 0);
  lua_pushliteral(L, "5.2.2");
  lua_setfield(L, -2, "_VERSION");
  return 1;
}
