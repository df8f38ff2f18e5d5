// The module table, app_item objects and their lifetimes.

#include <vector>

#include "app_item.h"
#include "app_module_fixture.h"

namespace {

using znt::app::testing::AppModuleTest;

class AppItemTest : public AppModuleTest {
 protected:
  void SetUp() override {
    AppModuleTest::SetUp();
    addApp("--id com.example.bare --name Bare");
    addApp("--id 123 --name Digits");
  }
};

TEST_F(AppItemTest, TheModuleTableHoldsWhatIsBuilt) {
  expect({
      {"return app._VERSION", "5.2.2"},
      {"local names = {} for k in pairs(app) do names[#names + 1] = k end table.sort(names) "
       "return table.concat(names, ' ')",
       "_VERSION _container _group_container all_procs bundle_info bundle_path bundle_version bundles close "
       "data_path entitlements front_bid front_pid grant_network_access group_info icon_data install is is_running "
       "localized_name open_url pid_for_bid plugin_info png_data_for_bid quit run uninstall used_memory"},
      {"local n = 0 for k in pairs(app) do n = n + 1 end return n", "28"},  // 27 functions and _VERSION
      {"return app.png_data_for_bid == app.icon_data", "true"},
      {"return app.close == app.quit", "true"},
      {"local names = {} for k in pairs(getmetatable(app('Bare'))) do names[#names + 1] = k end table.sort(names) "
       "return table.concat(names, ' ')",
       "__gc __index __name __tostring bundle_info bundle_path bundle_version close data_path entitlements "
       "grant_network_access group_info icon_data is_running localized_name pid plugin_info quit run used_memory"},
      {"local m = getmetatable(app('Bare')) return m.__index == m and m.bundle_path == app.bundle_path", "true"},
      {"local m = getmetatable(app('Bare')) return m.pid == app.pid_for_bid and m.close == m.quit "
       "and m.used_memory == app.used_memory and m.grant_network_access == app.grant_network_access",
       "true"},
  });
}

TEST_F(AppItemTest, CallingTheModuleFindsAppsByIdentifierOrName) {
  addApp("--id com.example.twin --name Twin");
  addApp("--id com.apple.twin --name Twin --system");
  expect({
      {"return app('com.example.bare'):bundle_version()", "1.0"},
      {"return app('Bare'):localized_name()", "Bare"},
      {"return app('com.example.none')", "nil"},
      {"return app('bare')", "nil"},
      {"return app(123):localized_name()", "Digits"},
      {"return app('Twin'):bundle_path()", "/Applications/Twin.app"},  // the service lists system apps first
      {"return app({})", "error: bad argument #2 to 'app' (string expected, got table)"},
      {"return app()", "error: bad argument #2 to 'app' (string expected, got no value)"},
  });
}

TEST_F(AppItemTest, IsTellsItemsFromEverythingElse) {
  expect({
      {"return app.is(app('Bare'))", "true"},
      {"return app.is('com.example.bare')", "false"},
      {"return app.is()", "false"},
      {"return app.is(io.stdout)", "false"},
      {"return app.is(setmetatable({}, getmetatable(app('Bare'))))", "false"},
  });
}

TEST_F(AppItemTest, TextForm) {
  expect({
      {"return tostring(app('Bare')):match('^app_item: 0x%x+ %(com%.example%.bare%)$') ~= nil", "true"},
      {"local a = app('Bare') local before = tostring(a) a:__gc() "
       "return tostring(a) == before:gsub(' %(.*', ' <deallocated>')",
       "true"},
      {"return getmetatable(app('Bare')).__tostring({})", "error: bad argument #1 to '__tostring' (app_item expected)"},
      {"return getmetatable(app('Bare')).__gc('com.example.bare')",
       "error: bad argument #1 to '__gc' (app_item expected)"},
  });
}

TEST_F(AppItemTest, TwoItemsOfOneAppLiveApart) {
  const std::size_t before = znt::app::registeredItemCount();
  ASSERT_EQ(lua("a, b = app('com.example.bare'), app('Bare') return rawequal(a, b)"), "false");
  EXPECT_EQ(znt::app::registeredItemCount(), before + 2);
  EXPECT_NE(lua("return tostring(a)"), lua("return tostring(b)"));

  EXPECT_EQ(lua("a:__gc() return b:bundle_path() ~= nil"), "true");
  EXPECT_EQ(znt::app::registeredItemCount(), before + 1);
  expect({
      {"return a:bundle_path()", "error: calling 'bundle_path' on bad self (app_item destroyed)"},
      {"return app.bundle_path(a)", "error: bad argument #1 to 'bundle_path' (app_item destroyed)"},
      {"return app.icon_data(a)", "error: bad argument #1 to 'icon_data' (app_item destroyed)"},
      {"return app.entitlements(a)", "error: bad argument #1 to 'entitlements' (app_item destroyed)"},
      {"return app.is(a)", "true"},
      {"a:__gc() return 'twice is harmless'", "twice is harmless"},
  });
  EXPECT_EQ(znt::app::registeredItemCount(), before + 1);

  // Collection gives the other record back.
  EXPECT_EQ(lua("a, b = nil, nil collectgarbage() collectgarbage() return 0"), "0");
  EXPECT_EQ(znt::app::registeredItemCount(), before);
}

TEST_F(AppItemTest, IdentifierRule) {
  // The rule that process control and installation use, seen through a
  // function of the test's own.
  lua_register(L, "identifier_of", [](lua_State* S) {
    const std::string identifier = znt::app::checkAppIdentifier(S, 1);
    lua_pushlstring(S, identifier.data(), identifier.size());
    return 1;
  });
  auto& manager = TFContainerManager::sharedClient();
  ASSERT_EQ(lua("bare = app('Bare') return 0"), "0");
  manager.setRecordsCalls(true);
  expect({
      {"return identifier_of(bare)", "com.example.bare"},
      {"return identifier_of('com.example.not-installed')", "com.example.not-installed"},
      {"return identifier_of(42)", "42"},
      {"return identifier_of(true)", "error: bad argument #1 to 'identifier_of' (string expected, got boolean)"},
      {"bare:__gc() return identifier_of(bare)", "error: bad argument #1 to 'identifier_of' (app_item destroyed)"},
  });
  // Strings are taken as they are, without asking the service.
  EXPECT_EQ(manager.takeRecordedCalls(), std::vector<std::string>{});
  manager.setRecordsCalls(false);
}

TEST_F(AppItemTest, SerialsGoOnAcrossStates) {
  lua_State* other = newState();
  const std::size_t before = znt::app::registeredItemCount();
  EXPECT_EQ(run(other, "item = app('Bare') return item:bundle_version()"), "1.0");
  EXPECT_EQ(lua("item = app('Bare') return item:localized_name()"), "Bare");
  EXPECT_EQ(znt::app::registeredItemCount(), before + 2);
  // Each registered serial is distinct: both entries are there.
  auto serialOf = [](lua_State* state) {
    lua_getglobal(state, "item");
    const auto serial = static_cast<znt::app::AppItem*>(lua_touserdata(state, -1))->serial;
    lua_pop(state, 1);
    return serial;
  };
  const auto first = serialOf(other), second = serialOf(L);
  EXPECT_GT(second, first);
  EXPECT_TRUE(znt::app::isItemRegistered(first));
  lua_close(other);
  EXPECT_FALSE(znt::app::isItemRegistered(first));
  EXPECT_TRUE(znt::app::isItemRegistered(second));
}

TEST_F(AppItemTest, LongIdentifiersAreCutInTheTextFormOnly) {
  // 154 bytes, then a two-byte character across the 155-byte limit.
  const std::string identifier = "com.example." + std::string(142, 'x') + "\xC3\xA9" + "tail";
  ASSERT_EQ(identifier.size(), 160u);
  addApp("--id '" + identifier + "' --name Long");
  setGlobal("ID", identifier);
  expect({
      {"return app(ID):bundle_path():match('/Long%.app$') ~= nil", "true"},
      {"return app('Long'):bundle_info().identifier == ID", "true"},
      {"local text = tostring(app(ID)) return #text:match('%((.*)%)$')", "154"},
      {"return ID:sub(1, 154) == tostring(app(ID)):match('%((.*)%)$')", "true"},
  });
}

}  // namespace
