#include "znt/iokit/digitizer_hand.h"

#include <algorithm>
#include <cmath>

namespace znt::iokit {

double digitizerPressure(double p) {
  if (std::isnan(p)) return 0;
  const double q = std::max(p / 10000, 0.0);
  return q < 1 ? q * 600 : 600;
}

double digitizerTwist(double t) {
  if (std::isnan(t)) return -180;
  const double q = std::max(t / 100, -1.0);
  return q < 1 ? q * 180 : 180;
}

std::uint32_t phaseEventMask(FingerPhase phase) {
  switch (phase) {
    case FingerPhase::Moved: return kIOHIDDigitizerEventPosition;
    case FingerPhase::Began:
    case FingerPhase::Ended: break;
  }
  return kIOHIDDigitizerEventRange | kIOHIDDigitizerEventTouch;
}

DigitizerFinger DigitizerFinger::inPhase(std::int64_t index, FingerPhase phase, double x, double y, double pressure,
                                         double twist, std::uint32_t scriptMask) {
  const bool down = phase != FingerPhase::Ended;
  return DigitizerFinger{index, down, down, x, y, pressure, twist, phaseEventMask(phase) | scriptMask};
}

std::shared_ptr<HIDEvent> handEvent(std::uint64_t timestamp, const std::vector<DigitizerFinger>& fingers) {
  auto hand = std::make_shared<HIDEvent>(kIOHIDEventTypeDigitizer, timestamp);
  hand->setInteger(kIOHIDEventFieldIsBuiltIn, 1);
  hand->setInteger(kIOHIDEventFieldDigitizerIsDisplayIntegrated, 1);
  hand->setInteger(kIOHIDEventFieldDigitizerType, kIOHIDDigitizerTransducerTypeHand);
  for (const DigitizerFinger& f : fingers) {
    auto child = std::make_shared<HIDEvent>(kIOHIDEventTypeDigitizer, timestamp);
    child->setInteger(kIOHIDEventFieldDigitizerType, kIOHIDDigitizerTransducerTypeFinger);
    child->setInteger(kIOHIDEventFieldDigitizerIndex, f.index);
    child->setInteger(kIOHIDEventFieldDigitizerTouch, f.touch ? 1 : 0);
    child->setInteger(kIOHIDEventFieldDigitizerRange, f.range ? 1 : 0);
    child->setInteger(kIOHIDEventFieldDigitizerEventMask, f.eventMask);
    child->setFloat(kIOHIDEventFieldDigitizerX, f.x);
    child->setFloat(kIOHIDEventFieldDigitizerY, f.y);
    child->setFloat(kIOHIDEventFieldDigitizerPressure, f.pressure);
    child->setFloat(kIOHIDEventFieldDigitizerTwist, f.twist);
    hand->appendChild(std::move(child));
  }
  return hand;
}

// Both read an event as device code does, through the platform's accessors.
bool isBuiltInHandEvent(IOHIDEventRef event) {
  return IOHIDEventGetType(event) == kIOHIDEventTypeDigitizer &&
         IOHIDEventGetIntegerValue(event, kIOHIDEventFieldIsBuiltIn) != 0 &&
         IOHIDEventGetIntegerValue(event, kIOHIDEventFieldDigitizerIsDisplayIntegrated) != 0 &&
         IOHIDEventGetIntegerValue(event, kIOHIDEventFieldDigitizerType) == kIOHIDDigitizerTransducerTypeHand &&
         IOHIDEventGetChildren(event) != nullptr;
}

void handFingers(IOHIDEventRef event, std::vector<DigitizerFinger>& out) {
  out.clear();
  const auto* children = IOHIDEventGetChildren(event);
  if (!children) return;
  for (const auto& child : *children) {
    IOHIDEventRef c = child.get();
    if (IOHIDEventGetIntegerValue(c, kIOHIDEventFieldDigitizerType) != kIOHIDDigitizerTransducerTypeFinger) continue;
    out.push_back(DigitizerFinger{IOHIDEventGetIntegerValue(c, kIOHIDEventFieldDigitizerIndex),
                                  IOHIDEventGetIntegerValue(c, kIOHIDEventFieldDigitizerTouch) != 0,
                                  IOHIDEventGetIntegerValue(c, kIOHIDEventFieldDigitizerRange) != 0,
                                  IOHIDEventGetFloatValue(c, kIOHIDEventFieldDigitizerX),
                                  IOHIDEventGetFloatValue(c, kIOHIDEventFieldDigitizerY),
                                  IOHIDEventGetFloatValue(c, kIOHIDEventFieldDigitizerPressure),
                                  IOHIDEventGetFloatValue(c, kIOHIDEventFieldDigitizerTwist),
                                  IOHIDEventGetIntegerValue(c, kIOHIDEventFieldDigitizerEventMask)});
  }
}

std::shared_ptr<HIDEvent> keyboardEvent(std::uint64_t timestamp, std::int64_t page, std::int64_t usage, bool down) {
  auto event = std::make_shared<HIDEvent>(kIOHIDEventTypeKeyboard, timestamp);
  event->setInteger(kIOHIDEventFieldKeyboardUsagePage, page);
  event->setInteger(kIOHIDEventFieldKeyboardUsage, usage);
  event->setInteger(kIOHIDEventFieldKeyboardDown, down ? 1 : 0);
  return event;
}

}  // namespace znt::iokit
