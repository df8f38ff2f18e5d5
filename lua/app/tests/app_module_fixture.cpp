#include "app_module_fixture.h"

#include <cstdio>

#include "app_item.h"
#include "app_module.h"
#include "znt/testing/commands.h"

namespace znt::app::testing {

void AppModuleTest::SetUp() {
  DeviceRootTest::SetUp();
  ASSERT_EQ(znt::testing::runZntsim("device init " + znt::testing::shellQuoted(root_)).status, 0);
  itemsBefore_ = registeredItemCount();
  L = newState();
}

void AppModuleTest::TearDown() {
  lua_close(L);
  EXPECT_EQ(registeredItemCount(), itemsBefore_) << "items of the closed state still hold records";
  DeviceRootTest::TearDown();
}

lua_State* AppModuleTest::newState() {
  lua_State* state = luaL_newstate();
  luaL_openlibs(state);
  luaL_requiref(state, "app", luaopen_app, 1);
  lua_pop(state, 1);
  return state;
}

std::string AppModuleTest::addApp(const std::string& arguments) {
  auto added = znt::testing::runZntsim("app add " + arguments);
  EXPECT_EQ(added.status, 0) << "zntsim app add " << arguments;
  if (!added.output.empty() && added.output.back() == '\n') added.output.pop_back();
  return added.output;
}

std::string AppModuleTest::run(lua_State* state, const std::string& chunk) {
  const int top = lua_gettop(state);
  std::string result;
  if (luaL_loadstring(state, chunk.c_str()) != LUA_OK || lua_pcall(state, 0, 1, 0) != LUA_OK) {
    std::string message = lua_tostring(state, -1);
    // Drop the chunk's position: [string "..."]:1:
    if (message.starts_with("[string \"")) {
      if (const auto end = message.find("\"]:"); end != std::string::npos) {
        if (const auto colon = message.find(": ", end + 3); colon != std::string::npos) message.erase(0, colon + 2);
      }
    }
    result = "error: " + message;
  } else {
    std::size_t length = 0;
    const char* text = luaL_tolstring(state, -1, &length);
    result.assign(text, length);
  }
  lua_settop(state, top);
  return result;
}

void AppModuleTest::expect(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.chunk);
    EXPECT_EQ(lua(row.chunk), row.expected);
  }
}

void AppModuleTest::setGlobal(const char* name, std::string_view value) {
  lua_pushlstring(L, value.data(), value.size());
  lua_setglobal(L, name);
}

}  // namespace znt::app::testing
