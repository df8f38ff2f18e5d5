// The app_item userdata, the process-wide item registry, and the argument
// rules that the module's functions share.
//
// An app_item stands for one installed app. It points at its app record
// weakly; the registry, one map from serial number to record guarded by one
// mutex, owns the records. An item is live until its __gc removes its entry;
// from then on every operation on it raises "app_item destroyed". The registry
// is shared by every Lua state of the process; serial numbers count up from 1
// and are never reused.
//
// The identifier text of an item is only what __tostring shows. An identifier
// longer than 155 bytes is cut there to at most 155 bytes, at a character
// boundary; the item itself works with the record's whole identifier.
//
// Lua raises errors by longjmp, past C++ destructors. The functions here raise
// their argument errors before they hold anything that needs destroying; after
// that, only Lua's own out-of-memory error could skip one.

#pragma once

#include <lua.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "znt/appservice/container_manager.h"

namespace znt::app {

inline constexpr const char* kAppItemMetatable = "app_item";
inline constexpr std::size_t kIdentifierTextSize = 156;  // 155 bytes and the NUL

struct AppItem {
  std::int32_t serial;                      // 0 until registered
  char identifier[kIdentifierTextSize];     // NUL-terminated, for __tostring
  std::weak_ptr<TFAppItem> record;
};

// Creates the registry and its lock, once per process.
void initializeItemRegistry();

// Makes sure the state's registry holds the metatable "app_item" with
// __index set to itself and the given methods.
void createAppItemMetatable(lua_State* L, const luaL_Reg* methods);

// The constructor (the module table's __call): argument 2 is an identifier
// or a display name; returns a new item, or nil when no app has it.
int newAppItem(lua_State* L);

// The item at arg if it is an app_item, else nullptr. Never raises.
[[nodiscard]] AppItem* testAppItem(lua_State* L, int arg);

// Record rule: an item gives its live record ("app_item destroyed" when it
// is gone); anything else must be a string, looked up with the plain lookup.
// nullptr when no app has the identifier.
[[nodiscard]] std::shared_ptr<TFAppItem> checkAppRecord(lua_State* L, int arg);

// The record rule for a part that plain records may lack (icon bytes,
// entitlements): a string is looked up with options; an item whose record
// lacks the part gets a fresh record with it, which replaces its record.
[[nodiscard]] std::shared_ptr<TFAppItem> checkAppRecordWithPart(lua_State* L, int arg, TFAppItemOptions options,
                                                                bool (*hasPart)(const TFAppItem&));

// Identifier rule: an item gives its live record's identifier, a string is
// taken as it is.
[[nodiscard]] std::string checkAppIdentifier(lua_State* L, int arg);

// The metamethods.
int appItemGc(lua_State* L);
int appItemToString(lua_State* L);

// What the registry holds, for tests.
[[nodiscard]] std::size_t registeredItemCount();
[[nodiscard]] bool isItemRegistered(std::int32_t serial);

}  // namespace znt::app
