-- Calls every function and method of the toolkit's Lua modules with random
-- argument lists, in the stock lua5.3, on a simulated device.
--
--   lua5.3 lua_arguments.lua SEED CALLS CANARY [trace]
--
-- SEED makes the run reproducible: the same seed makes the same calls in the
-- same order. CANARY is a host path outside the device root that no call may
-- create: the hostile strings ask shells to create it. With "trace" every call
-- is printed to standard error before it is made, so that a run that crashes
-- or hangs names its last call.
--
-- A call may fail with a Lua error (that is the module refusing bad input);
-- what may not happen is a crash, a sanitizer report, a hang, a leak or a file
-- outside the device. The run ends with one line of counts on standard output:
--   calls N errors N coroutine-calls N collections N
--
-- Waits are real: a function that waits for a time it is given (sleeps,
-- presses, taps, stream delays, typed text) gets its time and length
-- arguments from a bounded pool, and functions that always wait long are
-- picked rarely, so that a run's length is set by CALLS alone.

local seed, calls, canary, trace = tonumber(arg[1]), tonumber(arg[2]), arg[3], arg[4] == "trace"
assert(seed and calls and canary, "usage: lua_arguments.lua SEED CALLS CANARY [trace]")
math.randomseed(seed)
local random = math.random

local modules = {
  touch = require "touch",
  key = require "key",
  app = require "app",
  pasteboard = require "pasteboard",
  clear = require "clear",
}

---------------------------------------------------------------------------
-- Values

local megabyte = string.rep("x", 1 << 20)

local function nested(depth)
  local t = {}
  local inner = t
  for _ = 1, depth do
    inner.next = {}
    inner[1] = inner.next
    inner = inner.next
  end
  return t
end

local function cyclic()
  local t = {1, 2, name = "cycle"}
  t.self = t
  t[3] = t
  return t
end

local function withMetatable()
  return setmetatable({}, {
    __index = function(_, k) error("index " .. tostring(k)) end,
    __len = function() return -1 end,
    __tostring = function() return nil end,
    __eq = function() error("eq") end,
  })
end

local integers = {
  0, 1, -1, 2, 10, 29, 30, 31, 255, 256, 65535, 65536,
  math.maxinteger, math.mininteger, math.maxinteger - 1, math.mininteger + 1,
  2147483647, 2147483648, -2147483648, -2147483649, 4294967295, 4294967296, 1 << 53, (1 << 53) + 1,
}
local floats = {0.5, -0.5, 0 / 0, math.huge, -math.huge, -0.0, 1e308, -1e308, 5e-324, 1e-9, 0.1, 2147.483647, 1e19}

-- Strings that ask a shell, an SQL statement, a format or a path for more
-- than their text, and strings the modules may not expect.
local hostile = {
  "", " ", "a", "\0", "a\0b", "\0\0\0\0", "\n", "\r\n", "\t",
  "\xff\xfe\xfd", "\xc0\xaf", "\xe0\x80\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xf8\x88\x80\x80\x80",
  "%s%s%s%n%n", "%d%x%p", "%@%@", "{}", "%%", "\\", "\\0", "\\x41",
  "'", "\"", "`", "''", "'; '", "\"; \"",
  "$(touch " .. canary .. ")", "`touch " .. canary .. "`", "; touch " .. canary .. ";", "| touch " .. canary,
  "&& touch " .. canary, "\ntouch " .. canary .. "\n", "'$(touch " .. canary .. ")'", "\"`touch " .. canary .. "`\"",
  "x' OR '1'='1", "a'; DROP TABLE genp; --", "'); DELETE FROM access; --", "\" OR 1=1 --", "%' --",
  "../", "../../../../../../etc/passwd", "/..", "/../../..", "./././", "//", "/",
  "/var/../../..", "~", "~root", "*", "?", "[a-z]*", "{a,b}",
  "\u{202e}gnp.exe", "\u{200f}\u{200e}", "\u{feff}", "\u{1f600}\u{1f469}\u{200d}\u{1f4bb}", "\u{fffd}",
  string.rep("a", 255), string.rep("a", 256), string.rep("/a", 2000), string.rep("\u{1f600}", 1000),
  "1", "-1", "0x10", "1e9", "nan", "inf", "true",
  "com.apple.mobilesafari", "com.example.fuzz", "com.example.fuzz.widget", "group.com.example.fuzz",
  "com.apple.springboard", "systemgroup.com.apple.lsd", "public.utf8-plain-text", "public.png",
  "linear", "curve", "HOME", "VOLUMEUP", "fuzz://page", "http://example.com/", "file:///etc/passwd",
  "/var/mobile/fuzz.ipa", "read", "reset", "merge", "uicache",
}

