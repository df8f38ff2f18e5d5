#include "button_gestures.h"

#include "znt/foundation/mach_time.h"

namespace znt::hidrecorder {

double secondsBetween(std::uint64_t pressTicks, std::uint64_t releaseTicks) {
  mach_timebase_info_data_t scale{};
  mach_timebase_info(&scale);
  const std::uint64_t nanoseconds = (releaseTicks - pressTicks) * static_cast<std::uint64_t>(scale.numer);
  return static_cast<double>(nanoseconds) / scale.denom / 1e9;
}

ButtonOutcome ButtonGestures::handle(IOHIDEventRef event, bool alertShown, const Settings& settings) {
  if (IOHIDEventGetType(event) != kIOHIDEventTypeKeyboard ||
      IOHIDEventGetIntegerValue(event, kIOHIDEventFieldKeyboardUsagePage) != kConsumerPage) {
    return {};
  }
  const auto usage = IOHIDEventGetIntegerValue(event, kIOHIDEventFieldKeyboardUsage);
  if (usage != kUsageVolumeUp && usage != kUsageVolumeDown && usage != kUsageLock && usage != kUsageHome) return {};

  if (usage == kUsageHome) {
    // Presses and releases alike.
    return alertShown ? ButtonOutcome{ButtonOutcome::Kind::DismissAlert} : ButtonOutcome{};
  }

  const bool down = IOHIDEventGetIntegerValue(event, kIOHIDEventFieldKeyboardDown) != 0;
  const std::uint64_t time = IOHIDEventGetTimeStamp(event);
  bool hold = false;
  if (usage == kUsageVolumeUp || usage == kUsageVolumeDown) {
    bool& isDown = usage == kUsageVolumeUp ? volumeUpDown_ : volumeDownDown_;
    std::uint64_t& pressed = usage == kUsageVolumeUp ? volumeUpPressed_ : volumeDownPressed_;
    isDown = down;
    if (down) {
      pressed = time;
    } else {
      hold = secondsBetween(pressed, time) > kHoldThreshold;
    }
  } else {
    lockDown_ = down;
    if (down) lockLatch_ = true;
  }

  const bool allUp = !volumeUpDown_ && !volumeDownDown_ && !lockDown_;
  bool lockReleased = false;
  if (allUp && lockLatch_) {
    lockLatch_ = false;
    lockReleased = true;
  }
  if (alertShown) {
    suppressed_ = true;
    return {};
  }
  if (suppressed_) {
    if (allUp) suppressed_ = false;
    return {};
  }
  if (usage == kUsageLock) return {};
  if (down || lockReleased || lockDown_ || lockLatch_) return {};

  const bool up = usage == kUsageVolumeUp;
  const Gesture gesture = hold ? (up ? kHoldVolumeUp : kHoldVolumeDown) : (up ? kClickVolumeUp : kClickVolumeDown);
  const int action = settings.action(gesture);
  if (action == kActionNone) return {};
  return ButtonOutcome{ButtonOutcome::Kind::PerformAction, action};
}

}  // namespace znt::hidrecorder
