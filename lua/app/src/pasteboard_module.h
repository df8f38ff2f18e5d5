// Entry point of the pasteboard module (delivered in app.so beside the app
// module), for hosts that link it in rather than load it.
#pragma once

#include <lua.hpp>

extern "C" int luaopen_pasteboard(lua_State* L);