local function randomString()
  local r = random(100)
  if r <= 75 then return hostile[random(#hostile)] end
  if r <= 77 then return megabyte end
  local bytes = {}
  for i = 1, random(0, 40) do bytes[i] = string.char(random(0, 255)) end
  return table.concat(bytes)
end

-- Userdata and items: made by the modules themselves, live or used up.
local pool = {streams = {}, items = {}}

local function remember(list, value)
  if #list < 16 then list[#list + 1] = value else list[random(#list)] = value end
end

local function randomUserdata()
  local r = random(6)
  if r == 1 then return io.stdout end
  if r == 2 then return io.tmpfile() end
  if (r == 3 or r == 4) and #pool.streams > 0 then return pool.streams[random(#pool.streams)] end
  if #pool.items > 0 then return pool.items[random(#pool.items)] end
  return modules.app("com.example.fuzz")
end

local function randomValue(bounded, depth)
  depth = depth or 0
  local r = random(100)
  if r <= 6 then return nil end
  if r <= 10 then return random(2) == 1 end
  if r <= 30 then
    if bounded then return ({0, -1, math.mininteger})[random(3)] end
    return random(3) == 1 and random(-1000, 1000) or integers[random(#integers)]
  end
  if r <= 45 then
    if bounded then return ({0.0005, -0.0, 0 / 0, -math.huge, -1e308, 1e-9})[random(6)] end
    return random(3) == 1 and (random() - 0.5) * 4000 or floats[random(#floats)]
  end
  if r <= 72 then
    local s = randomString()
    -- A bounded argument is never a long text or a number a long wait.
    if bounded and (#s > 64 or (tonumber(s) and tonumber(s) > 0.0005)) then return "" end
    return s
  end
  if r <= 88 then
    local t = random(9)
    if t == 1 then return {} end
    if t == 2 then return {1, 2, 3} end
    if t == 3 then return nested(60) end
    if t == 4 then return cyclic() end
    if t == 5 then return withMetatable() end
    if t == 6 then return {x = 10, y = 20, uicache = random(2) == 1} end
    if t == 7 and depth < 3 then
      local list = {}
      for i = 1, random(0, 5) do list[i] = randomValue(bounded, depth + 1) end
      return list
    end
    if t == 8 then return {["com.example.fuzz"] = true, [1] = "com.example.fuzz", [2] = 7} end
    return {html = "<b>x</b>", [math.huge] = 1}
  end
  if r <= 95 then return randomUserdata() end
  if r <= 97 then return random(2) == 1 and print or function() error("from a callback") end end
  return coroutine.create(function() end)
end

local function describe(value)
  local kind = type(value)
  if kind == "string" then
    if #value > 40 then return string.format("<string of %d bytes>", #value) end
    return string.format("%q", value)
  end
  if kind == "number" then
    if value ~= value then return "0/0" end
    if value == math.huge then return "math.huge" end
    if value == -math.huge then return "-math.huge" end
    return math.type(value) == "integer" and tostring(value) or string.format("%.17g", value)
  end
  if kind == "nil" or kind == "boolean" then return tostring(value) end
  return "<" .. kind .. ">"
end

---------------------------------------------------------------------------
-- What is called

-- Functions whose numbers and texts become waits: their arguments come from
-- the bounded pool.
local waits = {
  ["touch.sleep"] = true, ["touch.msleep"] = true, ["touch.tap"] = true,
  ["key.sleep"] = true, ["key.msleep"] = true, ["key.press"] = true, ["key.send_text"] = true,
  ["stream:sleep"] = true, ["stream:msleep"] = true, ["stream:delay"] = true, ["stream:step_delay"] = true,
  ["stream:press"] = true, ["stream:move"] = true, ["stream:step_len"] = true, ["stream:animation"] = true,
}
-- Functions that always take long (presses, which hold the key for their
-- time; app launches and quits; everything that restarts a daemon through
-- launchctl): one call in this many picks one of them.
local slowEvery = 50
local slowPatterns = {
  "^key%.press_", "^key%.long_", "^key%.double_", "^key%.triple_", "^key%.toggle_",
  "^app%.run$", "^app%.quit$", "^app%.close$", "^app%.open_url$", "^item:run$", "^item:quit$", "^item:close$",
  "^clear%.",
}
local function isSlow(name)
  for _, pattern in ipairs(slowPatterns) do
    if name:find(pattern) then return true end
  end
  return false
end

local targets, slowTargets = {}, {}
local function add(name, fn, selfKind)
  local target = {name = name, fn = fn, self = selfKind}
  if isSlow(name) then slowTargets[#slowTargets + 1] = target else targets[#targets + 1] = target end
end

local moduleNames = {"touch", "key", "app", "pasteboard", "clear"}
for _, moduleName in ipairs(moduleNames) do
  local names = {}
  for name, value in pairs(modules[moduleName]) do
    if type(value) == "function" then names[#names + 1] = name end
  end
  table.sort(names)
  for _, name in ipairs(names) do add(moduleName .. "." .. name, modules[moduleName][name]) end
end

-- Methods and metamethods, found on live objects.
local function methodsOf(object, prefix, selfKind)
  local meta = getmetatable(object)
  local index = type(meta) == "table" and (type(meta.__index) == "table" and meta.__index or meta) or {}
  local seen, names = {}, {}
  for _, source in ipairs({index, meta}) do
    for name, value in pairs(source) do
      if type(value) == "function" and not seen[name] then
        seen[name] = true
        names[#names + 1] = name
      end
    end
  end
  table.sort(names)
  for _, name in ipairs(names) do add(prefix .. name, (seen[name] and (index[name] or meta[name])), selfKind) end
end

methodsOf(modules.touch.on(10, 10):off(), "stream:", "stream")
methodsOf(modules.app("com.apple.mobilesafari"), "item:", "item")
add("app(...)", function(...) return modules.app(...) end)
for _, moduleName in ipairs(moduleNames) do
  local meta = getmetatable(modules[moduleName])
  if type(meta) == "table" then
    for name, value in pairs(meta) do
      if type(value) == "function" then add(moduleName .. " metatable " .. name, value) end
    end
  end
end
table.sort(targets, function(a, b) return a.name < b.name end)
table.sort(slowTargets, function(a, b) return a.name < b.name end)

local function selfFor(kind)
  if random(8) == 1 then return randomValue(false) end  -- a wrong self now and then
  if kind == "stream" then
    if #pool.streams == 0 or random(3) == 1 then
      local ok, stream = pcall(modules.touch.on, random(0, 750), random(0, 1334))
      if ok and stream then remember(pool.streams, stream) end
    end
    return pool.streams[random(math.max(#pool.streams, 1))]
  end
  if #pool.items == 0 or random(4) == 1 then
    local names = {"com.apple.mobilesafari", "com.example.fuzz", "com.example.none"}
    local ok, item = pcall(modules.app, names[random(#names)])
    if ok and item then remember(pool.items, item) end
  end
  return pool.items[random(math.max(#pool.items, 1))]
end

---------------------------------------------------------------------------
-- The run

local counts = {calls = 0, errors = 0, coroutine = 0, collections = 0}

local function oneCall(index)
  local target
  if #slowTargets > 0 and random(slowEvery) == 1 then
    target = slowTargets[random(#slowTargets)]
  else
    target = targets[random(#targets)]
  end
  local bounded = waits[target.name] or false
  local args, n = {}, random(0, 6)
  if target.self then
    args[1] = selfFor(target.self)
    for i = 2, n + 1 do args[i] = randomValue(bounded) end
    n = n + 1
  else
    for i = 1, n do args[i] = randomValue(bounded) end
  end
  local inCoroutine = random(10) == 1
  if trace then
    local shown = {}
    for i = 1, n do shown[i] = describe(args[i]) end
    io.stderr:write(string.format("call %d: %s(%s)%s\n", index, target.name, table.concat(shown, ", "),
                                  inCoroutine and " in a coroutine" or ""))
    io.stderr:flush()
  end

  local ok, result
  if inCoroutine then
    counts.coroutine = counts.coroutine + 1
    local co = coroutine.create(function() return target.fn(table.unpack(args, 1, n)) end)
    ok, result = coroutine.resume(co)
    -- A wait inside a coroutine yields: resume it until it ends.
    local resumes = 0
    while ok and coroutine.status(co) == "suspended" and resumes < 100000 do
      ok, result = coroutine.resume(co)
      resumes = resumes + 1
    end
  else
    ok, result = pcall(target.fn, table.unpack(args, 1, n))
  end
  counts.calls = counts.calls + 1
  if not ok then counts.errors = counts.errors + 1 end
  if ok and modules.touch.is and type(result) == "userdata" then
    if target.name:find("^touch%.") or target.name:find("^stream:") then remember(pool.streams, result) end
  end
  if ok and type(result) == "userdata" and modules.app.is(result) then remember(pool.items, result) end

  -- Collections at random points, so that __gc runs between and during uses.
  if random(50) == 1 then
    collectgarbage()
    counts.collections = counts.collections + 1
  end
  if random(200) == 1 then
    -- Use up an object: its __gc run by hand, the object kept in the pool.
    local list = random(2) == 1 and pool.streams or pool.items
    local object = list[random(math.max(#list, 1))]
    local meta = object and getmetatable(object)
    if type(meta) == "table" and meta.__gc then pcall(meta.__gc, object) end
  end
  if random(500) == 1 then pool.streams, pool.items = {}, {} end
end

for index = 1, calls do oneCall(index) end
pool = nil
collectgarbage()
print(string.format("calls %d errors %d coroutine-calls %d collections %d", counts.calls, counts.errors,
                    counts.coroutine, counts.collections))
