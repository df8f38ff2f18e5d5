#include "znt/simulatetouch/touch_record.h"

#include <utility>

namespace znt {

std::string_view touchPhaseName(TouchPhase phase) {
  switch (phase) {
    case TouchPhase::Began: return "began";
    case TouchPhase::Moved: return "moved";
    case TouchPhase::Ended: return "ended";
  }
  return "ended";
}

Value TouchEntry::toValue() const {
  return Dictionary{
      {"id", finger},
      {"finger", finger},
      {"inputType", "finger"},
      {"phase", touchPhaseName(phase)},
      {"x", x},
      {"y", y},
      {"pressure", pressure},
      {"twist", twist},
      {"mask", mask},
      {"minorRadius", 0.03},
      {"majorRadius", 0.04},
  };
}

// Built with set(), which moves, where an initializer list would copy the
// nested arrays.
Value TouchEvent::toValue() const {
  Dictionary event;
  event.set("coordinateSpace", "content");
  event.set("timeOffset", timeOffset);
  event.set("inputType", "hand");
  if (interpolation != TouchInterpolation::None) {
    event.set("interpolate", interpolation == TouchInterpolation::SimpleCurve ? "simpleCurve" : "linear");
    event.set("startEvent", endpoints.size() > 0 ? endpoints[0].toValue() : Value());
    event.set("endEvent", endpoints.size() > 1 ? endpoints[1].toValue() : Value());
    event.set("timestep", timestep);
  }
  Array hand;
  hand.reserve(touches.size());
  for (const TouchEntry& entry : touches) hand.push_back(entry.toValue());
  event.set("touches", std::move(hand));
  return event;
}

Value TouchRecord::toValue() const {
  Array list;
  list.reserve(events.size());
  for (const TouchEvent& event : events) list.push_back(event.toValue());
  Dictionary record;
  record.set("events", std::move(list));
  return record;
}

}  // namespace znt
