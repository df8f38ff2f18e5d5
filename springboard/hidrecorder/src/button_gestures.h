// Recognising volume-button clicks and holds in SpringBoard's HID events.
//
// A gesture fires once, on the release of a volume button: a hold when the
// press lasted more than 0.6 s by the events' own timestamps, a click
// otherwise. A volume press that overlaps any press of the lock button does
// nothing until all three buttons are up again, and so does a press made
// while one of the controller's alerts is shown. The home button only ever
// dismisses the controller's alert.
#pragma once

#include <cstdint>
#include <optional>

#include "settings.h"
#include "znt/iokit/hid_event.h"

namespace znt::hidrecorder {

// HID usages of the consumer page (12).
inline constexpr int kConsumerPage = 12;
inline constexpr int kUsageVolumeUp = 233;
inline constexpr int kUsageVolumeDown = 234;
inline constexpr int kUsageLock = 48;
inline constexpr int kUsageHome = 64;

// A press is a hold when it lasts longer than this, in seconds.
inline constexpr double kHoldThreshold = 0.6;

// The seconds between two tick timestamps, as the platform's clock scale
// gives them.
[[nodiscard]] double secondsBetween(std::uint64_t pressTicks, std::uint64_t releaseTicks);

struct ButtonOutcome {
  enum class Kind { Nothing, DismissAlert, PerformAction };
  Kind kind = Kind::Nothing;
  int action = kActionNone;  // for PerformAction: never kActionNone
};

// The button state of one SpringBoard. Main thread only.
class ButtonGestures {
 public:
  // Takes one HID event; alertShown tells whether a controller alert is up.
  ButtonOutcome handle(IOHIDEventRef event, bool alertShown, const Settings& settings);

 private:
  bool volumeUpDown_ = false, volumeDownDown_ = false, lockDown_ = false;
  std::uint64_t volumeUpPressed_ = 0, volumeDownPressed_ = 0;
  bool lockLatch_ = false;
  bool suppressed_ = false;
};

}  // namespace znt::hidrecorder
