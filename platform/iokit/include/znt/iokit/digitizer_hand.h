// Fingers on the built-in screen as HID events: the one mapping between the
// pixels and units of scripts and the digitizer's events.
//
// Two sides use it and must stay exact inverses of each other:
//   * the injection service (SimulateTouch) turns the fingers of every event a
//     script sends into a hand event (handEvent()), and
//   * eventrecorder reads hand events back into fingers (handFingers()) and
//     writes them as script lines,
// so that a recorded script replays the very events it was recorded from.
//
// Coordinate space. A digitizer reports X and Y as fractions of the screen in
// its native orientation (portrait, home button on the bottom), whatever way
// the device is held. Pixels are those of the main screen's reference bounds
// in pixels (`_unjailedReferenceBoundsInPixels`, W × H, origin (x0, y0)):
//     pixel = fraction × W + x0          (pixelFromFraction, the recorder)
//     fraction = (pixel − x0) ÷ W        (fractionFromPixel, the injection)
// and likewise for Y with H. Scripts may work in any of four orientations;
// the touch module rotates their points to the native orientation before it
// divides (its bridge's rotation table), and a recorded script, whose points
// are native pixels, runs in orientation 0: it wraps itself in
// `touch.init(0)` and restores the script's orientation at its end. The
// recorder rounds pixels to whole numbers, halves away from zero; the touch
// module truncates a script's point toward zero before dividing. Whole pixels
// therefore survive a round trip exactly.
//
// Units. Digitizer pressure runs from 0 to 600 and script pressure from 0 to
// 10000; digitizer twist is in degrees (−180 to 180), script twist in
// hundredths of a half turn (−100 to 100). Script to digitizer clamps (the
// touch module's rule: negative pressure gives 0, NaN pressure 0, NaN twist
// −180); digitizer to script is the plain scale the recorder rounds.
//
// A hand event (type 11) is built-in (field 4 = 1), display-integrated
// (0xB0019 = 1), of transducer type hand (3), with one child per finger of
// transducer type finger (2), in the order given. A finger child carries:
//     index (0xB0005)        the finger number (1 to 30 for the touch module)
//     touch (0xB0009)        1 while the finger touches: began and moved
//     range (0xB0008)        1 while it is in range: began and moved
//     event mask (0xB0007)   the phase's own bits (began and ended: range |
//                            touch, moved: position) OR the script's mask;
//                            the recorder keeps the bits above bit 15
//     X, Y (0xB0000, 0xB0001), pressure (0xB000A), twist (0xB000C)
// Children share the parent's timestamp.

#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "znt/iokit/hid_event.h"

namespace znt::iokit {

// --- Units ---

[[nodiscard]] double digitizerPressure(double scriptPressure);
[[nodiscard]] double digitizerTwist(double scriptTwist);
[[nodiscard]] inline double scriptPressure(double digitizerPressure) { return digitizerPressure / 600 * 10000; }
[[nodiscard]] inline double scriptTwist(double digitizerTwist) { return digitizerTwist / 180 * 100; }

// --- Screen position (one axis: origin and length of the reference bounds) ---

[[nodiscard]] inline double pixelFromFraction(double fraction, double origin, double length) {
  return fraction * length + origin;
}
[[nodiscard]] inline double fractionFromPixel(double pixel, double origin, double length) {
  return (pixel - origin) / length;
}

// --- Fingers and hand events ---

enum class FingerPhase : std::uint8_t { Began, Moved, Ended };

// The event-mask bits a phase sets by itself.
[[nodiscard]] std::uint32_t phaseEventMask(FingerPhase phase);

// One finger child of a hand event, in digitizer units.
struct DigitizerFinger {
  std::int64_t index = 0;
  bool touch = false;
  bool range = false;
  double x = 0;  // fraction of the native width
  double y = 0;  // fraction of the native height
  double pressure = 0;
  double twist = 0;
  std::int64_t eventMask = 0;

  // A finger in a phase, with the script's mask added to the phase's bits.
  [[nodiscard]] static DigitizerFinger inPhase(std::int64_t index, FingerPhase phase, double x, double y,
                                               double pressure, double twist, std::uint32_t scriptMask);
  friend bool operator==(const DigitizerFinger&, const DigitizerFinger&) = default;
};

// The hand event of these fingers, stamped with `timestamp` (clock ticks).
[[nodiscard]] std::shared_ptr<HIDEvent> handEvent(std::uint64_t timestamp, const std::vector<DigitizerFinger>& fingers);

// True for a hand event of the built-in screen with a children array: the
// events the recorder takes (and SpringBoard shows as touches).
[[nodiscard]] bool isBuiltInHandEvent(IOHIDEventRef event);

// The finger children of a hand event, in order; children of another
// transducer type are skipped. Appends to `out`, which is cleared first.
void handFingers(IOHIDEventRef event, std::vector<DigitizerFinger>& out);

// --- Buttons ---

// Usage pages and the usages of the buttons the toolkit names.
inline constexpr std::int64_t kHIDPageKeyboard = 7;
inline constexpr std::int64_t kHIDPageTelephony = 11;
inline constexpr std::int64_t kHIDPageConsumer = 12;
inline constexpr std::int64_t kHIDUsageMute = 46;               // telephony page
inline constexpr std::int64_t kHIDUsagePower = 48;              // consumer page: the lock button
inline constexpr std::int64_t kHIDUsageMenu = 64;               // consumer page: the home button
inline constexpr std::int64_t kHIDUsageBrightnessUp = 111;      // consumer page
inline constexpr std::int64_t kHIDUsageBrightnessDown = 112;    // consumer page
inline constexpr std::int64_t kHIDUsageVolumeUp = 233;          // consumer page
inline constexpr std::int64_t kHIDUsageVolumeDown = 234;        // consumer page
inline constexpr std::int64_t kHIDUsageSnapshot = 0x65;         // consumer page: "Snapshot"
inline constexpr std::int64_t kHIDUsageSearch = 0x221;          // consumer page: "AC Search"
inline constexpr std::int64_t kHIDUsageKeyboardToggle = 0x1AE;  // consumer page: "AL Keyboard Layout"

// A keyboard event (type 3): one button or key going down or up.
[[nodiscard]] std::shared_ptr<HIDEvent> keyboardEvent(std::uint64_t timestamp, std::int64_t page, std::int64_t usage,
                                                      bool down);

}  // namespace znt::iokit
