-- Run by the stock lua5.3 against a device with three apps (see
-- e2e_test.cpp): arg[1] is the Notes bundle path, arg[2] the host path of its
-- icon. Prints one line per check; assert stops at the first wrong answer.
local app = require "app"

local function say(...) print(table.concat({...}, " ")) end

assert(app._VERSION == "5.2.2", app._VERSION)

local notes = assert(app("com.example.notes"), "no item for com.example.notes")
local byName = assert(app("Notes"), "no item for the name Notes")
assert(app.is(notes) and app.is(byName) and not app.is("com.example.notes"))
assert(tostring(notes):match("^app_item: 0x%x+ %(com%.example%.notes%)$"), tostring(notes))
assert(tostring(notes) ~= tostring(byName))
say("items", tostring(app("com.example.none")))

assert(notes:bundle_path() == arg[1], notes:bundle_path())
say("version", notes:bundle_version(), app.bundle_version("com.apple.calc"))
say("names", notes:localized_name(), app.localized_name("com.apple.calc"))
assert(notes:data_path():match("^/var/mobile/Containers/Data/Application/[%x-]+$"), notes:data_path())

local icon = io.open(arg[2], "rb"):read("a")
assert(notes:icon_data() == icon and app.png_data_for_bid("com.example.notes") == icon)
say("icon bytes", #notes:icon_data(), tostring(app.icon_data("com.example.bare")))

local entitlements = notes:entitlements()
say("entitlements", tostring(entitlements["get-task-allow"]),
    entitlements["com.apple.security.application-groups"][1], tostring(app.entitlements("com.example.bare")))

local groups = app.group_info(notes)
assert(groups["group.example.shared"]:match("^/var/mobile/Containers/Shared/AppGroup/"))
assert(next(app.group_info("com.example.bare")) == nil)
local plugins = notes:plugin_info()
assert(plugins["com.example.notes.widget"]:match("^/var/mobile/Containers/Data/PluginKitPlugin/"))

local info = app.bundle_info("com.example.notes")
say("info", info.identifier, info.infoDictionary.CFBundleExecutable, tostring(info.bundlePath == arg[1]))

-- A destroyed item, and arguments that are not apps.
byName:__gc()
local ok, message = pcall(byName.bundle_path, byName)
say("destroyed", message, tostring(byName):match("<deallocated>$"))
ok, message = pcall(app.bundle_path, {})
say("argument", message)
say("missing", tostring(app.bundle_path("com.example.none")), tostring(app.bundle_path(123)))
