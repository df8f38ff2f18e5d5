#include "process_control.h"

#include <signal.h>

#include <climits>
#include <string>

#include "app_item.h"
#include "process_table.h"
#include "znt/foundation/user_database.h"
#include "znt/shared/lua_value.h"
#include "znt/shared/process_queries.h"

namespace znt::app {

namespace {

TFContainerManager& service() { return TFContainerManager::sharedClient(); }

Dictionary describe(const ProcessEntry& entry, const UserDatabase& users) {
  Dictionary description{{"pid", static_cast<std::int64_t>(entry.pid)},
                         {"ppid", static_cast<std::int64_t>(entry.parent)},
                         {"pgid", static_cast<std::int64_t>(entry.group)},
                         {"name", entry.name}};
  if (const std::string* user = users.userName(entry.effectiveUser)) {
    description.set("uid", static_cast<std::int64_t>(entry.effectiveUser));
    description.set("user", *user);
  }
  return description;
}

Array runningApps(const UserDatabase& users) {
  Array described;
  pid_t* processes = nullptr;
  const std::vector<std::string> identifiers = TFCopyRunningUIKitApplications(true, &processes);
  for (std::size_t i = 0; processes && processes[i] != 0 && i < identifiers.size(); ++i) {
    const auto entry = readProcess(processes[i]);
    if (!entry) continue;  // ended meanwhile
    Dictionary description = describe(*entry, users);
    description.set("bid", identifiers[i]);
    described.emplace_back(std::move(description));
  }
  std::free(processes);
  return described;
}

Array allProcesses(const UserDatabase& users) {
  Array described;
  if (const auto table = readProcessTable()) {
    described.reserve(table->size());
    for (const auto& entry : *table) described.emplace_back(describe(entry, users));
  }
  return described;
}

}  // namespace

int run(lua_State* L) {
  const std::string identifier = checkAppIdentifier(L, 1);
  const bool background = lua_type(L, 2) == LUA_TBOOLEAN && lua_toboolean(L, 2);
  lua_pushinteger(L, service().launchAppWithIdentifier(identifier, background) ? 0 : 1);
  return 1;
}

int quit(lua_State* L) {
  bool done = false;
  if (testAppItem(L, 1) || lua_type(L, 1) == LUA_TSTRING) {
    const std::string identifier = checkAppIdentifier(L, 1);
    done = identifier == "*" && !testAppItem(L, 1) ? service().terminateAllApp()
                                                    : service().terminateAppWithIdentifier(identifier);
  } else {
    const lua_Integer process = luaL_checkinteger(L, 1);
    // Only ids that name one process: 0 and -1 would reach a group or all.
    done = process > 0 && process <= INT_MAX && ::kill(static_cast<pid_t>(process), SIGKILL) == 0;
  }
  lua_pushinteger(L, done ? 0 : 1);
  return 1;
}

int isRunning(lua_State* L) {
  const std::string identifier = checkAppIdentifier(L, 1);
  lua_pushboolean(L, service().processIdentifierForAppIdentifier(identifier) > 0);
  return 1;
}

int pid(lua_State* L) {
  const std::string identifier = checkAppIdentifier(L, 1);
  lua_pushinteger(L, service().processIdentifierForAppIdentifier(identifier));
  return 1;
}

int usedMemory(lua_State* L) {
  lua_Integer process = 0;
  if (AppItem* item = testAppItem(L, 1)) {
    luaL_argcheck(L, !item->record.expired(), 1, "app_item destroyed");
    process = item->record.lock()->getProcessIdentifier();
  } else if (lua_type(L, 1) == LUA_TSTRING) {
    std::size_t length = 0;
    const char* identifier = lua_tolstring(L, 1, &length);
    process = service().processIdentifierForAppIdentifier(std::string_view(identifier, length));
  } else {
    process = luaL_checkinteger(L, 1);
  }
  const auto bytes = process > 0 && process <= INT_MAX ? residentMemory(static_cast<pid_t>(process)) : std::nullopt;
  if (bytes) {
    lua_pushnumber(L, static_cast<lua_Number>(*bytes) / 1024.0 / 1024.0);
  } else {
    lua_pushnil(L);
  }
  return 1;
}

int frontPid(lua_State* L) {
  const auto identifier = service().frontmostAppIdentifierWithError();
  if (!identifier || identifier->empty()) {
    lua_pushnil(L);
    lua_pushnil(L);
    return 2;
  }
  lua_pushinteger(L, service().processIdentifierForAppIdentifier(*identifier));
  lua_pushlstring(L, identifier->data(), identifier->size());
  return 2;
}

int frontBid(lua_State* L) {
  const auto identifier = service().frontmostAppIdentifierWithError();
  if (!identifier || identifier->empty()) {
    lua_pushnil(L);
  } else {
    lua_pushlstring(L, identifier->data(), identifier->size());
  }
  return 1;
}

int allProcs(lua_State* L) {
  const bool appsOnly = lua_type(L, 1) == LUA_TBOOLEAN && lua_toboolean(L, 1);
  const UserDatabase users = UserDatabase::load();
  const Value described(appsOnly ? runningApps(users) : allProcesses(users));
  PushObjectToLua(L, described, 0);
  return 1;
}

}  // namespace znt::app
