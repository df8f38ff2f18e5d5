// The HID events of the injection service's calls: what a device's digitizer
// and buttons would report for them.
//
//   event streams   one hand event per plain event, at its time offset, with
//                   one finger child per entry (znt/iokit/digitizer_hand.h
//                   maps entries to fields); an interpolated move becomes its
//                   start, a step every `timestep` seconds and its end, each
//                   a hand of the one finger, positions eased on a
//                   smoothstep curve for "simpleCurve". A hand without
//                   fingers is not posted: nothing touches the screen.
//   buttons         keyboard events of their usages (digitizer_hand.h): a
//                   press is down at once and up kPressHold later; double
//                   and triple presses repeat that every kPressInterval; a
//                   long press holds for kLongPressHold.
//   key text        a single character of a US keyboard (usage page 7:
//                   letters without shift, digits, space, return, tab and
//                   the punctuation keys), or the names "snapshot",
//                   "spotlight", "toggle_keyboard" / "show_hide_keyboard",
//                   "return", "escape", "backspace", "tab", "space" (any
//                   case). Other text has no key: the call is logged and
//                   nothing is posted.

#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "hid_player.h"
#include "znt/simulatetouch/simulate_touch.h"
#include "znt/simulatetouch/touch_record.h"

namespace znt {

inline constexpr double kPressHold = 0.03;
inline constexpr double kPressInterval = 0.1;
inline constexpr double kLongPressHold = 1.0;

[[nodiscard]] std::vector<HIDPlayer::Timed> hidEventsOfRecord(const TouchRecord& record);

// The key a text names, if any.
[[nodiscard]] std::optional<KeyUsage> keyOfText(std::string_view text);

// `presses` presses of a key, each held `hold` seconds.
[[nodiscard]] std::vector<HIDPlayer::Timed> pressEvents(KeyUsage key, int presses, double hold);
[[nodiscard]] HIDPlayer::Timed keyEvent(KeyUsage key, bool down, double offset = 0);

}  // namespace znt
