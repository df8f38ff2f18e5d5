// clear.push_notifications: removing apps' delivered notifications.
//
//   clear.push_notifications("*")                        --> ok (every app)
//   clear.push_notifications("com.example.app")          --> ok
//   clear.push_notifications({"com.a.x", "com.b.y"})     --> ok
//
// The notification server keeps a keyed archive that maps each app's bundle
// identifier to the name of its folder below
// "/var/mobile/Library/UserNotifications". Clearing an app removes its folder
// and its entry, writes the archive back and stops the push daemon. Apple's
// own apps are never cleared, "*" included.
//
// The folder names come from a file, not from this code: a name that is not
// one plain folder name (empty, ".", "..", or holding a "/") would reach
// outside the notification folder, so its entry is dropped but nothing is
// removed for it.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "clear_functions.h"
#include "clear_support.h"
#include "system_commands.h"
#include "znt/foundation/device_profile.h"
#include "znt/foundation/device_root.h"
#include "znt/foundation/files.h"
#include "znt/foundation/keyed_archive.h"

namespace znt::clear {

namespace {

constexpr char kNotificationsFolder[] = "/var/mobile/Library/UserNotifications";
constexpr char kServerFolder[] = "/var/mobile/Library/UserNotificationsServer";
constexpr Owner kMobileIDs{501, 501};

bool isPlainFolderName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

std::vector<std::string> targets(lua_State* L) {
  std::vector<std::string> list;
  if (lua_type(L, 1) == LUA_TTABLE) {
    lua_pushnil(L);
    while (lua_next(L, 1) != 0) {
      if (lua_type(L, -1) == LUA_TSTRING) {
        std::size_t length = 0;
        const char* text = lua_tolstring(L, -1, &length);
        list.emplace_back(text, length);
      }
      lua_pop(L, 1);
    }
  } else {
    std::size_t length = 0;
    const char* text = luaL_checklstring(L, 1, &length);
    list.emplace_back(text, length);
  }
  return list;
}

bool setOwnerAndMode(const std::string& devicePath, mode_t mode) {
  const std::string host = znt::devicePath(devicePath);
  return ::chown(host.c_str(), kMobileIDs.user, kMobileIDs.group) == 0 && ::chmod(host.c_str(), mode) == 0;
}

}  // namespace

int pushNotifications(lua_State* L) {
  const std::vector<std::string> wanted = targets(L);
  const bool everyApp = wanted.size() == 1 && wanted[0] == "*";

  // The server moved its records with system version 15.0.
  const bool since15 = DeviceProfile::load().systemVersionAtLeast(15);
  const std::string recordsPath =
      std::string(since15 ? kNotificationsFolder : kServerFolder) + "/Library.plist";
  std::vector<std::string> folders{kNotificationsFolder};
  if (!since15) folders.emplace_back(kServerFolder);

  Dictionary records;
  if (const auto data = readDeviceFile(recordsPath)) {
    if (auto decoded = NSKeyedUnarchiver::unarchivedDictionaryWithKeysOfClass("NSString", "NSString", *data)) {
      records = std::move(*decoded);
    }
  }

  std::vector<std::string> keys, removals;
  for (const auto& [key, value] : records) {
    const std::string& identifier = *key.asString();
    if (identifier.starts_with("com.apple.")) continue;
    if (!everyApp && std::find(wanted.begin(), wanted.end(), identifier) == wanted.end()) continue;
    keys.push_back(identifier);
    if (isPlainFolderName(*value.asString())) removals.push_back(std::string(kNotificationsFolder) + "/" + *value.asString());
  }
  if (keys.empty()) {
    lua_pushboolean(L, 1);
    return 1;
  }

  for (const std::string& key : keys) records.erase(key);
  for (const std::string& folder : removals) {
    std::string ignored;
    removeDeviceItem(folder, &ignored);
  }
  std::string message;
  for (const std::string& folder : folders) {
    if (!createOwnedFolder(folder, 0755, kMobileIDs, &message)) {
      lua_pushboolean(L, 0);
      return 1;
    }
  }
  const auto archive = NSKeyedArchiver::archivedDataWithRootObject(records, true);
  if (!archive || !writeDeviceFile(recordsPath, *archive)) {
    lua_pushboolean(L, 0);
    return 1;
  }
  for (const std::string& folder : folders) {
    if (!setOwnerAndMode(folder, 0755)) {
      lua_pushboolean(L, 0);
      return 1;
    }
  }
  if (!setOwnerAndMode(recordsPath, 0644)) {
    lua_pushboolean(L, 0);
    return 1;
  }
  lua_pushboolean(L, runDeviceCommand(kPushNotificationsCommand));
  return 1;
}

}  // namespace znt::clear
