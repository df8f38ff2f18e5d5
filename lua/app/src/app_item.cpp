#include "app_item.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string_view>
#include <unordered_map>

namespace znt::app {

namespace {

struct ItemRegistry {
  std::mutex lock;
  std::int32_t lastSerial = 0;
  std::unordered_map<std::int32_t, std::shared_ptr<TFAppItem>> records;
};

// Lives as long as the module is loaded: for the process, unless every Lua
// state that loaded the module has closed and unloaded it, which collected
// every item first.
ItemRegistry& registry() {
  static ItemRegistry instance;
  return instance;
}

// Copies an identifier into an item's text, cut to 155 bytes without
// splitting a UTF-8 character.
void setIdentifierText(AppItem& item, std::string_view identifier) {
  std::size_t n = identifier.size();
  if (n > kIdentifierTextSize - 1) {
    n = kIdentifierTextSize - 1;
    while (n > 0 && (static_cast<unsigned char>(identifier[n]) & 0xC0) == 0x80) --n;
  }
  std::memcpy(item.identifier, identifier.data(), n);
  std::memset(item.identifier + n, 0, kIdentifierTextSize - n);
}

// The serial for a new item, or 0 when every serial has been used.
std::int32_t registerRecord(std::shared_ptr<TFAppItem> record) {
  ItemRegistry& r = registry();
  std::lock_guard guard(r.lock);
  if (r.lastSerial == INT32_MAX) return 0;
  const std::int32_t serial = ++r.lastSerial;
  r.records[serial] = std::move(record);
  return serial;
}

AppItem* checkAppItem(lua_State* L, int arg) {
  AppItem* item = testAppItem(L, arg);
  if (!item) luaL_argerror(L, arg, "app_item expected");
  return item;
}

// The live record of an item, or the argument error.
std::shared_ptr<TFAppItem> checkLiveRecord(lua_State* L, int arg, AppItem& item) {
  // Only this item's __gc removes its record, and it runs on this thread.
  luaL_argcheck(L, !item.record.expired(), arg, "app_item destroyed");
  return item.record.lock();
}

void replaceRecord(AppItem& item, const std::shared_ptr<TFAppItem>& fresh) {
  std::shared_ptr<TFAppItem> old;  // released after the lock
  {
    ItemRegistry& r = registry();
    std::lock_guard guard(r.lock);
    auto& entry = r.records[item.serial];
    old = std::exchange(entry, fresh);
    item.record = fresh;
  }
}

}  // namespace

void initializeItemRegistry() { (void)registry(); }

void createAppItemMetatable(lua_State* L, const luaL_Reg* methods) {
  luaL_newmetatable(L, kAppItemMetatable);
  lua_pushvalue(L, -1);
  lua_setfield(L, -2, "__index");
  luaL_setfuncs(L, methods, 0);
  lua_pop(L, 1);
}

int newAppItem(lua_State* L) {
  std::size_t length = 0;
  const char* text = luaL_checklstring(L, 2, &length);
  // The item exists, harmless, before anything is taken for it: a serial of
  // 0 tells its __gc that it owns no registry entry.
  auto* item = static_cast<AppItem*>(lua_newuserdata(L, sizeof(AppItem)));
  new (item) AppItem{0, {}, {}};
  luaL_setmetatable(L, kAppItemMetatable);

  bool exhausted = false;
  {
    auto& manager = TFContainerManager::sharedClient();
    const std::string_view query(text, length);
    std::shared_ptr<TFAppItem> record = manager.appItemForIdentifier(query);
    if (!record) {
      auto named = manager.filteredAppItemsByDisplayName(query, TFAppItemOptions::NameSearch);
      if (!named.empty()) record = std::move(named.front());
    }
    if (record) {
      setIdentifierText(*item, record->identifier());
      item->record = record;
      item->serial = registerRecord(std::move(record));
      exhausted = item->serial == 0;
      if (exhausted) item->record.reset();
    } else {
      lua_pushnil(L);
    }
  }
  if (exhausted) return luaL_error(L, "no app_item serial numbers left");
  return 1;
}

AppItem* testAppItem(lua_State* L, int arg) {
  return static_cast<AppItem*>(luaL_testudata(L, arg, kAppItemMetatable));
}

std::shared_ptr<TFAppItem> checkAppRecord(lua_State* L, int arg) {
  if (AppItem* item = testAppItem(L, arg)) return checkLiveRecord(L, arg, *item);
  std::size_t length = 0;
  const char* identifier = luaL_checklstring(L, arg, &length);
  return TFContainerManager::sharedClient().appItemForIdentifier(std::string_view(identifier, length));
}

std::shared_ptr<TFAppItem> checkAppRecordWithPart(lua_State* L, int arg, TFAppItemOptions options,
                                                  bool (*hasPart)(const TFAppItem&)) {
  auto& manager = TFContainerManager::sharedClient();
  if (AppItem* item = testAppItem(L, arg)) {
    std::shared_ptr<TFAppItem> record = checkLiveRecord(L, arg, *item);
    if (hasPart(*record)) return record;
    std::shared_ptr<TFAppItem> fresh = manager.appItemForIdentifier(record->identifier(), options);
    if (!fresh) return record;  // the item keeps what it had
    replaceRecord(*item, fresh);
    return fresh;
  }
  std::size_t length = 0;
  const char* identifier = luaL_checklstring(L, arg, &length);
  return manager.appItemForIdentifier(std::string_view(identifier, length), options);
}

std::string checkAppIdentifier(lua_State* L, int arg) {
  if (AppItem* item = testAppItem(L, arg)) return checkLiveRecord(L, arg, *item)->identifier();
  std::size_t length = 0;
  const char* identifier = luaL_checklstring(L, arg, &length);
  return std::string(identifier, length);
}

int appItemGc(lua_State* L) {
  AppItem* item = checkAppItem(L, 1);
  item->record.reset();
  if (item->serial >= 1) {
    std::shared_ptr<TFAppItem> released;  // the record goes after the lock
    {
      ItemRegistry& r = registry();
      std::lock_guard guard(r.lock);
      if (auto entry = r.records.find(item->serial); entry != r.records.end()) {
        released = std::move(entry->second);
        r.records.erase(entry);
      }
    }
    std::memset(item->identifier, 0, kIdentifierTextSize);
  }
  return 0;
}

int appItemToString(lua_State* L) {
  AppItem* item = checkAppItem(L, 1);
  char inner[188];
  if (!item->record.expired()) {
    std::snprintf(inner, sizeof inner, "%p (%s)", static_cast<void*>(item), item->identifier);
  } else {
    std::snprintf(inner, sizeof inner, "%p <deallocated>", static_cast<void*>(item));
  }
  lua_pushfstring(L, "app_item: %s", inner);
  return 1;
}

std::size_t registeredItemCount() {
  ItemRegistry& r = registry();
  std::lock_guard guard(r.lock);
  return r.records.size();
}

bool isItemRegistered(std::int32_t serial) {
  ItemRegistry& r = registry();
  std::lock_guard guard(r.lock);
  return r.records.contains(serial);
}

}  // namespace znt::app
