-- A swipe with a touch stream, a tap, a coroutine that waits while the main
-- script taps, and some keys. Run it with
--     scripts/run.sh examples/streams_and_keys.lua

local touch = require "touch"
local key = require "key"

local width, height = touch.size()

-- A stream is a finger: each method returns a new stream, so calls chain.
-- This swipe moves in 10-pixel steps of 5 ms along a curve.
touch.on(width // 2, height - 200)
  :step_len(10):step_delay(5):animation("curve")
  :move(width // 2, 200)
  :off()

-- Inside a coroutine a wait yields instead of blocking.
local worker = coroutine.create(function()
  local finger = touch.on(100, 100)
  finger = finger:msleep(100)   -- yields until 100 ms have passed
  finger:off()
  return "held for 100 ms"
end)
coroutine.resume(worker)
touch.tap(width // 2, height // 2)   -- the main thread taps meanwhile (30 ms)
repeat
  local _, result = coroutine.resume(worker)
  if result then print(result) end
until coroutine.status(worker) == "dead"

-- Keys: a named button, a HID usage (keyboard Return), and typed text.
key.press("HOMEBUTTON")
key.press(7, 0x28)
key.send_text("héllo 👋🏽")
