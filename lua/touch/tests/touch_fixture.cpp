#include "touch_fixture.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "finger_pool.h"
#include "simulate_touch_lua_bridge.h"
#include "wait.h"
#include "znt/foundation/device_profile.h"

namespace znt::touch::testing {

void TouchTest::SetUp() {
  DeviceRootTest::SetUp();
  DeviceProfile profile;
  profile.screenWidthPixels = 600;
  profile.screenHeightPixels = 900;
  ASSERT_TRUE(profile.save());
  FingerPool::shared().reset();
  SimulateTouchLuaBridge::sharedBridge().setOrientation(0);
  SimulateTouch::sharedClient().reset();
  L = luaL_newstate();
  luaL_openlibs(L);
  luaL_requiref(L, "touch", luaopen_touch, 1);
  luaL_requiref(L, "key", luaopen_key, 1);
  lua_settop(L, 0);
}

void TouchTest::TearDown() {
  closeState();
  setWaitClock(nullptr);
  FingerPool::shared().reset();
  SimulateTouchLuaBridge::sharedBridge().setOrientation(0);
  SimulateTouch::sharedClient().reset();
  DeviceRootTest::TearDown();
}

void TouchTest::closeState() {
  if (L) lua_close(L);
  L = nullptr;
}

std::string TouchTest::run(const std::string& code) {
  if ((luaL_loadbuffer(L, code.data(), code.size(), "=chunk") || lua_pcall(L, 0, 0, 0)) == LUA_OK) {
    lua_settop(L, 0);
    return "";
  }
  std::string message = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(error object is not a string)";
  lua_settop(L, 0);
  // luaL_error places the caller's position first, as every error of the
  // auxiliary library does ("chunk:1: "); the module's own text follows.
  if (message.rfind("chunk:", 0) == 0) {
    const auto colon = message.find(": ");
    if (colon != std::string::npos) message.erase(0, colon + 2);
  }
  return message;
}

std::string TouchTest::eval(const std::string& code) {
  lua_settop(L, 0);
  if (luaL_loadstring(L, code.c_str()) != LUA_OK || lua_pcall(L, 0, LUA_MULTRET, 0) != LUA_OK) {
    ADD_FAILURE() << code << ": " << lua_tostring(L, -1);
    lua_settop(L, 0);
    return "<error>";
  }
  std::string out;
  for (int i = 1; i <= lua_gettop(L); ++i) {
    if (i > 1) out += ",";
    if (lua_isinteger(L, i)) {
      out += std::to_string(lua_tointeger(L, i));
    } else if (lua_type(L, i) == LUA_TNUMBER) {
      char text[64];
      std::snprintf(text, sizeof text, "%.14gf", lua_tonumber(L, i));
      out += text;
    } else if (lua_type(L, i) == LUA_TSTRING) {
      out += lua_tostring(L, i);
    } else if (lua_type(L, i) == LUA_TBOOLEAN) {
      out += lua_toboolean(L, i) ? "true" : "false";
    } else {
      out += luaL_typename(L, i);
    }
  }
  lua_settop(L, 0);
  return out;
}

std::vector<Value> TouchTest::takeRecords() {
  std::vector<Value> records;
  for (auto& call : takeCalls()) {
    if (call.op == "sendEventStream:") records.push_back(call.args.at(0));
  }
  return records;
}

std::vector<SimulateTouchCall> TouchTest::takeCalls() {
  auto calls = SimulateTouch::sharedClient().calls();
  SimulateTouch::sharedClient().clearCalls();
  return calls;
}

double TouchTest::timed(const std::string& code) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(run(code), "") << code;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void expectNumberKinds(const Value& value, const std::string& where) {
  if (const Array* array = value.asArray()) {
    for (std::size_t i = 0; i < array->size(); ++i) expectNumberKinds((*array)[i], where + "/" + std::to_string(i));
    return;
  }
  const Dictionary* dictionary = value.asDictionary();
  if (!dictionary) return;
  for (const auto& [key, element] : *dictionary) {
    const std::string name = *key.asString();
    SCOPED_TRACE(where + "/" + name);
    if (const Number* number = element.asNumber()) {
      using Kind = Number::Kind;
      const Kind expected = name == "id" || name == "finger" ? Kind::Int32 : name == "mask" ? Kind::UInt32 : Kind::Double;
      EXPECT_EQ(number->kind(), expected);
    } else {
      expectNumberKinds(element, where + "/" + name);
    }
  }
}

Value entry(int finger, const char* phase, double x, double y, double pressure, double twist, std::uint32_t mask) {
  return Dictionary{
      {"id", finger},       {"finger", finger},     {"inputType", "finger"}, {"phase", phase},
      {"x", x},             {"y", y},               {"pressure", pressure},  {"twist", twist},
      {"mask", mask},       {"minorRadius", 0.03},  {"majorRadius", 0.04},
  };
}

Value plain(double timeOffset, Array touches) {
  return Dictionary{
      {"coordinateSpace", "content"}, {"timeOffset", timeOffset}, {"inputType", "hand"}, {"touches", touches}};
}

Value record(Array events) { return Dictionary{{"events", events}}; }

}  // namespace znt::touch::testing
