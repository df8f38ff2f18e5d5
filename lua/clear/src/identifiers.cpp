// clear.idfav: the advertising and vendor identifiers that the launch
// services daemon hands to apps.
//
//   clear.idfav("read")                  --> true, current identifiers
//   clear.idfav()                        --> true, previous identifiers (new random advertising identifier)
//   clear.idfav("6f9619ff-8b86-...")     --> true, previous (that identifier, upper case)
//   clear.idfav(nil, {LSVendors = {}})   --> true, previous (entries merged in)
//   any failure                          --> false, message
//
// The identifiers live in a binary property list in the daemon's system
// group container. A write keeps what the daemon expects: the file mode 0644,
// owner mobile, group nobody, and the extended access list it had; a
// "Library/Caches" folder made here is nobody's, mode 0, with the container's
// extended access list. The daemon is restarted afterwards whatever that
// restart gives. Access lists that cannot be read or set (a file system
// without them) are gone without: the identifiers matter more.
//
// Merging an empty table writes the file back as it was (owner, mode and
// access list reapplied) and restarts the daemon.

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "access_lists.h"
#include "clear_functions.h"
#include "clear_support.h"
#include "system_commands.h"
#include "znt/appservice/container_manager.h"
#include "znt/foundation/device_root.h"
#include "znt/foundation/files.h"
#include "znt/foundation/property_list.h"
#include "znt/shared/lua_value.h"
#include "znt/shared/shell_runner.h"

namespace znt::clear {

namespace {

constexpr char kLsdGroupIdentifier[] = "systemgroup.com.apple.lsd";
constexpr char kIdentifiersFile[] = "/Library/Caches/com.apple.lsdidentifiers.plist";

enum class Mode { Read, Reset, Merge };

// The file's dictionary; empty when the file is missing or not a dictionary.
Dictionary loadIdentifiers(const std::string& path) {
  if (auto value = readDevicePropertyList(path); value && value->asDictionary()) return *value->asDictionary();
  return {};
}

std::string systemMessage(const char* what, const std::string& devicePath) {
  return std::string(what) + " " + devicePath + ": " + std::strerror(errno);
}

}  // namespace

int idfav(lua_State* L) {
  Mode mode = Mode::Reset;
  std::string requested;
  // The table is converted first: a conversion that raises a Lua error
  // (one of its metamethods fails) must find no C++ object of this call to
  // skip over.
  Value merged;
  if (lua_gettop(L) >= 2 && lua_type(L, 2) == LUA_TTABLE) {
    CheckLuaDictionary(L, 2);
    mode = Mode::Merge;
    merged = ObjectFromLua(L, 2, 0);
  } else {
    requested = luaL_optstring(L, 1, "");
    if (::strcasecmp(requested.c_str(), "READ") == 0) mode = Mode::Read;
  }

  TFContainerError error;
  const auto container =
      TFContainerManager::sharedClient().systemGroupDataContainerPathWithIdentifier(kLsdGroupIdentifier, &error);
  if (!container) return pushFailure(L, error.localizedDescription);
  const std::string file = *container + kIdentifiersFile;

  if (mode == Mode::Read) {
    lua_pushboolean(L, 1);
    PushObjectToLua(L, Value(loadIdentifiers(file)));
    return 2;
  }

  const auto containerList = readExtendedAccessList(*container);
  const std::string caches = *container + "/Library/Caches";
  if (!TFPathExists(caches.c_str())) {
    const auto nobody = deviceOwner("nobody", "nobody");
    if (!nobody) return pushFailure(L, "The device has no user and group \"nobody\"");
    std::string message;
    if (!createOwnedFolder(caches, 0, *nobody, &message)) return pushFailure(L, message);
    if (containerList) applyExtendedAccessList(caches, *containerList);
  }
  const auto fileList = readExtendedAccessList(file);

  Dictionary identifiers = loadIdentifiers(file);
  const Dictionary previous = identifiers;
  if (mode == Mode::Merge) {
    if (const Dictionary* entries = merged.asDictionary()) {
      for (const auto& [key, value] : *entries) identifiers.set(key, value);
    }
  } else {
    const auto uuid = Uuid::parse(requested);
    identifiers.set("LSAdvertiserIdentifier", (uuid ? *uuid : Uuid::random()).text());
    identifiers.set("LSVendors", Dictionary{});
  }

  std::string why;
  const auto data = propertyListFromValue(Value(std::move(identifiers)), PropertyListFormat::Binary, &why);
  if (!data) return pushFailure(L, "The identifiers cannot be written as a property list: " + why);
  if (!writeDeviceFile(file, *data)) return pushFailure(L, systemMessage("Cannot write", file));
  const auto owner = deviceOwner("mobile", "nobody");
  if (!owner) return pushFailure(L, "The device has no user \"mobile\" and group \"nobody\"");
  if (!TFSetOwnerAndMode(file.c_str(), owner->user, owner->group, 0644)) {
    return pushFailure(L, systemMessage("Cannot set the owner and mode of", file));
  }
  if (fileList) applyExtendedAccessList(file, *fileList);
  (void)runDeviceCommand(kRestartLsdCommand);

  lua_pushboolean(L, 1);
  PushObjectToLua(L, Value(previous));
  return 2;
}

}  // namespace znt::clear
