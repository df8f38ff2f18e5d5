// SimulateTouch: the touch and key injection service, as the simulated device
// has it.
//
// The `touch` and `key` modules hand every touch and key action to the object
// returned by `SimulateTouch::sharedClient()`. On a device the service turns
// them into HID events; here it records them, so that tests and script
// authors can see exactly what a script would inject.
//
// Operations and their names: each C++ method is the service's selector with
// its words joined and the colons dropped (`otherPage:usagePress:` is
// `otherPageUsagePress(page, usage)`). The selector text itself, as the
// service defines it, is what the call log records.
//
// The call log, two faces:
//
//  * In-process: `calls()` returns the most recent calls, oldest first
//    (at most `callLogCapacity()`, 4096 by default, so that a long-running
//    script or a benchmark does not grow without bound); `clearCalls()`
//    empties it. `shouldShowTouches()` and `heldKeys()` give the state the
//    calls left behind.
//
//  * A file, for script authors and for checks in other processes: when the
//    environment variable ZNT_SIMULATETOUCH_LOG names a file (a host path, not
//    a device path), every call appends one line to it:
//
//        {"op":"<selector>","args":[<argument>,...]}\n
//
//    compact JSON, "op" first. The arguments in order: an event-stream record
//    as its JSON object, in the record's own key names, numbers as JSON
//    numbers (integers for the record's signed and unsigned 32-bit fields, a
//    number with a fraction or exponent, e.g. 0.0, for its doubles); a boolean
//    as true/false; key text as a JSON string; usage page and usage as
//    integers. Where a call holds what JSON cannot (text that is not UTF-8,
//    a NaN or infinite number), the file gets U+FFFD for the bad bytes and
//    null for the number; the in-process log keeps the call as given.
//    Operations without arguments have "args":[]. Each line is written with
//    one append, so lines from several processes do not interleave. The
//    variable is read on every call; the file is opened and closed around
//    each line, so no descriptor stays open. This format is a contract that
//    replay checks rely on: extend it only by adding operations.
//
// The device face: every event stream (a record in the touch module's form,
// TouchRecord), key press and key release is also posted on the device's hid
// channel as the HID events a device would produce, each at its time offset
// and stamped with the tick clock as it is posted, so that eventrecorder,
// SpringBoard and anyone else listening see what a script injects. Events
// due at once are posted before the call returns; later ones (a lift 30 ms on,
// a tap's release, the steps of an interpolated move, a button's release) by
// a player thread. Which events each call makes: src/hid_events.h; the
// finger and unit mapping, shared with the recorder:
// znt/iokit/digitizer_hand.h. A record handed over as a value tree is logged
// only. The call log above is unchanged by this. Events are made only when
// the hid channel has a subscriber as the call hands them over: a script that
// nobody watches pays for no events, and a subscriber that comes later misses
// what was handed over before it (a lift already on its way).
//
// Thread-safety: every operation may be called from any thread.

#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "znt/foundation/value.h"
#include "znt/simulatetouch/touch_record.h"

namespace znt {

// One operation the service received.
struct SimulateTouchCall {
  std::string op;  // the selector text, e.g. "sendEventStream:" or "menuPress"
  Array args;      // the arguments, in order
  // When it arrived: seconds of the monotonic clock (CLOCK_MONOTONIC). Not
  // part of equality.
  double time = 0;

  friend bool operator==(const SimulateTouchCall& a, const SimulateTouchCall& b) {
    return a.op == b.op && a.args == b.args;
  }
};

class HIDPlayer;

// A button of the device: its HID usage page and usage.
struct KeyUsage {
  std::int64_t page = 0;
  std::int64_t usage = 0;
  friend auto operator<=>(const KeyUsage&, const KeyUsage&) = default;
};

class SimulateTouch {
 public:
  ~SimulateTouch();
  SimulateTouch(const SimulateTouch&) = delete;
  SimulateTouch& operator=(const SimulateTouch&) = delete;

  // The process-wide client, created on first use.
  [[nodiscard]] static SimulateTouch& sharedClient();

  // Touches. The record is the event-stream dictionary of the touch module,
  // given as a value tree or, on the touch module's hot path, in its own form
  // (touch_record.h), which the log turns into the same value tree when read.
  void sendEventStream(Value eventStream);
  void sendEventStream(TouchRecord record);
  void setShouldShowTouches(bool show);

