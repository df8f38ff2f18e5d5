#include "app_management.h"

#include <string>
#include <string_view>
#include <vector>

#include "app_item.h"
#include "znt/shared/lua_value.h"

namespace znt::app {

namespace {

TFContainerManager& service() { return TFContainerManager::sharedClient(); }

std::string_view checkText(lua_State* L, int arg) {
  std::size_t length = 0;
  const char* text = luaL_checklstring(L, arg, &length);
  return {text, length};
}

// What a failure shows: the error's description, or "(null)" without one.
void pushMessage(lua_State* L, const TFContainerError& error) {
  if (error.domain.empty()) {
    lua_pushliteral(L, "(null)");
  } else {
    lua_pushlstring(L, error.localizedDescription.data(), error.localizedDescription.size());
  }
}

// true and nil, or false and the failure's message.
int pushOutcome(lua_State* L, bool done, const TFContainerError& error) {
  lua_pushboolean(L, done);
  if (done) {
    lua_pushnil(L);
  } else {
    pushMessage(L, error);
  }
  return 2;
}

template <bool (TFContainerManager::*operation)(std::string_view, TFContainerError*)>
int changeApps(lua_State* L) {
  const std::string argument(checkText(L, 1));
  TFContainerError error;
  const bool done = (service().*operation)(argument, &error);
  return pushOutcome(L, done, error);
}

template <std::optional<std::string> (TFContainerManager::*lookUp)(std::string_view, TFContainerError*)>
int containerQuery(lua_State* L) {
  const std::string identifier(checkText(L, 1));
  TFContainerError error;
  const std::optional<std::string> path = (service().*lookUp)(identifier, &error);
  if (path) {
    lua_pushlstring(L, path->data(), path->size());
  } else {
    lua_pushnil(L);
  }
  if (error.domain.empty()) {
    lua_pushnil(L);
  } else {
    pushMessage(L, error);
  }
  return 2;
}

}  // namespace

int install(lua_State* L) {
  const std::string path(checkText(L, 1));
  TFContainerError error;
  const bool done = service().installIPAArchiveAtPath(path, false, &error);
  return pushOutcome(L, done, error);
}

int uninstall(lua_State* L) { return changeApps<&TFContainerManager::uninstallApplicationWithIdentifier>(L); }

int openUrl(lua_State* L) {
  const std::string url(checkText(L, 1));
  lua_pushboolean(L, service().openSensitiveURLWithString(url));
  return 1;
}

int bundles(lua_State* L) {
  Array identifiers;
  for (auto& identifier : service().appIdentifiersWithOptions(TFAppItemOptions::NameSearch)) {
    identifiers.emplace_back(std::move(identifier));
  }
  PushObjectToLua(L, Value(std::move(identifiers)), 0);
  return 1;
}

int systemContainer(lua_State* L) {
  return containerQuery<&TFContainerManager::systemDataContainerPathWithIdentifier>(L);
}

int systemGroupContainer(lua_State* L) {
  return containerQuery<&TFContainerManager::systemGroupDataContainerPathWithIdentifier>(L);
}

int grantNetworkAccess(lua_State* L) {
  std::vector<std::string> identifiers;
  if (testAppItem(L, 1)) {
    identifiers.push_back(checkAppIdentifier(L, 1));
  } else if (lua_type(L, 1) == LUA_TSTRING) {
    identifiers.emplace_back(checkText(L, 1));
  } else {
    CheckLuaArray(L, 1);
    const Value list = ObjectFromLua(L, 1, 0);
    if (const Array* elements = list.asArray()) {
      for (const Value& element : *elements) {
        if (const std::string* identifier = element.asString()) identifiers.push_back(*identifier);
      }
    }
  }
  lua_pushboolean(L, service().grantNetworkAccessToApplicationWithIdentifiers(identifiers));
  return 1;
}

}  // namespace znt::app
