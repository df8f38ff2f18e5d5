// The `key` module: hardware buttons, keyboard keys and typed text.
//
// Every action is one call on the injection service. Named buttons go to
// their own operations; any other text goes to keyPress:/keyDown:/keyUp:
// exactly as the script wrote it, as a single key or character; two integers
// are a HID usage page and usage. A press waits afterwards, so that the
// device has reacted before the script goes on; down and up never wait. All
// of this module's own waits block, even inside a coroutine; key.sleep and
// key.msleep are touch.sleep and touch.msleep, which yield there (wait.h).
//
// send_text splits its text into user-perceived characters (extended grapheme
// clusters, by utf8proc): a base character with its combining marks, an
// emoji sequence or a flag is one keyPress: call.
//
// The module table's metatable (registry "key") has a "__gc" that calls
// releaseEveryKeys once when the Lua state closes, so no key stays held after
// a script that ended between key.down and key.up.

#include <utf8proc.h>

#include <cstddef>
#include <string_view>

#include "touch_lua.h"
#include "touch_stream.h"
#include "wait.h"
#include "znt/simulatetouch/simulate_touch.h"

namespace znt::touch {

namespace {

using Operation = void (SimulateTouch::*)();

SimulateTouch& service() { return SimulateTouch::sharedClient(); }

// The named press functions: the operation each calls and the wait after it.
struct NamedPress {
  const char* function;
  Operation operation;
  double wait;  // seconds
};

constexpr NamedPress kNamedPresses[] = {
    {"press_home", &SimulateTouch::menuPress, 0.05},
    {"long_press_home", &SimulateTouch::menuLongPress, 2},
    {"double_press_home", &SimulateTouch::menuDoublePress, 0.25},
    {"press_power", &SimulateTouch::powerPress, 0.05},
    {"long_press_power", &SimulateTouch::powerLongPress, 2},
    {"double_press_power", &SimulateTouch::powerDoublePress, 0.25},
    {"triple_press_power", &SimulateTouch::powerTriplePress, 0.45},
    {"press_snapshot", &SimulateTouch::snapshotPress, 0.05},
    {"press_mute", &SimulateTouch::mutePress, 0.05},
    {"press_volume_up", &SimulateTouch::volumeIncrementPress, 0.05},
    {"press_volume_down", &SimulateTouch::volumeDecrementPress, 0.05},
    {"press_brightness_up", &SimulateTouch::displayBrightnessIncrementPress, 0.05},
    {"press_brightness_down", &SimulateTouch::displayBrightnessDecrementPress, 0.05},
    {"toggle_keyboard", &SimulateTouch::toggleOnScreenKeyboard, 0.05},
    {"toggle_spotlight", &SimulateTouch::toggleSpotlight, 0.05},
};

// The wait after keyPress: of any other text, and after a usage press.
constexpr double kKeyPressWait = 0.05;

// The index of a named press function in kNamedPresses. Only used in
// constant expressions: a name that is not in the table does not compile.
consteval std::size_t namedPress(std::string_view function) {
  for (std::size_t i = 0; i < std::size(kNamedPresses); ++i) {
    if (function == kNamedPresses[i].function) return i;
  }
  throw "not a named press function";
}

// Named keys, for key.press, key.down and key.up. A key without down/up
// operations is held and released as text (keyDown:/keyUp:).
struct NamedKey {
  std::string_view names[2];
  std::size_t press;  // the named press function it acts as: namedPress("...")
  Operation down;
  Operation up;
};

const NamedKey kNamedKeys[] = {
    {{"LOCK", "POWER"}, namedPress("press_power"), &SimulateTouch::powerDown, &SimulateTouch::powerUp},
    {{"HOMEBUTTON", "MENU"}, namedPress("press_home"), &SimulateTouch::menuDown, &SimulateTouch::menuUp},
    {{"MUTE"}, namedPress("press_mute"), &SimulateTouch::muteDown, &SimulateTouch::muteUp},
    {{"VOLUMEUP"}, namedPress("press_volume_up"), &SimulateTouch::volumeIncrementDown,
     &SimulateTouch::volumeIncrementUp},
    {{"VOLUMEDOWN"}, namedPress("press_volume_down"), &SimulateTouch::volumeDecrementDown,
     &SimulateTouch::volumeDecrementUp},
    {{"BRIGHTUP"}, namedPress("press_brightness_up"), &SimulateTouch::displayBrightnessIncrementDown,
     &SimulateTouch::displayBrightnessIncrementUp},
    {{"BRIGHTDOWN"}, namedPress("press_brightness_down"), &SimulateTouch::displayBrightnessDecrementDown,
     &SimulateTouch::displayBrightnessDecrementUp},
    {{"SNAPSHOT"}, namedPress("press_snapshot"), nullptr, nullptr},
    {{"SHOW_HIDE_KEYBOARD", "TOGGLE_KEYBOARD"}, namedPress("toggle_keyboard"), nullptr, nullptr},
    {{"SPOTLIGHT"}, namedPress("toggle_spotlight"), nullptr, nullptr},
};

// Key names match whatever the locale: only A-Z and a-z pair up (under a
// Turkish locale toupper('i') is not 'I', and "spotlight" must still match).
constexpr char asciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool equalIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (asciiUpper(a[i]) != asciiUpper(b[i])) return false;
  }
  return true;
}

