// A device with apps laid out by zntsim, and a Lua state with the app module.
//
// Each case gets its own device root and Lua state. TearDown closes the state
// and checks that every item it made gave its record back to the registry.
#pragma once

#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>
#include <string_view>
#include <vector>

#include "znt/testing/device_root_fixture.h"

namespace znt::app::testing {

class AppModuleTest : public znt::testing::DeviceRootTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs `zntsim app add ARGUMENTS` (arguments as shell words) and returns the
  // bundle path it printed; fails the case when zntsim fails.
  std::string addApp(const std::string& arguments);

  // Runs a chunk in the case's state. The result is its first value in
  // tostring form, or "error: " and the message without the chunk's position.
  std::string lua(const std::string& chunk) { return run(L, chunk); }
  static std::string run(lua_State* state, const std::string& chunk);

  // Runs each chunk and compares its result.
  struct Row {
    std::string chunk;
    std::string expected;
  };
  void expect(const std::vector<Row>& rows);

  // Sets a global string (which may hold any bytes).
  void setGlobal(const char* name, std::string_view value);

  // A new state with the standard libraries and the app module as "app".
  static lua_State* newState();

  lua_State* L = nullptr;

 private:
  std::size_t itemsBefore_ = 0;
};

}  // namespace znt::app::testing
