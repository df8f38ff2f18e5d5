// Event-stream records: what the touch module hands to the injection service.
//
// A record is a value tree (a property-list dictionary on a device):
//
//   record      {"events": [event, ...]}             one event; a tap has two
//   plain event {"coordinateSpace": "content", "timeOffset": <double seconds>,
//                "inputType": "hand", "touches": [entry, ...]}
//   interpolated event (a stream move)
//               {"coordinateSpace": "content", "timeOffset": 0.0, "inputType": "hand",
//                "interpolate": "linear" | "simpleCurve",
//                "startEvent": <plain event at 0>, "endEvent": <plain event at the duration>,
//                "timestep": <double seconds>, "touches": []}
//   entry       {"id": <int32 finger>, "finger": <int32 finger>, "inputType": "finger",
//                "phase": "began" | "moved" | "ended",
//                "x": <double, native x / W>, "y": <double, native y / H>,
//                "pressure": <double 0..600>, "twist": <double -180..180>,
//                "mask": <uint32>, "minorRadius": 0.03, "majorRadius": 0.04}
//
// Numbers keep their kind: the finger numbers are signed 32-bit, the mask
// unsigned 32-bit, everything else double.
//
// Script units: pressure 0 to 10000 becomes 0 to 600 (negative gives 0, NaN
// 0); twist in hundredths of a half turn, -100 to 100, becomes -180 to 180
// degrees (NaN gives -180; the default twist 50 gives 90).

#pragma once

#include <cstdint>
#include <string_view>

#include "finger_pool.h"
#include "simulate_touch_lua_bridge.h"
#include "znt/foundation/value.h"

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

// Pressure and twist in service units.
[[nodiscard]] double servicePressure(double scriptPressure);
[[nodiscard]] double serviceTwist(double scriptTwist);

[[nodiscard]] std::string_view phaseName(Phase phase);

// One finger's entry. `at` is a script point of the snapshot's orientation;
// pressure and twist are already in service units.
[[nodiscard]] Value fingerEntry(const ScreenSpace& space, int finger, Phase phase, CGPoint at,
                                double pressure, double twist, std::uint32_t mask);

// The entry built from a finger's pool record: its recorded phase and
// position (converted with the snapshot's orientation), its pressure and
// twist converted.
[[nodiscard]] Value recordedEntry(const ScreenSpace& space, int finger, const FingerRecord& record);

// Appends the entries of every finger in use except `except` (0: none), in
// ascending finger number.
void appendRecordedEntries(const ScreenSpace& space, const FingerPool& pool, int except, Array& touches);

[[nodiscard]] Value plainEvent(double timeOffset, Array touches);

enum class Interpolation { Linear, SimpleCurve };
[[nodiscard]] Value interpolatedEvent(Interpolation interpolation, Value startEvent, Value endEvent,
                                      double timestep);

// Wraps events into a record.
[[nodiscard]] Value eventStream(Array events);

// Wraps the event into a record and hands it to the injection service.
void sendEvent(Value event);

}  // namespace znt::touch
