#include "bundle_queries.h"

#include <string>

#include "app_item.h"
#include "znt/shared/lua_value.h"

namespace znt::app {

namespace {

// A text member of the record of argument 1; nil when empty.
template <const std::string& (TFAppItem::*member)() const>
int textQuery(lua_State* L) {
  const auto record = checkAppRecord(L, 1);
  const std::string* text = record ? &((*record).*member)() : nullptr;
  if (!text || text->empty()) {
    lua_pushnil(L);
  } else {
    lua_pushlstring(L, text->data(), text->size());
  }
  return 1;
}

// A dictionary of the record of argument 1, as a table.
template <typename Read>
int dictionaryQuery(lua_State* L, Read read) {
  const auto record = checkAppRecord(L, 1);
  if (!record) {
    lua_pushnil(L);
  } else {
    PushObjectToLua(L, Value(read(*record)), 0);
  }
  return 1;
}

bool hasIconData(const TFAppItem& record) { return record.iconData() != nullptr; }
bool hasEntitlements(const TFAppItem& record) { return record.entitlements() != nullptr; }

}  // namespace

int bundlePath(lua_State* L) { return textQuery<&TFAppItem::bundlePath>(L); }
int bundleVersion(lua_State* L) { return textQuery<&TFAppItem::version>(L); }
int localizedName(lua_State* L) { return textQuery<&TFAppItem::name>(L); }
int dataPath(lua_State* L) { return textQuery<&TFAppItem::dataContainer>(L); }

int bundleInfo(lua_State* L) {
  return dictionaryQuery(L, [](const TFAppItem& r) { return r.toDictionaryWithIconData(false, false, false); });
}

int groupInfo(lua_State* L) {
  return dictionaryQuery(L, [](const TFAppItem& r) { return r.groupContainers(); });
}

int pluginInfo(lua_State* L) {
  return dictionaryQuery(L, [](const TFAppItem& r) { return r.pluginDataContainers(); });
}

int iconData(lua_State* L) {
  const auto record = checkAppRecordWithPart(L, 1, TFAppItemOptions::IconData, hasIconData);
  const Bytes* bytes = record ? record->iconData() : nullptr;
  if (!bytes) {
    lua_pushnil(L);
  } else {
    lua_pushlstring(L, reinterpret_cast<const char*>(bytes->data()), bytes->size());
  }
  return 1;
}

int entitlements(lua_State* L) {
  const auto record = checkAppRecordWithPart(L, 1, TFAppItemOptions::Entitlements, hasEntitlements);
  const Dictionary* granted = record ? record->entitlements() : nullptr;
  if (!granted) {
    lua_pushnil(L);
  } else {
    PushObjectToLua(L, Value(*granted), 0);
  }
  return 1;
}

}  // namespace znt::app
