#include "hid_json.h"

#include <limits>
#include <string_view>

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

}  // namespace

std::shared_ptr<iokit::HIDEvent> hidEventFromJson(const Value& json, std::uint64_t time, std::string& error) {
  if (const Value* t = json["time"]) {
    if (!isInteger(*t) || t->asNumber()->toInt64() < 0) {
      error = "\"time\" must be a tick count (see hid clock)";
      return nullptr;
    }
    time = t->asNumber()->toUInt64();
  }
  return eventFromJson(json, kIOHIDEventTypeNULL, time, error);
}

}  // namespace znt::sim
