#include "event_stream.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "znt/simulatetouch/simulate_touch.h"

namespace znt::touch {

double servicePressure(double p) {
  if (std::isnan(p)) return 0;
  const double q = std::max(p / 10000, 0.0);
  return q < 1 ? q * 600 : 600;
}

double serviceTwist(double t) {
  if (std::isnan(t)) return -180;
  const double q = std::max(t / 100, -1.0);
  return q < 1 ? q * 180 : 180;
}

std::string_view phaseName(Phase phase) {
  switch (phase) {
    case Phase::Began: return "began";
    case Phase::Moved: return "moved";
    case Phase::Ended: return "ended";
  }
  return "ended";
}

Value fingerEntry(const ScreenSpace& space, int finger, Phase phase, CGPoint at, double pressure, double twist,
                  std::uint32_t mask) {
  const CGPoint fraction = space.serviceFraction(at);
  const auto number = static_cast<std::int32_t>(finger);
  return Dictionary{
      {"id", number},
      {"finger", number},
      {"inputType", "finger"},
      {"phase", phaseName(phase)},
      {"x", fraction.x},
      {"y", fraction.y},
      {"pressure", pressure},
      {"twist", twist},
      {"mask", mask},
      {"minorRadius", 0.03},
      {"majorRadius", 0.04},
  };
}

Value recordedEntry(const ScreenSpace& space, int finger, const FingerRecord& r) {
  return fingerEntry(space, finger, r.phase, {r.x, r.y}, servicePressure(r.pressure), serviceTwist(r.twist), r.mask);
}

void appendRecordedEntries(const ScreenSpace& space, const FingerPool& pool, int except, Array& touches) {
  for (int finger = 1; finger <= kFingerCount; ++finger) {
    if (finger != except && pool.isInUse(finger)) touches.push_back(recordedEntry(space, finger, pool.record(finger)));
  }
}

// Events carry arrays: they are built with set(), which moves, where an
// initializer list would copy the whole touches array.
Value plainEvent(double timeOffset, Array touches) {
  Dictionary event;
  event.set("coordinateSpace", "content");
  event.set("timeOffset", timeOffset);
  event.set("inputType", "hand");
  event.set("touches", std::move(touches));
  return event;
}

Value interpolatedEvent(Interpolation interpolation, Value startEvent, Value endEvent, double timestep) {
  Dictionary event;
  event.set("coordinateSpace", "content");
  event.set("timeOffset", 0.0);
  event.set("inputType", "hand");
  event.set("interpolate", interpolation == Interpolation::SimpleCurve ? "simpleCurve" : "linear");
  event.set("startEvent", std::move(startEvent));
  event.set("endEvent", std::move(endEvent));
  event.set("timestep", timestep);
  event.set("touches", Array{});
  return event;
}

Value eventStream(Array events) {
  Dictionary record;
  record.set("events", std::move(events));
  return record;
}

void sendEvent(Value event) {
  Array events;
  events.push_back(std::move(event));
  SimulateTouch::sharedClient().sendEventStream(eventStream(std::move(events)));
}

}  // namespace znt::touch
