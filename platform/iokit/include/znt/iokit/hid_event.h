// IOKit HID events: a type, a timestamp in clock ticks, numbered fields and
// child events.
//
// Field numbers are the platform's: the event type in the high 16 bits and the
// field's index in the low 16 (kIOHIDEventFieldDigitizerX = 0xB0000 is field 0
// of type 11). A field holds an integer or a floating value and reads as
// either (integers as they are, floating values truncated toward zero), as the
// platform's accessors do; a field that was never set reads as 0.
//
// Events cross processes on the `hid` channel (see channel.h) as a small
// dictionary:
//   {"type": 11, "time": <ticks>, "fields": {"720896": 0.5, ...}, "children": [...]}
// with field numbers written in decimal; hidEventFromValue() refuses anything
// of another shape. Timestamps are ticks of mach_absolute_time() (mach_time.h).

#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "znt/foundation/value.h"

using IOHIDEventType = std::uint32_t;
using IOHIDEventField = std::uint32_t;
using CFIndex = long;

enum : IOHIDEventType {
  kIOHIDEventTypeNULL = 0,
  kIOHIDEventTypeKeyboard = 3,
  kIOHIDEventTypeDigitizer = 11,
};

enum : IOHIDEventField {
  kIOHIDEventFieldIsRelative = 0x00001,
  kIOHIDEventFieldIsCollection = 0x00002,
  kIOHIDEventFieldIsPixelUnits = 0x00003,
  kIOHIDEventFieldIsBuiltIn = 0x00004,

  kIOHIDEventFieldKeyboardUsagePage = 0x30000,
  kIOHIDEventFieldKeyboardUsage = 0x30001,
  kIOHIDEventFieldKeyboardDown = 0x30002,

  kIOHIDEventFieldDigitizerX = 0xB0000,
  kIOHIDEventFieldDigitizerY = 0xB0001,
  kIOHIDEventFieldDigitizerZ = 0xB0002,
  kIOHIDEventFieldDigitizerButtonMask = 0xB0003,
  kIOHIDEventFieldDigitizerType = 0xB0004,
  kIOHIDEventFieldDigitizerIndex = 0xB0005,
  kIOHIDEventFieldDigitizerIdentity = 0xB0006,
  kIOHIDEventFieldDigitizerEventMask = 0xB0007,
  kIOHIDEventFieldDigitizerRange = 0xB0008,
  kIOHIDEventFieldDigitizerTouch = 0xB0009,
  kIOHIDEventFieldDigitizerPressure = 0xB000A,
  kIOHIDEventFieldDigitizerAuxiliaryPressure = 0xB000B,
  kIOHIDEventFieldDigitizerTwist = 0xB000C,
  kIOHIDEventFieldDigitizerIsDisplayIntegrated = 0xB0019,
};

// Digitizer transducer types (kIOHIDEventFieldDigitizerType).
enum : std::uint32_t {
  kIOHIDDigitizerTransducerTypeStylus = 0,
  kIOHIDDigitizerTransducerTypePuck = 1,
  kIOHIDDigitizerTransducerTypeFinger = 2,
  kIOHIDDigitizerTransducerTypeHand = 3,
};

// Digitizer event-mask bits (kIOHIDEventFieldDigitizerEventMask).
enum : std::uint32_t {
  kIOHIDDigitizerEventRange = 1u << 0,
  kIOHIDDigitizerEventTouch = 1u << 1,
  kIOHIDDigitizerEventPosition = 1u << 2,
};

namespace znt::iokit {

class HIDEvent {
 public:
  using FieldValue = std::variant<std::int64_t, double>;

  HIDEvent(IOHIDEventType type, std::uint64_t timestamp) : type_(type), timestamp_(timestamp) {}

  [[nodiscard]] IOHIDEventType type() const { return type_; }
  [[nodiscard]] std::uint64_t timestamp() const { return timestamp_; }
  void setTimestamp(std::uint64_t ticks) { timestamp_ = ticks; }

  void setInteger(IOHIDEventField field, std::int64_t value) { fields_[field] = value; }
  void setFloat(IOHIDEventField field, double value) { fields_[field] = value; }
  [[nodiscard]] std::int64_t integerValue(IOHIDEventField field) const;
  [[nodiscard]] double floatValue(IOHIDEventField field) const;
  [[nodiscard]] const std::map<IOHIDEventField, FieldValue>& fields() const { return fields_; }

  // Children share the parent's timestamp on the platform; here they keep
  // their own, set by whoever builds them, or all at once by this.
  void setTimestampOfAll(std::uint64_t ticks) {
    timestamp_ = ticks;
    for (const auto& child : children_) child->setTimestampOfAll(ticks);
  }
  void appendChild(std::shared_ptr<HIDEvent> child) { children_.push_back(std::move(child)); }
  [[nodiscard]] const std::vector<std::shared_ptr<HIDEvent>>& children() const { return children_; }

 private:
  IOHIDEventType type_;
  std::uint64_t timestamp_;
  std::map<IOHIDEventField, FieldValue> fields_;
  std::vector<std::shared_ptr<HIDEvent>> children_;
};

// An event carried in a value tree, as hosts hand it to runtime methods
// (SpringBoard's `__handleHIDEvent:`). hidEventOfObject() gives it back, or
// null for a value that holds no event.
class HIDEventObject : public Object {
 public:
  explicit HIDEventObject(std::shared_ptr<const HIDEvent> event) : event_(std::move(event)) {}
  [[nodiscard]] const std::shared_ptr<const HIDEvent>& event() const { return event_; }
  [[nodiscard]] std::string description() const override;

 private:
  std::shared_ptr<const HIDEvent> event_;
};
[[nodiscard]] Value hidEventObject(std::shared_ptr<const HIDEvent> event);
[[nodiscard]] const HIDEvent* hidEventOfObject(const Value& value);

// The channel that carries HID events between processes.
inline constexpr char kHIDChannel[] = "hid";

// The value-tree form of an event (the header describes it), and back;
// nullptr for anything that is not an event.
[[nodiscard]] Value valueFromHIDEvent(const HIDEvent& event);
[[nodiscard]] std::shared_ptr<HIDEvent> hidEventFromValue(const Value& value);

// Posts an event on the hid channel to every event system client that is
// scheduled; returns how many received it, or -1 when it cannot be sent.
int postHIDEvent(const HIDEvent& event, std::string* error = nullptr);

}  // namespace znt::iokit

// The platform's accessors, for code written against them.
using IOHIDEventRef = const znt::iokit::HIDEvent*;

inline IOHIDEventType IOHIDEventGetType(IOHIDEventRef event) { return event->type(); }
inline std::uint64_t IOHIDEventGetTimeStamp(IOHIDEventRef event) { return event->timestamp(); }
inline CFIndex IOHIDEventGetIntegerValue(IOHIDEventRef event, IOHIDEventField field) {
  return static_cast<CFIndex>(event->integerValue(field));
}
inline double IOHIDEventGetFloatValue(IOHIDEventRef event, IOHIDEventField field) { return event->floatValue(field); }
// The children, or nullptr when the event has none (the platform returns no
// array then).
inline const std::vector<std::shared_ptr<znt::iokit::HIDEvent>>* IOHIDEventGetChildren(IOHIDEventRef event) {
  return event->children().empty() ? nullptr : &event->children();
}
