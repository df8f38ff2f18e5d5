#include "event_stream.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "znt/simulatetouch/simulate_touch.h"

namespace znt::touch {

// The pool's phases are the service's, in the same order.
static_assert(static_cast<TouchPhase>(Phase::Began) == TouchPhase::Began &&
              static_cast<TouchPhase>(Phase::Moved) == TouchPhase::Moved &&
              static_cast<TouchPhase>(Phase::Ended) == TouchPhase::Ended);

TouchEntry fingerEntry(const ScreenSpace& space, int finger, Phase phase, CGPoint at, double pressure, double twist,
                       std::uint32_t mask) {
  const CGPoint fraction = space.serviceFraction(at);
  return TouchEntry{static_cast<std::int32_t>(finger), static_cast<TouchPhase>(phase), fraction.x, fraction.y,
                    pressure, twist, mask};
}

TouchEntry recordedEntry(const ScreenSpace& space, int finger, const FingerRecord& r) {
  return fingerEntry(space, finger, r.phase, {r.x, r.y}, servicePressure(r.pressure), serviceTwist(r.twist), r.mask);
}

void appendRecordedEntries(const ScreenSpace& space, const FingerPool& pool, int except, Hand& touches) {
  for (int finger = 1; finger <= kFingerCount; ++finger) {
    if (finger != except && pool.isInUse(finger)) touches.push_back(recordedEntry(space, finger, pool.record(finger)));
  }
}

TouchEvent plainEvent(double timeOffset, Hand touches) {
  TouchEvent event;
  event.timeOffset = timeOffset;
  event.touches = std::move(touches);
  return event;
}

TouchEvent interpolatedEvent(Interpolation interpolation, TouchEvent startEvent, TouchEvent endEvent,
                             double timestep) {
  TouchEvent event;
  event.interpolation =
      interpolation == Interpolation::SimpleCurve ? TouchInterpolation::SimpleCurve : TouchInterpolation::Linear;
  event.endpoints.reserve(2);
  event.endpoints.push_back(std::move(startEvent));
  event.endpoints.push_back(std::move(endEvent));
  event.timestep = timestep;
  return event;
}

TouchRecord eventStream(std::vector<TouchEvent> events) { return TouchRecord{std::move(events)}; }

void sendEvent(TouchEvent event) {
  TouchRecord record;
  record.events.push_back(std::move(event));
  SimulateTouch::sharedClient().sendEventStream(std::move(record));
}

}  // namespace znt::touch
