#include "product_helpers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <string_view>

#include "lua.hpp"
#include "znt/foundation/device_root.h"
#include "znt/foundation/files.h"
#include "znt/runtime/runtime.h"
#include "znt/shared/lua_value.h"

namespace znt::product {

namespace {

// Sends a public overlay operation to the shared client and pushes what it
// returns. Returns the number of results, or -1 with the error message (and
// the script's position) pushed: the caller raises it once every C++ value
// is gone, since a Lua error skips destructors.
int callOverlay(lua_State* L, const char* helper, const char* selector, const Array& arguments) {
  std::string error;
  std::optional<Value> result;
  if (Class overlay = objc_getClass(kOverlayClassName); !overlay) {
    error = "the overlay service is not loaded in this process";
  } else if (const auto client = runtime::sendMessage(overlay->value(), "sharedClient", {}, &error);
             !client || client->isAbsent() || client->isNull()) {
    error = "the overlay service has no client" + (error.empty() ? "" : ": " + error);
  } else {
    result = runtime::sendMessage(*client, selector, arguments, &error);
  }
  if (!result) {
    luaL_where(L, 1);
    lua_pushfstring(L, "%s: %s", helper, error.c_str());
    lua_concat(L, 2);
    return -1;
  }
  if (result->isAbsent()) return 0;
  PushObjectToLua(L, *result);
  return 1;
}

int finish(lua_State* L, int results) { return results < 0 ? lua_error(L) : results; }

int sysLog(lua_State* L) {
  std::size_t length = 0;
  const char* text = luaL_tolstring(L, 1, &length);
  const std::string path = devicePath(kLogFifoPath);
  const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat st{};
  if (::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) {
    (void)writeAll(fd, std::string_view(text, length));  // as far as the FIFO takes it now
  }
  ::close(fd);
  return 0;
}

const char* toastPosition(lua_State* L, int arg) {
  static constexpr struct {
    const char* name;
    const char* wire;
  } kPositions[] = {
      {"top", "ZNTEToastPositionTop"},
      {"center", "ZNTEToastPositionCenter"},
      {"bottom", "ZNTEToastPositionBottom"},
  };
  const char* given = luaL_optstring(L, arg, "bottom");
  for (const auto& p : kPositions) {
    if (std::string_view(given) == p.name || std::string_view(given) == p.wire) return p.wire;
  }
  luaL_argerror(L, arg, "position must be \"top\", \"center\" or \"bottom\"");
  return nullptr;
}

int sysToast(lua_State* L) {
  const char* text = luaL_checkstring(L, 1);
  const lua_Number seconds = luaL_optnumber(L, 2, 2.0);
  const char* position = toastPosition(L, 3);
  const lua_Integer orientation = luaL_optinteger(L, 4, 1);
  luaL_argcheck(L, orientation >= 1 && orientation <= 4, 4, "orientation must be 1 to 4");
  // Each call its own statement: its temporaries are gone before finish raises.
  const int results = callOverlay(L, "sys.toast", "makeToast:duration:position:orientation:",
                                  {text, static_cast<double>(seconds), position, orientation});
  return finish(L, results);
}

int webviewShow(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  int results = 0;
  {
    Value attributes = ObjectFromLua(L, 1);
    if (!attributes.asDictionary()) attributes = Dictionary{};
    results = callOverlay(L, "webview.show", "showWebViewWithAttributes:", {std::move(attributes)});
  }
  return finish(L, results);
}

int webviewEval(lua_State* L) {
  const lua_Integer id = luaL_checkinteger(L, 1);
  const char* script = luaL_checkstring(L, 2);
  const int results = callOverlay(L, "webview.eval", "evalJavaScript:inWebViewWithIdentifier:", {script, id});
  return finish(L, results);
}

// The helpers that take only a web view's id.
template <const char* kHelper, const char* kSelector>
int webviewById(lua_State* L) {
  const lua_Integer id = luaL_checkinteger(L, 1);
  const int results = callOverlay(L, kHelper, kSelector, {id});
  return finish(L, results);
}

constexpr char kFrame[] = "webview.frame", kFrameSelector[] = "frameInfoOfWebViewWithIdentifier:";
constexpr char kHide[] = "webview.hide", kHideSelector[] = "hideWebViewWithIdentifier:";
constexpr char kDestroy[] = "webview.destroy", kDestroySelector[] = "destroyWebViewWithIdentifier:";

const luaL_Reg kSys[] = {
    {"log", sysLog},
    {"toast", sysToast},
    {nullptr, nullptr},
};

const luaL_Reg kWebview[] = {
    {"show", webviewShow},
    {"eval", webviewEval},
    {"frame", webviewById<kFrame, kFrameSelector>},
    {"hide", webviewById<kHide, kHideSelector>},
    {"destroy", webviewById<kDestroy, kDestroySelector>},
    {nullptr, nullptr},
};

}  // namespace

void openProductHelpers(lua_State* L) {
  luaL_newlib(L, kSys);
  lua_setglobal(L, "sys");
  luaL_newlib(L, kWebview);
  lua_setglobal(L, "webview");
}

}  // namespace znt::product
