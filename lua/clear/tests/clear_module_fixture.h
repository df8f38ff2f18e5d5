// A simulated device made by zntsim device init, and a Lua state with the
// clear module.
//
// Each case gets its own device root and state. Helpers read what the module
// changed: rows of the device's databases, restarts of its daemons, files.
#pragma once

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "znt/testing/device_root_fixture.h"

namespace znt::clear::testing {

class ClearModuleTest : public znt::testing::DeviceRootTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs a chunk; every value it returns in tostring form, separated by
  // blanks, or "error: " and the message without the chunk's position.
  std::string lua(const std::string& chunk);

  // Runs zntsim with arguments (shell words) and returns its first output
  // line; fails the case when zntsim fails.
  std::string zntsim(const std::string& arguments);

  // The first column of the first row of a query on a device database, as
  // text ("" when there is no row; "error: ..." when the query fails).
  std::string query(std::string_view databasePath, const std::string& sql);
  // Runs statements on a device database; fails the case on error.
  void execute(std::string_view databasePath, const std::string& sql);

  // How often launchd restarted a system daemon; -1 when the device lacks it.
  int restarts(std::string_view label);

  static constexpr char kKeychain[] = "/var/Keychains/keychain-2.db";
  static constexpr char kTCC[] = "/var/mobile/Library/TCC/TCC.db";

  lua_State* L = nullptr;
};

}  // namespace znt::clear::testing
