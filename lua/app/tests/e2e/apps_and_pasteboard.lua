-- Run by the stock lua5.3 on a device made by zntsim (see e2e_test.cpp):
-- Notes (URL scheme "notes") and Hang (ignores requests to quit) installed;
-- arg[1] a real app archive, arg[2] one whose entry leaves the app, arg[3] a
-- file that is no archive, arg[4] the process id of a live process of the
-- test, arg[5] a process id no process can have. Prints one line per check;
-- assert stops at the first wrong answer.
local app = require "app"
local pasteboard = require "pasteboard"

local function say(...)
  local parts = {}
  for i = 1, select("#", ...) do parts[i] = tostring((select(i, ...))) end
  print(table.concat(parts, " "))
end

-- run, is_running, pid, used_memory, front, quit
say("before", app.is_running("com.example.notes"), app.pid_for_bid("com.example.notes"), app.front_pid())
say("run", app.run("com.example.notes"), app.run("com.example.none"))
local notes = app("Notes")
local pid = notes:pid()
assert(math.type(pid) == "integer" and pid > 0, pid)
assert(app.pid_for_bid("com.example.notes") == pid)
local memory = notes:used_memory()
assert(math.type(memory) == "float" and memory > 0, memory)
assert(app.used_memory(pid) == app.used_memory("com.example.notes") or app.used_memory(pid) > 0)
local frontPid, frontBid = app.front_pid()
assert(frontPid == pid, frontPid)
say("running", notes:is_running(), frontBid, app.front_bid())
local listed = app.all_procs(true)
assert(#listed == 1 and listed[1].pid == pid and listed[1].name == "Notes", #listed)
say("listed", listed[1].bid, listed[1].uid, listed[1].user)
say("quit", notes:quit(), notes:is_running(), notes:pid(), app.front_pid())
say("memory of nothing", app.used_memory("com.example.notes"), app.used_memory(tonumber(arg[5])), app.used_memory(0))

-- in the background the front stays the home screen
say("background", app.run("com.example.notes", true), app.is_running("com.example.notes"), app.front_bid())
say("quit all", app.close("*"), app.is_running("com.example.notes"))

-- quit by number: a process id, not an identifier
say("kill", app.quit(tonumber(arg[4])), app.quit(tonumber(arg[5])), app.quit(0), app.quit(-1), app.quit(1 << 40))

-- an app that ignores requests to quit keeps running
say("stubborn", app.run("com.example.hang", true), app.quit("com.example.hang"), app.is_running("com.example.hang"))
local hang = app.pid_for_bid("com.example.hang")
say("killed", app.quit(hang))

-- install, uninstall
say("install", app.install(arg[1]))
say("installed", app.bundle_version("com.example.maps"), app.localized_name("com.example.maps"))
local ok, message = app.install(arg[2])
say("escaping", ok, message)
ok, message = app.install(arg[3])
say("not an archive", ok, message)
ok, message = app.install("/var/mobile/missing.ipa")
say("missing", ok, message)
say("uninstall", app.uninstall("com.example.maps"))
say("again", app.uninstall("com.example.maps"))
say("gone", app("com.example.maps"))

-- URLs
say("open", app.open_url("notes://page/1"), app.front_bid(), app.open_url("nobody://x"), app.open_url("no scheme"))
say("quit front", app.quit("com.example.notes"), app.front_bid())

-- identifiers, containers, network access
local bundles = app.bundles()
table.sort(bundles)
say("bundles", #bundles, table.concat(bundles, " "))
say("lsd", (app._group_container("systemgroup.com.apple.lsd"):match("^/var/containers/Shared/SystemGroup/")))
say("no container", app._container("com.example.none"))
say("grant", app.grant_network_access({"com.example.notes", 7, "com.example.hang", 8.5}))
say("grant item", notes:grant_network_access(), app.grant_network_access("com.example.none"))
say("grant errors", pcall(app.grant_network_access, {}))
say("grant number", pcall(app.grant_network_access, 5))

-- the pasteboard
say("pasteboard", pasteboard._VERSION, pasteboard.write("a\0b\0"), #pasteboard.read(), pasteboard.read() == "a\0b\0")
say("other type", pasteboard.write("<png>", "public.png"), pasteboard.read("public.png"), pasteboard.read())
