// Bundle queries against apps laid out with zntsim app add.

#include <filesystem>

#include "app_module_fixture.h"
#include "znt/appservice/container_manager.h"
#include "znt/foundation/property_list.h"
#include "znt/testing/files.h"

namespace {

using znt::app::testing::AppModuleTest;

// A PNG header followed by bytes that include NUL.
const std::string kIcon = std::string("\x89PNG\r\n\x1a\n", 8) + std::string("\0pixels\0", 8);

class BundleQueriesTest : public AppModuleTest {
 protected:
  void SetUp() override {
    AppModuleTest::SetUp();
    const std::string icon = root_ + "/icon.png", entitlements = root_ + "/notes.entitlements";
    znt::testing::writeFile(icon, kIcon);
    znt::testing::writeFile(entitlements,
                            *znt::propertyListFromValue(znt::Dictionary{{"get-task-allow", true},
                                                                        {"keychain-access-groups", znt::Array{"T.x"}}},
                                                        znt::PropertyListFormat::Xml));
    const std::string notes = addApp("--id com.example.notes --name Notes --version 2.1 --icon '" + icon +
                                     "' --entitlements '" + entitlements +
                                     "' --group group.example.shared --plugin com.example.notes.widget");
    const std::string bare = addApp("--id com.example.bare --name Bare");
    addApp("--id com.apple.calc --name Calculator --version 16.0 --system");
    addApp("--id 123 --name Digits");

    auto& manager = TFContainerManager::sharedClient();
    const auto notesRecord = manager.appItemForIdentifier("com.example.notes");
    ASSERT_TRUE(notesRecord);
    lua("paths = {}");
    setPath("notes", notes);
    setPath("bare", bare);
    setPath("notesData", notesRecord->dataContainer());
    setPath("group", *notesRecord->groupContainers().find(znt::Value("group.example.shared"))->asString());
    setPath("plugin", *notesRecord->pluginDataContainers().find(znt::Value("com.example.notes.widget"))->asString());
    setGlobal("ICON", kIcon);

    manager.setRecordsCalls(true);
    (void)manager.takeRecordedCalls();
  }

  void TearDown() override {
    TFContainerManager::sharedClient().setRecordsCalls(false);
    AppModuleTest::TearDown();
  }

  void setPath(const char* name, const std::string& path) {
    setGlobal("PATH", path);
    lua(std::string("paths.") + name + " = PATH");
  }

