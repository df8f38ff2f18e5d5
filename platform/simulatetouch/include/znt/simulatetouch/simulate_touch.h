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
// Thread-safety: every operation may be called from any thread.

#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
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

class SimulateTouch {
 public:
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
  // Forgets every call and every held key, hides touches, and ends a failure.
  void reset();

 private:
  SimulateTouch() = default;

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
  void press(std::string_view op) { record(op, {}); }
  void down(std::string_view op, std::string key);
  void up(std::string_view op, const std::string& key);

  mutable std::mutex mutex_;
  std::deque<LoggedCall> calls_;
  std::size_t capacity_ = 4096;
  bool showTouches_ = false;
  std::string failure_;
  std::set<std::string> held_;
};

}  // namespace znt
