// zntsim hid ...: the simulated device's HID event system, from outside.
//
//   zntsim hid post    posts events read as JSON lines on standard input
//   zntsim hid clock   prints the tick clock and its scale
//
// An event line is one JSON object:
//   {"type": 3, "page": 12, "usage": 48, "down": true}
//   {"type": 11, "builtin": true, "display_integrated": true, "transducer": 3,
//    "children": [{"transducer": 2, "index": 1, "touch": true, "range": true,
//                  "x": 0.5, "y": 0.25, "pressure": 300, "twist": 90, "mask": 2}]}
// Each key names one field of the event (see kFieldKeys); children are
// digitizer events unless they say otherwise, and carry their parent's
// timestamp. "time" is the timestamp in clock ticks; without it the event is
// stamped as it is posted. Lines are posted as they are read, so a bad line
// stops the command after the lines before it were posted; the error names
// the line.

#include <cinttypes>
#include <cstdio>
#include <iostream>
#include <limits>
#include <string>

#include "command.h"
#include "znt/foundation/json.h"
#include "znt/foundation/mach_time.h"
#include "znt/iokit/hid_event.h"

namespace znt::sim {

namespace {

enum class FieldKind { Boolean, Integer, Float };

struct FieldKey {
  std::string_view key;
  IOHIDEventField field;
  FieldKind kind;
};

constexpr FieldKey kFieldKeys[] = {
    {"builtin", kIOHIDEventFieldIsBuiltIn, FieldKind::Boolean},
    {"page", kIOHIDEventFieldKeyboardUsagePage, FieldKind::Integer},
    {"usage", kIOHIDEventFieldKeyboardUsage, FieldKind::Integer},
    {"down", kIOHIDEventFieldKeyboardDown, FieldKind::Boolean},
    {"display_integrated", kIOHIDEventFieldDigitizerIsDisplayIntegrated, FieldKind::Boolean},
    {"transducer", kIOHIDEventFieldDigitizerType, FieldKind::Integer},
    {"index", kIOHIDEventFieldDigitizerIndex, FieldKind::Integer},
    {"identity", kIOHIDEventFieldDigitizerIdentity, FieldKind::Integer},
    {"mask", kIOHIDEventFieldDigitizerEventMask, FieldKind::Integer},
    {"range", kIOHIDEventFieldDigitizerRange, FieldKind::Boolean},
    {"touch", kIOHIDEventFieldDigitizerTouch, FieldKind::Boolean},
    {"x", kIOHIDEventFieldDigitizerX, FieldKind::Float},
    {"y", kIOHIDEventFieldDigitizerY, FieldKind::Float},
    {"z", kIOHIDEventFieldDigitizerZ, FieldKind::Float},
    {"pressure", kIOHIDEventFieldDigitizerPressure, FieldKind::Float},
    {"twist", kIOHIDEventFieldDigitizerTwist, FieldKind::Float},
};

bool isInteger(const Value& v) { return v.asNumber() && !v.asNumber()->isFloatingPoint(); }

// Builds one event (and its children) from its JSON object; nullptr with a
// reason in error.
std::shared_ptr<iokit::HIDEvent> eventFromJson(const Value& json, IOHIDEventType defaultType, std::uint64_t time,
                                               std::string& error) {
  const Dictionary* object = json.asDictionary();
  if (!object) {
    error = "an event is a JSON object";
    return nullptr;
  }
  IOHIDEventType type = defaultType;
  if (const Value* t = json["type"]) {
    if (!isInteger(*t) || t->asNumber()->toInt64() < 0 ||
        t->asNumber()->toInt64() > std::numeric_limits<IOHIDEventType>::max()) {
      error = "\"type\" must be an event type number";
      return nullptr;
    }
    type = static_cast<IOHIDEventType>(t->asNumber()->toInt64());
  } else if (type == kIOHIDEventTypeNULL) {
    error = "an event needs a \"type\"";
    return nullptr;
  }
  auto event = std::make_shared<iokit::HIDEvent>(type, time);
  for (const auto& [key, value] : *object) {
    const std::string& name = *key.asString();
    if (name == "type" || name == "time" || name == "children") continue;
    const FieldKey* known = nullptr;
    for (const auto& f : kFieldKeys) {
      if (f.key == name) known = &f;
    }
    if (!known) {
      error = "unknown key \"" + name + "\"";
      return nullptr;
    }
    switch (known->kind) {
      case FieldKind::Boolean:
        if (const bool* b = value.asBoolean()) {
          event->setInteger(known->field, *b ? 1 : 0);
        } else if (isInteger(value)) {
          event->setInteger(known->field, value.asNumber()->toInt64());
        } else {
          error = "\"" + name + "\" must be true, false or an integer";
          return nullptr;
        }
        break;
      case FieldKind::Integer:
        if (!isInteger(value)) {
          error = "\"" + name + "\" must be an integer";
          return nullptr;
        }
        event->setInteger(known->field, value.asNumber()->toInt64());
        break;
      case FieldKind::Float:
        if (!value.asNumber() || value.asBoolean()) {
          error = "\"" + name + "\" must be a number";
          return nullptr;
        }
        event->setFloat(known->field, value.asNumber()->toDouble());
        break;
    }
  }
  if (const Value* children = json["children"]) {
    if (!children->asArray()) {
      error = "\"children\" must be an array of events";
      return nullptr;
    }
    for (const auto& child : *children->asArray()) {
      auto built = eventFromJson(child, kIOHIDEventTypeDigitizer, time, error);
      if (!built) return nullptr;
      event->appendChild(std::move(built));
    }
  }
  return event;
}

int hidPost(std::span<const std::string> args) {
  if (!args.empty()) return usageError("hid post: events are read from standard input, one JSON object a line");
  std::string line;
  for (std::size_t number = 1; std::getline(std::cin, line); ++number) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    const auto fail = [&](const std::string& why) {
      std::cerr << "zntsim: hid post: line " << number << ": " << why << "\n";
      return 1;
    };
    std::string error;
    const auto json = valueFromJson(line, &error);
    if (!json) return fail(error);
    std::uint64_t time = 0;
    if (const Value* t = (*json)["time"]) {
      if (!isInteger(*t) || t->asNumber()->toInt64() < 0) return fail("\"time\" must be a tick count (see hid clock)");
      time = t->asNumber()->toUInt64();
    }
    const bool stampNow = !(*json)["time"];
    if (stampNow) time = mach_absolute_time();
    const auto event = eventFromJson(*json, kIOHIDEventTypeNULL, time, error);
    if (!event) return fail(error);
    if (iokit::postHIDEvent(*event, &error) < 0) return fail("cannot post: " + error);
  }
  return 0;
}

int hidClock(std::span<const std::string> args) {
  if (!args.empty()) return usageError("hid clock takes no arguments");
  mach_timebase_info_data_t scale{};
  mach_timebase_info(&scale);
  std::printf("%" PRIu64 " %" PRIu32 "/%" PRIu32 "\n", mach_absolute_time(), scale.numer, scale.denom);
  return 0;
}

}  // namespace

std::vector<Command> hidCommands() {
  return {
      {{"hid", "post"}, "< EVENTS.jsonl",
       "Posts HID events, one JSON object a line on standard input, to the device's event system.", hidPost},
      {{"hid", "clock"}, "", "Prints the tick clock and its scale: TICKS NUMERATOR/DENOMINATOR (ns = ticks*n/d).",
       hidClock, DeviceUse::none},
  };
}

}  // namespace znt::sim
