// Event-stream records: what the touch module hands to the injection service.
//
// A record is a list of events, each a hand of finger entries, in the
// service's own form (znt/simulatetouch/touch_record.h, where its value-tree
// shape is described): one plain event per call, two for a tap, an
// interpolated event for a stream's move. Entries are plain structs, so a
// call with every finger down builds no value tree.
//
// Script units: pressure 0 to 10000 becomes 0 to 600 (negative gives 0, NaN
// 0); twist in hundredths of a half turn, -100 to 100, becomes -180 to 180
// degrees (NaN gives -180; the default twist 50 gives 90). Positions and
// units follow the one mapping of znt/iokit/digitizer_hand.h.

#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "finger_pool.h"
#include "simulate_touch_lua_bridge.h"
#include "znt/iokit/digitizer_hand.h"
#include "znt/simulatetouch/touch_record.h"

namespace znt::touch {

// A finger's twist until a script sets one, in script units: half of a half
// turn, which the service takes as 90 degrees (kDefaultServiceTwist).
inline constexpr double kDefaultTwist = 50;
inline constexpr double kDefaultServiceTwist = 90;
// A finger put down or lifted with touch.on/touch.off carries this service
// twist in its own entry: the default for a new finger, none for a lift.
inline constexpr double kLiftServiceTwist = 0;
// How long after the call a lift (touch.off, a stream's off) takes effect,
// in seconds: the event's time offset.
inline constexpr double kLiftTimeOffset = 0.03;

// Pressure and twist in service units: the digitizer's, converted as
// znt/iokit/digitizer_hand.h says (the recorder reads them back with the
// inverse there).
[[nodiscard]] inline double servicePressure(double scriptPressure) { return iokit::digitizerPressure(scriptPressure); }
[[nodiscard]] inline double serviceTwist(double scriptTwist) { return iokit::digitizerTwist(scriptTwist); }

// The fingers of one event, the acting finger first.
using Hand = std::vector<TouchEntry>;

// One finger's entry. `at` is a script point of the snapshot's orientation;
// pressure and twist are already in service units.
[[nodiscard]] TouchEntry fingerEntry(const ScreenSpace& space, int finger, Phase phase, CGPoint at,
                                     double pressure, double twist, std::uint32_t mask);

// The entry built from a finger's pool record: its recorded phase and
// position (converted with the snapshot's orientation), its pressure and
// twist converted.
[[nodiscard]] TouchEntry recordedEntry(const ScreenSpace& space, int finger, const FingerRecord& record);

// Appends the entries of every finger in use except `except` (0: none), in
// ascending finger number.
void appendRecordedEntries(const ScreenSpace& space, const FingerPool& pool, int except, Hand& touches);

[[nodiscard]] TouchEvent plainEvent(double timeOffset, Hand touches);

enum class Interpolation { Linear, SimpleCurve };
[[nodiscard]] TouchEvent interpolatedEvent(Interpolation interpolation, TouchEvent startEvent, TouchEvent endEvent,
                                           double timestep);

// Wraps events into a record.
[[nodiscard]] TouchRecord eventStream(std::vector<TouchEvent> events);

// Wraps the event into a record and hands it to the injection service.
void sendEvent(TouchEvent event);

}  // namespace znt::touch
