// The recorder's event handler: HID events in, script lines and JSON records
// out.
//
// `EventScript` keeps the state of one recording (fingers and keys that are
// down, the time origin, the last event's time) and turns each HID event into
// script lines, written through the output writer without waiting, and, when
// a push key is set, into one JSON record per finger or key line, pushed to the
// ProcQueue queue of that name.
//
// Events taken:
//   keyboard (type 3)    every key, except the volume buttons (page 12, usage
//                        233 up and 234 down) that the volume filter mode
//                        does not record
//   digitizer (type 11)  built-in, display-integrated hand events with
//                        children; their finger children become finger lines
// Anything else is ignored, and so is an event whose timestamp equals the last
// one that produced output.
//
// Finger positions, pressure and twist follow the mapping of
// znt/iokit/digitizer_hand.h, the inverse of the injection service's.
//
// Lines, per format (ms: time since the time origin; g: time since the last
// event that produced output; both in milliseconds):
//   normal   RA(ms,touch.on,i,x,y)  RA(ms,touch.move,i,x,y,P,T)
//            RA(ms,touch.off,i,x,y) RA(ms,key.down,p,u) RA(ms,key.up,p,u)
//            and RA(ms,touch.hand_begin) / RA(ms,touch.hand_end) around
//            events of several fingers
//   legacy   touch.on(i, x, y) ... key.up(p,u), with sys.msleep(g) before
//            each touching finger's line
// A key line is followed by "  -- NAME" for named keys and a line feed; a
// blank line follows the event in which the last finger and key went up.
//
// Everything here runs on one thread (the main thread): no locks.

#pragma once

#include <charconv>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "output_writer.h"
#include "script_text.h"
#include "znt/foundation/value.h"
#include "znt/iokit/digitizer_hand.h"
#include "znt/iokit/hid_event.h"
#include "znt/uikit/geometry.h"

namespace znt::recorder {

// Seconds from clock ticks: ticks * numer (an unsigned 64-bit product) / denom
// / 1e9, with the clock's scale fetched once.
[[nodiscard]] double secondsFromTicks(std::uint64_t ticks);
// The current time of the tick clock, in seconds.
[[nodiscard]] double currentSeconds();

// The volume filter mode that a shared-defaults dictionary selects (bit 0:
// record volume up, bit 1: record volume down), or -1 when the dictionary or
// its "ch.zenta.defaults.recording" domain is not a dictionary.
[[nodiscard]] int volumeFilterModeFromDefaults(const Value& defaults);

// The name of a key for comments and records ("LOCK", "VOLUMEUP"...), or
// empty when it has none.
[[nodiscard]] std::string_view keyName(std::int64_t page, std::int64_t usage);

// A number written as "0x" and eight upper-case hexadecimal digits.
struct Hex8 {
  std::uint32_t value;
};

class EventScript {
 public:
  // Pushes one JSON record; empty when there is no push key.
  using Push = std::function<void(const std::string& json)>;

  // Touch positions are scaled to the reference bounds, in pixels; with
  // CGRectNull they keep the digitizer's own 0-to-1 values.
  EventScript(ScriptFormat format, CGRect referenceBounds, OutputWriter& output, Push push);

  // Sets the time origin and the last event time (seconds of the tick clock).
  void start(double now);

  // The event handler.
  void handleEvent(IOHIDEventRef event);

  // Pause and resume move the time origin by the length of the pause; the
  // last event time stays, so legacy delays still count the pause. Each
  // returns false, changing nothing, when already paused / not paused.
  bool pause(double now);
  bool resume(double now);
  [[nodiscard]] bool paused() const { return paused_; }

  void setVolumeFilterMode(unsigned mode) { volumeFilterMode_ = mode & 3u; }
  [[nodiscard]] unsigned volumeFilterMode() const { return volumeFilterMode_; }

  [[nodiscard]] ScriptFormat format() const { return format_; }
  [[nodiscard]] double timeOrigin() const { return timeOrigin_; }

 private:
  struct Finger {
    std::int64_t index;
    bool touch, range;
    double x, y, pressure, twist;
    std::int64_t smsk, emsk;
  };

  void handleKey(IOHIDEventRef event, double t, std::int64_t ms);
  void handleTouch(IOHIDEventRef event, double t, std::int64_t ms);
  void endEvent(std::uint64_t timestamp, double t);
  void pushFinger(const Finger& finger, std::uint64_t timestamp, const char* eventName);
  // Appends the pieces of a line to text_: text as it is, integers in decimal,
  // Hex8 as "0x" and eight upper-case hex digits. (The printf family costs
  // more than the rest of the handler together.)
  template <typename... Pieces>
  void appendLine(const Pieces&... pieces) {
    (append(pieces), ...);
  }
  void append(std::string_view text) { text_ += text; }
  void append(const char* text) { text_ += text; }
  void append(char c) { text_ += c; }
  void append(Hex8 hex);
  template <typename Integer>
    requires std::is_integral_v<Integer>
  void append(Integer n) {
    char digits[24];
    text_.append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
  }

  ScriptFormat format_;
  CGRect bounds_;
  OutputWriter& output_;
  Push push_;

  unsigned volumeFilterMode_ = 0;
  std::vector<std::uint64_t> fingersDown_;
  std::vector<std::uint64_t> keysDown_;
  double timeOrigin_ = 0;
  double lastEventTime_ = 0;
  std::uint64_t lastEventTimestamp_ = 0;
  bool blankLinePending_ = false;
  bool paused_ = false;
  double pauseStart_ = 0;

  std::string text_;  // the lines of the event being handled
  std::vector<Finger> fingers_;  // reused from event to event
  std::vector<iokit::DigitizerFinger> digitizerFingers_;  // likewise
};

}  // namespace znt::recorder
