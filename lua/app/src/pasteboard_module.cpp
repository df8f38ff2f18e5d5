// The pasteboard module: the device's general pasteboard as bytes under a
// pasteboard type.
//
//   local pasteboard = require "pasteboard"
//   pasteboard.write("text\0with a NUL")          -- true
//   print(pasteboard.read())                      -- the bytes, or nil
//   pasteboard.write(png, "public.png")
//
// The type defaults to "public.utf8-plain-text". Reading asks the app service;
// writing goes to UIKit's general pasteboard with the effective user switched
// to the mobile user (501) for the write alone, so that the store's file is
// mobile's, as on a device. When the switch cannot be made, or could not be
// undone, write raises an error naming the cause and writes nothing; a write
// that fails raises an error too, rather than report a success. The switch
// applies to the whole process: no other thread should depend on the
// effective user meanwhile.

#include "pasteboard_module.h"

#include <string>
#include <string_view>

#include "znt/appservice/container_manager.h"
#include "znt/foundation/effective_user.h"
#include "znt/uikit/ui_pasteboard.h"

namespace {

constexpr uid_t kMobileUser = 501;

std::string optionalType(lua_State* L, int arg) {
  std::size_t length = 0;
  const char* type = luaL_optlstring(L, arg, znt::kPlainTextPasteboardType.data(), &length);
  return std::string(type, length);
}

int read(lua_State* L) {
  const std::string type = optionalType(L, 1);
  const auto data = TFContainerManager::sharedClient().generalPasteboardDataForPasteboardType(type);
  if (!data) {
    lua_pushnil(L);
  } else {
    lua_pushlstring(L, reinterpret_cast<const char*>(data->data()), data->size());
  }
  return 1;
}

int write(lua_State* L) {
  std::size_t length = 0;
  const char* bytes = luaL_checklstring(L, 1, &length);
  bool failed = false;
  {
    const std::string type = optionalType(L, 2);
    std::string writeError;
    bool written = false;
    const auto switchError = znt::runAsEffectiveUser(kMobileUser, [&] {
      written = znt::UIPasteboard::generalPasteboard().setData(std::string_view(bytes, length), type, &writeError);
    });
    const std::string& failure = switchError ? *switchError : writeError;
    if (switchError || !written) {
      luaL_where(L, 1);
      lua_pushliteral(L, "pasteboard.write: ");
      lua_pushlstring(L, failure.data(), failure.size());
      lua_concat(L, 3);
      failed = true;
    }
  }  // the strings are freed before the error leaves this frame
  if (failed) return lua_error(L);
  lua_pushboolean(L, 1);
  return 1;
}

const luaL_Reg kPasteboardFunctions[] = {
    {"read", read},
    {"write", write},
    {nullptr, nullptr},
};

}  // namespace

extern "C" __attribute__((visibility("default"))) int luaopen_pasteboard(lua_State* L) {
  luaL_newlib(L, kPasteboardFunctions);
  lua_pushliteral(L, "5.2.2");
  lua_setfield(L, -2, "_VERSION");
  return 1;
}
