-- The product on the simulated device, in one script: run by the device's own
-- `lua` (zntsim lua examples/demo.lua) while SpringBoard runs with the overlay
-- and the controller injected. Watch it in `zntsim view`, or read
-- `zntsim screen` after each step.
--
--   1. coloured text on the logging bar (sys.log writes the overlay's FIFO)
--   2. a toast in the middle of the screen
--   3. a web panel whose page answers JavaScript
--   4. a two-finger pinch, drawn as touch dots while the fingers are down
--
-- Set ZNT_DEMO_PAUSE to the seconds each step stays on screen (default 1).

local pause = tonumber(os.getenv("ZNT_DEMO_PAUSE") or "") or 1

local function step(text)
  print("== " .. text)
  sys.msleep(math.floor(pause * 1000))
end

sys.log("\27[1;32mZentara\27[0m demo: \27[33myellow\27[0m, \27[36mcyan\27[0m and \27[31mred\27[0m on the bar")
step("the logging bar shows coloured text")

sys.toast("Hello from a Zentara script", math.max(pause * 2, 2), "center")
step("a toast in the middle of the screen")

local width, height = touch.size()
local points = 2  -- pixels per point on the simulated screens
webview.show({
  id = 1,
  x = 20, y = 120, width = width / points - 40, height = 160,
  corner_radius = 12, alpha = 0.95,
  html = [[<body style="font: 16px sans-serif; background: #1e272e; color: #d2dae2; padding: 12px">
<h3 style="margin: 0 0 8px">A web panel</h3>
<p id="sum">It adds up: <b>?</b></p>
</body>]],
})
local reply = webview.eval(1, "6 * 7")
print(("the panel's JavaScript says 6 * 7 = %s"):format(tostring(reply and reply.result)))
step("a web panel on top of the screen")

-- Two fingers close in on the middle of the screen, one move at a time.
local cx, cy = width // 2, height // 2
touch.hand_begin()
touch.on(1, cx - 240, cy - 240)
touch.on(2, cx + 240, cy + 240)
touch.hand_end()
for travel = 1, 20 do
  sys.msleep(30)
  touch.hand_begin()
  touch.move(1, cx - 240 + 10 * travel, cy - 240 + 10 * travel)
  touch.move(2, cx + 240 - 10 * travel, cy + 240 - 10 * travel)
  touch.hand_end()
end
step("two fingers pinching, shown as dots")
touch.hand_begin()
touch.off(1)
touch.off(2)
touch.hand_end()

-- The coloured bar and the panel stay for whoever watches.
print("== done: the web panel stays; webview.destroy(1) takes it away")
