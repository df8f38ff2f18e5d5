#include "znt/iokit/hid_event.h"

#include <charconv>
#include <limits>

#include "znt/foundation/channel.h"

namespace znt::iokit {

std::int64_t HIDEvent::integerValue(IOHIDEventField field) const {
  const auto it = fields_.find(field);
  if (it == fields_.end()) return 0;
  if (const auto* i = std::get_if<std::int64_t>(&it->second)) return *i;
  return Number(std::get<double>(it->second)).toInt64();  // truncates and saturates, NaN gives 0
}

double HIDEvent::floatValue(IOHIDEventField field) const {
  const auto it = fields_.find(field);
  if (it == fields_.end()) return 0;
  if (const auto* d = std::get_if<double>(&it->second)) return *d;
  return static_cast<double>(std::get<std::int64_t>(it->second));
}

Value valueFromHIDEvent(const HIDEvent& event) {
  Dictionary fields;
  for (const auto& [field, value] : event.fields()) {
    Value v = std::holds_alternative<std::int64_t>(value) ? Value(std::get<std::int64_t>(value))
                                                          : Value(std::get<double>(value));
    fields.set(std::to_string(field), std::move(v));
  }
  Dictionary out{{"type", static_cast<std::int64_t>(event.type())},
                 // Property lists hold signed 64-bit integers: ticks fit for 12,000 years.
                 {"time", static_cast<std::int64_t>(event.timestamp())},
                 {"fields", std::move(fields)}};
  if (!event.children().empty()) {
    Array children;
    for (const auto& child : event.children()) children.push_back(valueFromHIDEvent(*child));
    out.set("children", std::move(children));
  }
  return out;
}

std::shared_ptr<HIDEvent> hidEventFromValue(const Value& value) {
  const Value* type = value["type"];
  const Value* time = value["time"];
  if (!type || !type->asNumber() || type->asNumber()->isFloatingPoint() || !time || !time->asNumber() ||
      time->asNumber()->isFloatingPoint()) {
    return nullptr;
  }
  const auto typeNumber = type->asNumber()->toInt64();
  if (typeNumber < 0 || typeNumber > std::numeric_limits<IOHIDEventType>::max()) return nullptr;
  auto event = std::make_shared<HIDEvent>(static_cast<IOHIDEventType>(typeNumber), time->asNumber()->toUInt64());
  if (const Value* fields = value["fields"]) {
    if (!fields->asDictionary()) return nullptr;
    for (const auto& [key, field] : *fields->asDictionary()) {
      const std::string* name = key.asString();
      if (!name || !field.asNumber()) return nullptr;
      IOHIDEventField number = 0;
      const auto [end, error] = std::from_chars(name->data(), name->data() + name->size(), number);
      if (error != std::errc() || end != name->data() + name->size()) return nullptr;
      if (field.asNumber()->isFloatingPoint()) {
        event->setFloat(number, field.asNumber()->toDouble());
      } else {
        event->setInteger(number, field.asNumber()->toInt64());
      }
    }
  }
  if (const Value* children = value["children"]) {
    if (!children->asArray()) return nullptr;
    for (const auto& child : *children->asArray()) {
      auto decoded = hidEventFromValue(child);
      if (!decoded) return nullptr;
      event->appendChild(std::move(decoded));
    }
  }
  return event;
}

int postHIDEvent(const HIDEvent& event, std::string* error) {
  // Most posts of a script find nobody listening: skip building the message.
  if (!channelHasSubscribers(kHIDChannel)) return 0;
  return postToChannel(kHIDChannel, valueFromHIDEvent(event), error);
}

std::string HIDEventObject::description() const {
  return "<IOHIDEvent type " + std::to_string(event_ ? event_->type() : 0) + ">";
}

Value hidEventObject(std::shared_ptr<const HIDEvent> event) {
  return Value(std::shared_ptr<const Object>(std::make_shared<HIDEventObject>(std::move(event))));
}

const HIDEvent* hidEventOfObject(const Value& value) {
  const auto* object = dynamic_cast<const HIDEventObject*>(value.asObject());
  return object ? object->event().get() : nullptr;
}

}  // namespace znt::iokit
