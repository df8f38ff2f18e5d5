-- Two fingers spread apart on the middle of the screen, then one touch made
-- in landscape. Run it with scripts/run.sh, which shows the event streams
-- that the simulated device received.

local touch = require "touch"

local width, height = touch.size()
local cx, cy = width // 2, height // 2
print(("screen: %d x %d pixels"):format(width, height))

-- A two-finger gesture: each hand_begin/hand_end pair becomes one event that
-- carries both fingers.
touch.hand_begin()
touch.on(1, cx - 50, cy)
touch.on(2, cx + 50, cy)
touch.hand_end()
for step = 1, 3 do
  touch.hand_begin()
  touch.move(1, cx - 50 - 40 * step, cy)
  touch.move(2, cx + 50 + 40 * step, cy)
  touch.hand_end()
end
touch.hand_begin()
touch.off(1)
touch.off(2)
touch.hand_end()

-- A rotated touch: with the home button on the right, script coordinates are
-- landscape; the device still receives native portrait fractions.
local saved = touch.init(touch.ORIENTATION_HOME_ON_RIGHT)
print(("landscape (100, 200) is native (%d, %d)"):format(touch.rotate_xy(100, 200, touch.ORIENTATION_HOME_ON_BOTTOM)))
touch.on(1, 100, 200)
touch.off(1)
touch.init(saved)
