// The app module: installed apps for Lua scripts.
//
//   local app = require "app"
//   local safari = app("com.apple.mobilesafari")   -- or app("Safari"); nil when not installed
//   print(safari:bundle_path(), app.bundle_version("com.apple.mobilesafari"))
//
// The module table is callable: called with a bundle identifier or a display
// name it returns an app_item (app_item.h). Every function that concerns one
// app takes an app_item or an identifier string first, and app_items carry the
// same functions as methods: bundle queries (bundle_queries.h), process
// control (process_control.h), and installing and reaching apps
// (app_management.h). The same file holds the pasteboard module
// (pasteboard_module.cpp).

#include "app_module.h"

#include "app_item.h"
#include "app_management.h"
#include "bundle_queries.h"
#include "process_control.h"

namespace {

using namespace znt::app;

int isAppItem(lua_State* L) {
  lua_pushboolean(L, testAppItem(L, 1) != nullptr);
  return 1;
}

const luaL_Reg kItemMethods[] = {
    {"__gc", appItemGc},
    {"__tostring", appItemToString},
    {"bundle_path", bundlePath},
    {"bundle_version", bundleVersion},
    {"bundle_info", bundleInfo},
    {"localized_name", localizedName},
    {"icon_data", iconData},
    {"entitlements", entitlements},
    {"data_path", dataPath},
    {"group_info", groupInfo},
    {"plugin_info", pluginInfo},
    {"run", run},
    {"quit", quit},
    {"close", quit},
    {"is_running", isRunning},
    {"pid", pid},
    {"used_memory", usedMemory},
    {"grant_network_access", grantNetworkAccess},
    {nullptr, nullptr},
};

const luaL_Reg kModuleFunctions[] = {
    {"is", isAppItem},
    {"bundle_path", bundlePath},
    {"bundle_version", bundleVersion},
    {"bundle_info", bundleInfo},
    {"localized_name", localizedName},
    {"icon_data", iconData},
    {"entitlements", entitlements},
    {"data_path", dataPath},
    {"group_info", groupInfo},
    {"plugin_info", pluginInfo},
    {"run", run},
    {"quit", quit},
    {"close", quit},
    {"is_running", isRunning},
    {"pid_for_bid", pid},
    {"png_data_for_bid", iconData},
    {"used_memory", usedMemory},
    {"front_pid", frontPid},
    {"front_bid", frontBid},
    {"all_procs", allProcs},
    {"bundles", bundles},
    {"open_url", openUrl},
    {"install", install},
    {"uninstall", uninstall},
    {"grant_network_access", grantNetworkAccess},
    {"_container", systemContainer},
    {"_group_container", systemGroupContainer},
    {nullptr, nullptr},
};

}  // namespace

extern "C" __attribute__((visibility("default"))) int luaopen_app(lua_State* L) {
  initializeItemRegistry();
  createAppItemMetatable(L, kItemMethods);

  luaL_newlib(L, kModuleFunctions);
  lua_pushliteral(L, "5.2.2");
  lua_setfield(L, -2, "_VERSION");
  lua_createtable(L, 0, 1);
  lua_pushcfunction(L, newAppItem);
  lua_setfield(L, -2, "__call");
  lua_setmetatable(L, -2);
  return 1;
}
