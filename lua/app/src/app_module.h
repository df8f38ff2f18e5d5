// Entry point of the app module, for hosts that link it in rather than load it.
#pragma once

#include <lua.hpp>

extern "C" int luaopen_app(lua_State* L);
