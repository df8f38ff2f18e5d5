// clear.keychain and clear.all_keychain: deleting keychain items.
//
//   clear.keychain("com.example.app")  --> restarted, rows deleted
//   clear.all_keychain()               --> restarted, nil
//
// An app's items are those of its access groups: its bundle identifier, its
// group containers, its application identifier and the groups its
// entitlements list. Apple's groups are left alone, except the ten that hold
// what Safari and WebKit keep for websites. The row count is SQLite's count of
// changed rows, which includes the resets of the tables' rowid sequences.

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "clear_functions.h"
#include "clear_support.h"
#include "database_run.h"
#include "system_commands.h"
#include "znt/appservice/container_manager.h"

namespace znt::clear {

namespace {

constexpr char kKeychainPath[] = "/var/Keychains/keychain-2.db";

// Apple's access groups that hold website data: cleared with any app.
constexpr std::array<std::string_view, 10> kExceptions = {
    "com.apple.cfnetwork",
    "com.apple.mobilesafari",
    "com.apple.SafariViewService",
    "com.apple.safari.credit-cards",
    "com.apple.safari.history",
    "com.apple.safari.WebCrypto.master",
    "group.com.apple.safari",
    "com.apple.WebKit.Networking",
    "com.apple.WebKit.WebContent",
    "com.apple.WebKit.Storage",
};

void addGroup(std::vector<std::string>& groups, const std::string& group) {
  if (std::find(groups.begin(), groups.end(), group) == groups.end()) groups.push_back(group);
}

void addStrings(std::vector<std::string>& groups, const Value* list) {
  if (!list || !list->asArray()) return;
  for (const Value& element : *list->asArray()) {
    if (element.asString()) addGroup(groups, *element.asString());
  }
}

std::vector<std::string> accessGroups(const std::string& identifier) {
  std::vector<std::string> groups{identifier};
  const auto proxy = TFAppProxyForIdentifier(identifier);
  if (!proxy) return groups;
  for (const auto& [group, url] : proxy->groupContainerURLs()) {
    if (group.asString()) addGroup(groups, *group.asString());
  }
  const Dictionary& entitlements = proxy->entitlements();
  const Value* applicationIdentifier = entitlements.find("application-identifier");
  if (!applicationIdentifier) applicationIdentifier = entitlements.find("com.apple.application-identifier");
  if (applicationIdentifier && applicationIdentifier->asString()) addGroup(groups, *applicationIdentifier->asString());
  addStrings(groups, entitlements.find("com.apple.security.application-groups"));
  addStrings(groups, entitlements.find("keychain-access-groups"));
  return groups;
}

bool clearable(std::string_view group) {
  if (group == "apple") return false;
  if (!group.starts_with("com.apple.") && !group.starts_with("group.com.apple.")) return true;
  return std::find(kExceptions.begin(), kExceptions.end(), group) != kExceptions.end();
}

}  // namespace

int keychain(lua_State* L) {
  std::size_t length = 0;
  const char* text = luaL_checklstring(L, 1, &length);
  const std::string identifier(text, length);
  std::vector<std::string> groups = accessGroups(identifier);
  std::erase_if(groups, [](const std::string& group) { return !clearable(group); });

  lua_Integer rows = 0;
  if (!groups.empty()) {
    DatabaseRun run(kKeychainPath);
    const std::int64_t before = run.totalChanges();
    run.begin();
    for (const std::string& group : groups) {
      // Each statement does nothing once one has failed.
      run.executeBound("DELETE FROM cert WHERE agrp = ?;", group);
      run.executeBound("DELETE FROM genp WHERE agrp = ?;", group);
      run.executeBound("DELETE FROM inet WHERE agrp = ?;", group);
      run.executeBound("DELETE FROM keys WHERE agrp = ?;", group);
    }
    run.execute("DELETE FROM sqlite_sequence;");
    const std::int64_t after = run.totalChanges();
    if (!run.finish()) return pushFailure(L, run.errorDescription());
    rows = after - before;
  }
  lua_pushboolean(L, runDeviceCommand(kRestartSecuritydCommand));
  lua_pushinteger(L, rows);
  return 2;
}

int allKeychain(lua_State* L) {
  DatabaseRun run(kKeychainPath);
  run.begin();
  run.execute("DELETE FROM genp WHERE agrp<>'apple' AND agrp<>'lockdown-identities' AND agrp<>'com.apple.apsd';");
  run.execute("DELETE FROM cert WHERE agrp<>'apple' AND agrp<>'lockdown-identities' AND agrp<>'com.apple.apsd';");
  run.execute("DELETE FROM keys WHERE agrp<>'apple' AND agrp<>'lockdown-identities' AND agrp<>'com.apple.apsd';");
  run.execute("DELETE FROM inet;");
  run.execute("DELETE FROM sqlite_sequence;");
  if (!run.finish()) return pushFailure(L, run.errorDescription());
  lua_pushboolean(L, runDeviceCommand(kRestartSecuritydCommand));
  lua_pushnil(L);
  return 2;
}

}  // namespace znt::clear
