// Touch streams: the userdata type "touch_stream".

#include <new>

#include "touch_lua.h"

namespace znt::touch {

namespace {

const luaL_Reg kStreamMethods[] = {
    {nullptr, nullptr},
};

}  // namespace

void registerStreamMetatable(lua_State* L) {
  if (luaL_newmetatable(L, kStreamMetatable)) {
    lua_pushvalue(L, -1);
    lua_setfield(L, -2, "__index");
    luaL_setfuncs(L, kStreamMethods, 0);
  }
  lua_pop(L, 1);
}

TouchStream* pushStream(lua_State* L, const TouchStream& stream) {
  auto* copy = new (lua_newuserdata(L, sizeof(TouchStream))) TouchStream(stream);
  luaL_setmetatable(L, kStreamMetatable);
  return copy;
}

}  // namespace znt::touch
