// The fourteen functions of the clear module, in the order the module
// registers them (clear_module.cpp). Each is a lua_CFunction.
#pragma once

#include <lua.hpp>

namespace znt::clear {

int appData(lua_State* L);          // app_data.cpp
int keychain(lua_State* L);         // keychain.cpp
int allKeychain(lua_State* L);
int privileges(lua_State* L);       // privileges.cpp
int allPrivileges(lua_State* L);
int idfav(lua_State* L);            // identifiers.cpp
int caches(lua_State* L);           // system_caches.cpp
int config(lua_State* L);
int cookies(lua_State* L);          // app_data.cpp
int pasteboard(lua_State* L);
int allPhotos(lua_State* L);
int locationCaches(lua_State* L);   // system_caches.cpp
int pushNotifications(lua_State* L);  // notifications.cpp
int safari(lua_State* L);           // safari.cpp

}  // namespace znt::clear