const NamedKey* findNamedKey(std::string_view name) {
  for (const NamedKey& key : kNamedKeys) {
    for (std::string_view known : key.names) {
      if (!known.empty() && equalIgnoringAsciiCase(name, known)) return &key;
    }
  }
  return nullptr;
}

std::string_view checkText(lua_State* L, int arg) {
  std::size_t length = 0;
  const char* text = luaL_checklstring(L, arg, &length);
  return {text, length};
}

int pressNamed(lua_State* L, const NamedPress& press) {
  runNative(L, [&] { (service().*press.operation)(); });
  blockFor(press.wait);
  return 0;
}

// key.press_home() and the other named presses; the upvalue is the index in
// kNamedPresses. Arguments are ignored.
int keyNamedPress(lua_State* L) {
  return pressNamed(L, kNamedPresses[lua_tointeger(L, lua_upvalueindex(1))]);
}

int keyPress(lua_State* L) {
  if (lua_type(L, 1) == LUA_TSTRING) {
    const std::string_view name = checkText(L, 1);
    if (const NamedKey* key = findNamedKey(name)) return pressNamed(L, kNamedPresses[key->press]);
    runNative(L, [&] { service().keyPress(name); });
    blockFor(kKeyPressWait);
    return 0;
  }
  const lua_Integer page = luaL_checkinteger(L, 1);
  const lua_Integer usage = luaL_checkinteger(L, 2);
  runNative(L, [&] { service().otherPageUsagePress(page, usage); });
  blockFor(kKeyPressWait);
  return 0;
}

// key.down and key.up: `isDown` tells which.
int keyDownOrUp(lua_State* L, bool isDown) {
  if (lua_type(L, 1) == LUA_TSTRING) {
    const std::string_view name = checkText(L, 1);
    const NamedKey* key = findNamedKey(name);
    const Operation operation = key ? (isDown ? key->down : key->up) : nullptr;
    runNative(L, [&] {
      if (operation) {
        (service().*operation)();
      } else if (isDown) {
        service().keyDown(name);
      } else {
        service().keyUp(name);
      }
    });
    return 0;
  }
  const lua_Integer page = luaL_checkinteger(L, 1);
  const lua_Integer usage = luaL_checkinteger(L, 2);
  runNative(L, [&] {
    if (isDown) {
      service().otherPageUsageDown(page, usage);
    } else {
      service().otherPageUsageUp(page, usage);
    }
  });
  return 0;
}

int keyDown(lua_State* L) { return keyDownOrUp(L, true); }
int keyUp(lua_State* L) { return keyDownOrUp(L, false); }

bool isValidUtf8(std::string_view text) {
  auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  auto left = static_cast<utf8proc_ssize_t>(text.size());
  while (left > 0) {
    utf8proc_int32_t codepoint = 0;
    const utf8proc_ssize_t n = utf8proc_iterate(p, left, &codepoint);
    if (n <= 0) return false;
    p += n;
    left -= n;
  }
  return true;
}

// key.send_text(text[, delay]).
int keySendText(lua_State* L) {
  const std::string_view text = checkText(L, 1);
  if (text.empty() || !isValidUtf8(text)) return 0;
  const double extra = luaL_optnumber(L, 2, 0) / 1000;
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  const auto size = static_cast<utf8proc_ssize_t>(text.size());
  utf8proc_int32_t state = 0;
  utf8proc_int32_t previous = -1;
  utf8proc_ssize_t start = 0;  // of the character being gathered
  utf8proc_ssize_t at = 0;
  while (at <= size) {
    utf8proc_int32_t codepoint = -1;
    utf8proc_ssize_t length = 0;
    if (at < size) length = utf8proc_iterate(bytes + at, size - at, &codepoint);
    const bool endOfText = at == size;
    if (endOfText || (previous >= 0 && utf8proc_grapheme_break_stateful(previous, codepoint, &state))) {
      const std::string_view character = text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start));
      runNative(L, [&] { service().keyPress(character); });
      blockFor(kKeyPressWait);
      if (extra > 0.0001) blockFor(extra > 0.01 ? extra : 0.01);
      start = at;
    }
    if (endOfText) break;
    previous = codepoint;
    at += length;
  }
  return 0;
}

// The module table's "__gc"; the service then plays what it still holds (a
// press's release), as the touch module's collector has it do.
int collectKey(lua_State* L) {
  runNative(L, [] { service().releaseEveryKeys(); });
  service().finishPlaying();
  return 0;
}

}  // namespace

}  // namespace znt::touch

ZNT_LUA_EXPORT int luaopen_key(lua_State* L) {
  using namespace znt::touch;
  lua_newtable(L);
  luaL_newmetatable(L, kKeyMetatable);
  lua_pushcfunction(L, collectKey);
  lua_setfield(L, -2, "__gc");
  lua_setmetatable(L, -2);

  lua_pushstring(L, kVersion);
  lua_setfield(L, -2, "_VERSION");
  const luaL_Reg functions[] = {
      {"press", keyPress},     {"down", keyDown},     {"up", keyUp},
      {"sleep", luaSleep},     {"msleep", luaMsleep}, {"send_text", keySendText},
      {nullptr, nullptr},
  };
  luaL_setfuncs(L, functions, 0);
  for (std::size_t i = 0; i < std::size(kNamedPresses); ++i) {
    lua_pushinteger(L, static_cast<lua_Integer>(i));
    lua_pushcclosure(L, keyNamedPress, 1);
    lua_setfield(L, -2, kNamedPresses[i].function);
  }
  return 1;
}