  static std::vector<std::string> calls() { return TFContainerManager::sharedClient().takeRecordedCalls(); }
};

TEST_F(BundleQueriesTest, PlainMembers) {
  expect({
      {"return app.bundle_path('com.example.bare') == paths.bare", "true"},
      {"return app('Notes'):bundle_path() == paths.notes", "true"},
      {"return app.bundle_path('com.apple.calc')", "/Applications/Calculator.app"},
      {"return app.bundle_path('com.example.none')", "nil"},
      {"return app.bundle_path(123):match('/Digits%.app$') ~= nil", "true"},
      {"return app.bundle_path(1234)", "nil"},
      {"return app.bundle_version('com.example.notes')", "2.1"},
      {"return app('Calculator'):bundle_version()", "16.0"},
      {"return app.bundle_version('com.example.none')", "nil"},
      {"return app.localized_name('com.apple.calc')", "Calculator"},
      {"return app.localized_name('com.example.none')", "nil"},
      {"return app.data_path('com.example.notes') == paths.notesData", "true"},
      {"return app.data_path('com.example.none')", "nil"},
      {"return app.bundle_path({})", "error: bad argument #1 to 'bundle_path' (string expected, got table)"},
      {"return app.data_path()", "error: bad argument #1 to 'data_path' (string expected, got no value)"},
  });
}

TEST_F(BundleQueriesTest, Dictionaries) {
  expect({
      {"return app.group_info('com.example.notes')['group.example.shared'] == paths.group", "true"},
      {"return next(app.group_info('com.example.bare')) == nil", "true"},
      {"return app.group_info('com.example.none')", "nil"},
      {"return app('Notes'):plugin_info()['com.example.notes.widget'] == paths.plugin", "true"},
      {"return next(app.plugin_info('com.example.bare')) == nil", "true"},
      {"local info = app.bundle_info('com.example.notes') "
       "return info.identifier .. ' ' .. info.name .. ' ' .. info.version .. ' ' .. info.executable",
       "com.example.notes Notes 2.1 Notes"},
      {"local info = app('Notes'):bundle_info() "
       "return info.bundlePath == paths.notes and info.dataContainer == paths.notesData "
       "and info.groupContainers['group.example.shared'] == paths.group "
       "and info.infoDictionary.CFBundleIcons.CFBundlePrimaryIcon.CFBundleIconFiles[1] == 'AppIcon60x60'",
       "true"},
      {"return app.bundle_info('com.example.none')", "nil"},
  });
}

TEST_F(BundleQueriesTest, IconsAndEntitlements) {
  expect({
      {"return app.icon_data('com.example.notes') == ICON", "true"},
      {"return app.png_data_for_bid('com.example.notes') == app('Notes'):icon_data()", "true"},
      {"return app.icon_data('com.example.bare')", "nil"},
      {"return app.icon_data('com.example.none')", "nil"},
      {"local e = app.entitlements('com.example.notes') "
       "return tostring(e['get-task-allow']) .. ' ' .. e['keychain-access-groups'][1] .. ' ' .. "
       "e['com.apple.security.application-groups'][1]",
       "true T.x group.example.shared"},
      {"return app('Bare'):entitlements()", "nil"},
      {"return app.entitlements('com.example.none')", "nil"},
  });
}

TEST_F(BundleQueriesTest, AnItemFetchesItsIconOnce) {
  ASSERT_EQ(lua("notes = app('com.example.notes') return 0"), "0");
  EXPECT_EQ(calls(), std::vector<std::string>{"appItemForIdentifier:error: com.example.notes"});

  EXPECT_EQ(lua("return notes:icon_data() == ICON"), "true");
  EXPECT_EQ(calls(), std::vector<std::string>{"appItemForIdentifier:options:error: com.example.notes 0x20000001"});
  EXPECT_EQ(lua("return notes:icon_data() == ICON and app.icon_data(notes) == ICON"), "true");
  EXPECT_EQ(calls(), std::vector<std::string>{});

  // Entitlements come on a record of their own, which replaces the item's.
  EXPECT_EQ(lua("return notes:entitlements()['get-task-allow']"), "true");
  EXPECT_EQ(lua("return notes:entitlements()['get-task-allow']"), "true");
  EXPECT_EQ(calls(), std::vector<std::string>{"appItemForIdentifier:options:error: com.example.notes 0x20000002"});

  // Identifier strings are looked up every time, with the option word.
  EXPECT_EQ(lua("return app.png_data_for_bid('com.example.notes') == ICON"), "true");
  EXPECT_EQ(calls(), std::vector<std::string>{"appItemForIdentifier:options:error: com.example.notes 0x20000001"});

  // Without an icon there is nothing to keep: each call asks again.
  EXPECT_EQ(lua("bare = app('Bare') return tostring(bare:icon_data()) .. tostring(bare:icon_data())"), "nilnil");
  const auto bareCalls = calls();
  ASSERT_EQ(bareCalls.size(), 4u);
  EXPECT_EQ(bareCalls[2], "appItemForIdentifier:options:error: com.example.bare 0x20000001");
  EXPECT_EQ(bareCalls[3], "appItemForIdentifier:options:error: com.example.bare 0x20000001");
}

TEST_F(BundleQueriesTest, AnItemKeepsItsRecordWhenTheAppGoes) {
  // The app's bundle disappears (as after an uninstallation): the fresh
  // lookup finds nothing, so the item keeps the record it had.
  ASSERT_EQ(lua("bare = app('Bare') return bare:bundle_path() == paths.bare"), "true");
  std::filesystem::remove_all(hostPath(lua("return paths.bare")));
  expect({
      {"return bare:icon_data()", "nil"},
      {"return bare:bundle_path() == paths.bare", "true"},
      {"return app.bundle_path('com.example.bare')", "nil"},
  });
}

}  // namespace