  // Keys by text: a single character or a key name, as the script wrote it.
  void keyPress(std::string_view key);
  void keyDown(std::string_view key);
  void keyUp(std::string_view key);
  // Any HID usage.
  void otherPageUsagePress(std::int64_t page, std::int64_t usage);
  void otherPageUsageDown(std::int64_t page, std::int64_t usage);
  void otherPageUsageUp(std::int64_t page, std::int64_t usage);
  void releaseEveryKeys();

  // Buttons.
  void menuPress();
  void menuLongPress();
  void menuDoublePress();
  void menuDown();
  void menuUp();
  void powerPress();
  void powerLongPress();
  void powerDoublePress();
  void powerTriplePress();
  void powerDown();
  void powerUp();
  void mutePress();
  void muteDown();
  void muteUp();
  void volumeIncrementPress();
  void volumeIncrementDown();
  void volumeIncrementUp();
  void volumeDecrementPress();
  void volumeDecrementDown();
  void volumeDecrementUp();
  void displayBrightnessIncrementPress();
  void displayBrightnessIncrementDown();
  void displayBrightnessIncrementUp();
  void displayBrightnessDecrementPress();
  void displayBrightnessDecrementDown();
  void displayBrightnessDecrementUp();
  void snapshotPress();
  void toggleOnScreenKeyboard();
  void toggleSpotlight();

  // --- What tests read and control ---

  // The most recent calls, oldest first.
  [[nodiscard]] std::vector<SimulateTouchCall> calls() const;
  void clearCalls();
  [[nodiscard]] std::size_t callLogCapacity() const;
  // Keeps at most `capacity` calls (0 keeps none); drops the oldest beyond it.
  void setCallLogCapacity(std::size_t capacity);

  [[nodiscard]] bool shouldShowTouches() const;
  // Keys and buttons held down now, by name: key text as given, "menu",
  // "power", "mute", "volumeIncrement"..., and "page:usage" for HID usages.
  [[nodiscard]] std::set<std::string> heldKeys() const;
  // Makes every later operation fail: throw std::runtime_error(message),
  // logging nothing and changing nothing, as a service that cannot be reached
  // fails. An empty message ends that. For tests of the callers' failure paths.
  void setFailure(std::string message);
  // Forgets every call and every held key, hides touches, ends a failure, and
  // drops HID events not posted yet.
  void reset();

  // Posts the HID events still pending, each at its time (none more than 5 s
  // ahead), and ends the player thread; a later call starts it again. The
  // touch and key modules call it when their Lua state closes, so that a
  // script's last lift reaches the device before the interpreter exits.
  void finishPlaying();
  // HID events handed over and not posted yet.
  [[nodiscard]] std::size_t pendingHIDEvents() const;

 private:
  SimulateTouch();

  // One call as the log keeps it: a touch record stays in its own form
  // until calls() or the log file needs its value tree.
  struct LoggedCall {
    std::string op;
    Array args;
    std::optional<TouchRecord> touches;  // the only argument, when set
    double time = 0;

    [[nodiscard]] SimulateTouchCall materialised() const;
  };

  void record(std::string_view op, Array args);
  void record(LoggedCall call);
  void press(std::string_view op, std::int64_t page, std::int64_t usage, int presses = 1);
  void longPress(std::string_view op, std::int64_t page, std::int64_t usage);
  void down(std::string_view op, std::string key, std::int64_t page, std::int64_t usage);
  void up(std::string_view op, std::string key, std::int64_t page, std::int64_t usage);
  // Notes `key` as held (down) or released and, for a button, posts it going
  // down or up and keeps which buttons are down (releaseEveryKeys lifts them).
  void hold(std::string key, std::optional<KeyUsage> button, bool down);

  mutable std::mutex mutex_;
  std::deque<LoggedCall> calls_;
  std::size_t capacity_ = 4096;
  bool showTouches_ = false;
  std::string failure_;
  std::set<std::string> held_;
  std::set<KeyUsage> hidHeld_;  // posted down
  std::unique_ptr<HIDPlayer> player_;
};

}  // namespace znt
