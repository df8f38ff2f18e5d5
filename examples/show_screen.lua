-- Prints a screen snapshot (zntsim screen, read on standard input) as a few
-- lines a person reads: the logging bar with its coloured runs, the touch dots
-- that show, toasts, web views, the alert, and the windows by level.
--
--   zntsim screen | lua5.3 examples/show_screen.lua

local cjson = require "cjson"
local screen = cjson.decode(io.read("a"))

local function list(t) return t ~= cjson.null and t or {} end

local bar = screen.bar
local runs = {}
for _, run in ipairs(list(bar.runs)) do runs[#runs + 1] = ("%q in %s"):format(run.text, run.color) end
print(("bar      %s: %q%s"):format(bar.visible and "shown" or "hidden", bar.text,
  #runs > 0 and ("  (" .. table.concat(runs, ", ") .. ")") or ""))

local dots = {}
for _, dot in ipairs(list(screen.touches)) do
  if dot.visible then dots[#dots + 1] = ("%d at (%.1f, %.1f)"):format(dot.index, dot.center[1], dot.center[2]) end
end
print(("touches  %d dots made, %s"):format(#list(screen.touches), #dots > 0 and table.concat(dots, "; ") .. " showing" or "none showing"))

for _, toast in ipairs(list(screen.toasts)) do
  print(("toast    %q, %s, at (%.1f, %.1f)"):format(toast.text, toast.position, toast.center[1], toast.center[2]))
end
for _, web in ipairs(list(screen.webViews)) do
  local f = web.frame
  print(("web view %d %s, frame (%g, %g, %g x %g), level %g"):format(web.id, web.visible and "shown" or "hidden",
    f[1], f[2], f[3], f[4], web.level))
end
if screen.alert ~= cjson.null and screen.alert then
  print(("alert    %q: %q"):format(screen.alert.title, screen.alert.message))
end

local windows = {}
for _, window in ipairs(list(screen.windows)) do
  windows[#windows + 1] = ("%s (%g)"):format(window.class or "?", window.level or 0)
end
print("windows  " .. table.concat(windows, ", "))
