// Installing, removing and reaching apps, for scripts.
//
//   install(path)                 true, nil; or false, message
//   uninstall(identifier)         true, nil; or false, message
//   open_url(url)                 whether an app opened it
//   bundles()                     array of the installed apps' identifiers
//   _container(identifier)        system data container path or nil; message or nil
//   _group_container(identifier)  system group container path or nil; message or nil
//   grant_network_access(app | identifier | {identifier, ...})
//                                 whether the service granted it; of a list,
//                                 only the string elements are passed
//
// Messages are the service error's description; a failure that came with no
// error reads "(null)".

#pragma once

#include <lua.hpp>

namespace znt::app {

int install(lua_State* L);
int uninstall(lua_State* L);
int openUrl(lua_State* L);
int bundles(lua_State* L);
int systemContainer(lua_State* L);
int systemGroupContainer(lua_State* L);
int grantNetworkAccess(lua_State* L);

}  // namespace znt::app
