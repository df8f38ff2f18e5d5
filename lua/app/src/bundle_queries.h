// What the app service knows about one installed app, for scripts.
//
// Each function takes an app (an app_item, or an identifier string; a number
// counts as its text) and returns one value: a string, a byte string, a table
// (made with PushObjectToLua), or nil when the app or the part asked for is
// not there. Service errors are never shown.
//
//   bundle_path      record's bundlePath               nil when empty
//   bundle_version   record's version                  nil when empty
//   localized_name   record's name                     nil when empty
//   data_path        record's dataContainer            nil when empty
//   bundle_info      bundle information dictionary     table
//   group_info       group identifier -> path          table, empty when none
//   plugin_info      plug-in identifier -> path        table, empty when none
//   icon_data        icon image bytes                  nil when none
//   entitlements     entitlements dictionary           nil when none
//
// Plain records carry neither icon bytes nor entitlements. icon_data and
// entitlements ask for a record with the part; an item keeps that record, so
// that the next call on it finds the part at once.

#pragma once

#include <lua.hpp>

namespace znt::app {

int bundlePath(lua_State* L);
int bundleVersion(lua_State* L);
int bundleInfo(lua_State* L);
int localizedName(lua_State* L);
int iconData(lua_State* L);
int entitlements(lua_State* L);
int dataPath(lua_State* L);
int groupInfo(lua_State* L);
int pluginInfo(lua_State* L);

}  // namespace znt::app
