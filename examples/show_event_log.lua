-- Prints a ZNT_SIMULATETOUCH_LOG file (one JSON object per line) as text a
-- person can read: one line per service call, one line per finger.
--
--   lua5.3 examples/show_event_log.lua LOGFILE

local cjson = require "cjson"

local function fingers(event, indent)
  for _, t in ipairs(event.touches) do
    print(("%sfinger %-2d %-5s x %.4f  y %.4f  pressure %g  twist %g  mask 0x%X"):format(
      indent, t.finger, t.phase, t.x, t.y, t.pressure, t.twist, t.mask))
  end
  if #event.touches == 0 then print(indent .. "(no finger)") end
end

local function show(event)
  if event.interpolate then
    print(("  %s move over %.3f s in steps of %.4f s"):format(
      event.interpolate, event.endEvent.timeOffset, event.timestep))
    fingers(event.startEvent, "    from ")
    fingers(event.endEvent, "    to   ")
  else
    print(("  at +%.3f s"):format(event.timeOffset))
    fingers(event, "    ")
  end
end

local path = assert(arg[1], "usage: show_event_log.lua LOGFILE")
for line in assert(io.open(path)):lines() do
  local call = cjson.decode(line)
  if call.op == "sendEventStream:" then
    print("sendEventStream:")
    for _, event in ipairs(call.args[1].events) do show(event) end
  else
    local args = {}
    for i, a in ipairs(call.args) do
      if type(a) == "string" then
        args[i] = ("%q"):format(a)
      elseif type(a) == "number" then
        args[i] = tostring(math.tointeger(a) or a)
      else
        args[i] = tostring(a)
      end
    end
    print(call.op .. " " .. table.concat(args, ", "))
  end
end
