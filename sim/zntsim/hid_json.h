// HID events written as JSON objects: the lines `zntsim hid post` reads and
// what the browser view's page sends when a person touches its screen.
//
//   {"type": 3, "page": 12, "usage": 48, "down": true}
//   {"type": 11, "builtin": true, "display_integrated": true, "transducer": 3,
//    "children": [{"transducer": 2, "index": 1, "touch": true, "range": true,
//                  "x": 0.5, "y": 0.25, "pressure": 300, "twist": 90, "mask": 2}]}
//
// Each key names one field of the event ("builtin", "page", "usage", "down",
// "display_integrated", "transducer", "index", "identity", "mask", "range",
// "touch", "x", "y", "z", "pressure", "twist"); children are digitizer events
// unless they say otherwise, and carry their parent's timestamp. "time" is the
// timestamp in clock ticks (`zntsim hid clock`).

#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "znt/foundation/value.h"
#include "znt/iokit/hid_event.h"

namespace znt::sim {

// The event an object describes, with its children, stamped with its own
// "time" or else with `time`; nullptr with the reason in error.
[[nodiscard]] std::shared_ptr<iokit::HIDEvent> hidEventFromJson(const Value& json, std::uint64_t time,
                                                                 std::string& error);

}  // namespace znt::sim
