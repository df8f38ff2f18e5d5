// The pasteboard module in a Lua state of the test process, and in the stock
// lua5.3 run as a user that may not switch to mobile.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "app_module_fixture.h"
#include "pasteboard_module.h"
#include "znt/appservice/container_manager.h"
#include "znt/foundation/effective_user.h"
#include "znt/testing/commands.h"
#include "znt/testing/files.h"
#include "znt/uikit/ui_pasteboard.h"

namespace {

using znt::app::testing::AppModuleTest;

class PasteboardTest : public AppModuleTest {
 protected:
  void SetUp() override {
    AppModuleTest::SetUp();
    luaL_requiref(L, "pasteboard", luaopen_pasteboard, 1);
    lua_pop(L, 1);
  }
  [[nodiscard]] std::string storeFile() const { return hostPath(znt::UIPasteboard::storeFilePath()); }
};

TEST_F(PasteboardTest, WhatIsWrittenIsReadBackUnderItsTypeOnly) {
  expect({
      {"return pasteboard._VERSION", "5.2.2"},
      {"return pasteboard.read()", "nil"},
      {"return pasteboard.write('a\\0b\\0')", "true"},
      {"return pasteboard.read() == 'a\\0b\\0' and pasteboard.read('public.utf8-plain-text') == 'a\\0b\\0'", "true"},
      {"return pasteboard.write('<png>', 'public.png')", "true"},
      {"return pasteboard.read('public.png')", "<png>"},
      {"return pasteboard.read()", "nil"},  // one item: the write replaced the text
      {"return pasteboard.write(42)", "true"},
      {"return pasteboard.read()", "42"},
      {"return pasteboard.write()", "error: bad argument #1 to 'write' (string expected, got no value)"},
      {"return pasteboard.write('x', {})", "error: bad argument #2 to 'write' (string expected, got table)"},
  });
  EXPECT_EQ(*TFContainerManager::sharedClient().generalPasteboardDataForPasteboardType("public.utf8-plain-text"),
            znt::Bytes({'4', '2'}));
}

TEST_F(PasteboardTest, TheWriteIsMobilesAndTheUserComesBack) {
  if (::geteuid() != 0) GTEST_SKIP() << "switching to mobile needs root";
  ASSERT_EQ(lua("return pasteboard.write('owned')"), "true");
  struct stat st {};
  ASSERT_EQ(::stat(storeFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 501u);
  EXPECT_EQ(::geteuid(), ::getuid());
  EXPECT_EQ(::geteuid(), 0u);
}

TEST_F(PasteboardTest, AWriteThatFailsIsAnError) {
  // A folder where the store's file belongs.
  std::filesystem::create_directories(storeFile() + "/in-the-way");
  const std::string result = lua("return pasteboard.write('lost')");
  EXPECT_TRUE(result.starts_with("error: pasteboard.write: cannot write " + znt::UIPasteboard::storeFilePath()))
      << result;
  EXPECT_EQ(::geteuid(), ::getuid());
}

TEST_F(PasteboardTest, AUserThatCannotSwitchWritesNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "dropping to another user needs root";
  // The stock interpreter as a user that is neither root nor mobile.
  const std::string command = "setpriv --reuid=1234 --regid=1234 --clear-groups " + znt::testing::stockLuaCommand() +
                              " -e " +
                              znt::testing::shellQuoted(
                                  "local pasteboard = require 'pasteboard' "
                                  "local ok, message = pcall(pasteboard.write, 'secret') "
                                  "print(ok, message) print(pasteboard.read())") +
                              " 2>&1";
  const auto run = znt::testing::runShellCommand(command);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output,
            "false\tpasteboard.write: cannot switch the effective user from 1234 to 501: Operation not permitted\n"
            "nil\n");
  EXPECT_FALSE(std::filesystem::exists(storeFile()));
}

TEST(EffectiveUserSwitch, GoesOnlyWhereItCanComeBackFrom) {
  struct Row {
    uid_t real, effective, saved, user;
    bool allowed;
  };
  const Row rows[] = {
      {0, 0, 0, 501, true},          // root
      {501, 0, 0, 501, true},        // set-user-ID root started by mobile
      {501, 0, 501, 501, false},     // root with no way back to root
      {501, 501, 501, 501, true},    // mobile: nothing to switch
      {1234, 1234, 1234, 501, false},
      {501, 1234, 1234, 501, true},  // mobile's real id, and back to the saved one
      {1234, 1234, 501, 501, true},  // the saved id, and back to the real one
      {1234, 77, 501, 501, false},   // there, but no way back to 77
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.real) + " " + std::to_string(row.effective) + " " + std::to_string(row.saved));
    EXPECT_EQ(znt::internal::canSwitchEffectiveUser(row.real, row.effective, row.saved, row.user), row.allowed);
  }
}

}  // namespace
