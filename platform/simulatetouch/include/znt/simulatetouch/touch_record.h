// Event-stream records in the form the injection service takes them.
//
// Every touch call of a script hands the service one record of the same
// shape: a list of events, each a hand of finger entries. Building that as a
// general value tree for every call (a dictionary per finger, a string per
// key) costs far more than the call itself, so the service takes the record
// as these plain structs and turns it into its value tree only where someone
// reads it: `calls()` of the call log, and the log file.
//
// The value tree (a property-list dictionary on a device):
//
//   record      {"events": [event, ...]}
//   plain event {"coordinateSpace": "content", "timeOffset": <double seconds>,
//                "inputType": "hand", "touches": [entry, ...]}
//   interpolated event
//               {"coordinateSpace": "content", "timeOffset": 0.0, "inputType": "hand",
//                "interpolate": "linear" | "simpleCurve",
//                "startEvent": <plain event>, "endEvent": <plain event>,
//                "timestep": <double seconds>, "touches": []}
//   entry       {"id": <int32 finger>, "finger": <int32 finger>, "inputType": "finger",
//                "phase": "began" | "moved" | "ended",
//                "x": <double>, "y": <double>, "pressure": <double>, "twist": <double>,
//                "mask": <uint32>, "minorRadius": 0.03, "majorRadius": 0.04}
//
// Keys in that order; the finger numbers are signed 32-bit numbers, the mask
// unsigned 32-bit, everything else double.

#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "znt/foundation/value.h"

namespace znt {

enum class TouchPhase : std::uint8_t { Began, Moved, Ended };

[[nodiscard]] std::string_view touchPhaseName(TouchPhase phase);

// One finger of a hand, in the service's units: x and y as fractions of the
// native width and height, pressure 0 to 600, twist in degrees.
struct TouchEntry {
  std::int32_t finger = 0;
  TouchPhase phase = TouchPhase::Began;
  double x = 0;
  double y = 0;
  double pressure = 0;
  double twist = 0;
  std::uint32_t mask = 0;

  [[nodiscard]] Value toValue() const;
  friend bool operator==(const TouchEntry&, const TouchEntry&) = default;
};

enum class TouchInterpolation : std::uint8_t { None, Linear, SimpleCurve };

// A plain event (a hand at a time offset), or, with an interpolation, a move
// from `endpoints[0]` to `endpoints[1]` (two plain events) in steps of
// `timestep` seconds.
struct TouchEvent {
  double timeOffset = 0;
  std::vector<TouchEntry> touches;
  TouchInterpolation interpolation = TouchInterpolation::None;
  std::vector<TouchEvent> endpoints;
  double timestep = 0;

  [[nodiscard]] Value toValue() const;
  friend bool operator==(const TouchEvent&, const TouchEvent&) = default;
};

// What sendEventStream: takes.
struct TouchRecord {
  std::vector<TouchEvent> events;

  [[nodiscard]] Value toValue() const;
  friend bool operator==(const TouchRecord&, const TouchRecord&) = default;
};

}  // namespace znt
