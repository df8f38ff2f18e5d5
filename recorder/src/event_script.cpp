#include "event_script.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "znt/foundation/json.h"
#include "znt/foundation/mach_time.h"
#include "znt/iokit/digitizer_hand.h"

namespace znt::recorder {

namespace {

// Rounding to the nearest integer, halves away from zero.
std::int32_t roundInt32(double v) { return static_cast<std::int32_t>(std::lround(v)); }
std::int64_t roundInt64(double v) { return static_cast<std::int64_t>(std::llround(v)); }

bool contains(const std::vector<std::uint64_t>& set, std::uint64_t member) {
  return std::find(set.begin(), set.end(), member) != set.end();
}
void erase(std::vector<std::uint64_t>& set, std::uint64_t member) { std::erase(set, member); }

// The platform's boolValue of a setting: booleans and numbers by value; text
// is true when, after spaces, a sign and leading zeros, it begins with Y, T or
// a digit from 1 to 9 (in either case).
bool boolValue(const Value* value) {
  if (!value) return false;
  if (const bool* b = value->asBoolean()) return *b;
  if (const Number* n = value->asNumber()) return n->toDouble() != 0;
  if (const std::string* s = value->asString()) {
    std::size_t i = 0;
    while (i < s->size() && std::isspace(static_cast<unsigned char>((*s)[i]))) ++i;
    if (i < s->size() && ((*s)[i] == '+' || (*s)[i] == '-')) ++i;
    while (i < s->size() && (*s)[i] == '0') ++i;
    if (i == s->size()) return false;
    const char c = (*s)[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
  }
  return false;
}

}  // namespace

double secondsFromTicks(std::uint64_t ticks) {
  static const mach_timebase_info_data_t scale = [] {
    mach_timebase_info_data_t info{};
    mach_timebase_info(&info);
    return info;
  }();
  return static_cast<double>(ticks * scale.numer) / scale.denom / 1000000000.0;
}

double currentSeconds() { return secondsFromTicks(mach_absolute_time()); }

int volumeFilterModeFromDefaults(const Value& defaults) {
  if (!defaults.asDictionary()) return -1;
  const Value* recording = defaults["ch.zenta.defaults.recording"];
  if (!recording || !recording->asDictionary()) return -1;
  const bool up = boolValue((*recording)["record_volume_up"]);
  const bool down = boolValue((*recording)["record_volume_down"]);
  return (down ? 2 : 0) + (up ? 1 : 0);
}

std::string_view keyName(std::int64_t page, std::int64_t usage) {
  using namespace iokit;
  if (page == kHIDPageConsumer) {
    switch (usage) {
      case kHIDUsagePower: return "LOCK";
      case kHIDUsageVolumeUp: return "VOLUMEUP";
      case kHIDUsageVolumeDown: return "VOLUMEDOWN";
      case kHIDUsageMenu: return "HOMEBUTTON";
      default: break;
    }
  } else if (page == kHIDPageTelephony && usage == kHIDUsageMute) {
    return "MUTE";
  }
  return {};
}

EventScript::EventScript(ScriptFormat format, CGRect referenceBounds, OutputWriter& output, Push push)
    : format_(format), bounds_(referenceBounds), output_(output), push_(std::move(push)) {}

void EventScript::start(double now) { timeOrigin_ = lastEventTime_ = now; }

bool EventScript::pause(double now) {
  if (paused_) return false;
  pauseStart_ = now;
  paused_ = true;
  return true;
}

bool EventScript::resume(double now) {
  if (!paused_) return false;
  timeOrigin_ += now - pauseStart_;
  paused_ = false;
  return true;
}


void EventScript::append(Hex8 hex) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  char out[10] = {'0', 'x'};
  for (int i = 0; i < 8; ++i) out[2 + i] = kDigits[(hex.value >> (28 - 4 * i)) & 15];
  text_.append(out, sizeof out);
}

void EventScript::handleEvent(IOHIDEventRef event) {
  const auto type = IOHIDEventGetType(event);
  const auto timestamp = IOHIDEventGetTimeStamp(event);
  if (type == kIOHIDEventTypeKeyboard) {
    const std::int64_t page = IOHIDEventGetIntegerValue(event, kIOHIDEventFieldKeyboardUsagePage);
    const std::int64_t usage = IOHIDEventGetIntegerValue(event, kIOHIDEventFieldKeyboardUsage);
    const unsigned mode = volumeFilterMode_;
    if (page == iokit::kHIDPageConsumer && ((usage == iokit::kHIDUsageVolumeUp && !(mode & 1u)) ||
                                            (usage == iokit::kHIDUsageVolumeDown && !(mode & 2u)))) {
      return;
    }
  } else if (type == kIOHIDEventTypeDigitizer) {
    if (!iokit::isBuiltInHandEvent(event)) return;
  } else {
    return;
  }
  if (lastEventTimestamp_ != 0 && lastEventTimestamp_ == timestamp) return;

  const double t = secondsFromTicks(timestamp);
  const std::int64_t ms = roundInt64((t - timeOrigin_) * 1000);
  text_.clear();
  if (type == kIOHIDEventTypeKeyboard) {
    handleKey(event, t, ms);
  } else {
    handleTouch(event, t, ms);
  }
  if (!text_.empty()) output_.write(text_, false);
}

void EventScript::handleTouch(IOHIDEventRef event, double t, std::int64_t ms) {
  const CGRect bounds = bounds_;
  iokit::handFingers(event, digitizerFingers_);
  fingers_.clear();
  for (const iokit::DigitizerFinger& d : digitizerFingers_) {
    Finger f{};
    f.index = d.index;
    f.touch = d.touch;
    f.range = d.range;
    f.x = d.x;
    f.y = d.y;
    if (!CGRectIsNull(bounds)) {
      f.x = iokit::pixelFromFraction(d.x, bounds.origin.x, bounds.size.width);
      f.y = iokit::pixelFromFraction(d.y, bounds.origin.y, bounds.size.height);
    }
    f.pressure = d.pressure;
    f.twist = d.twist;
    f.smsk = (d.eventMask >> 16) & 0xFF00;
    f.emsk = d.eventMask & 0xFFFFFFFF;
    fingers_.push_back(f);
  }

  const bool normal = format_ == ScriptFormat::Normal;
  const bool gesture = normal && fingers_.size() > 1;
  if (gesture) appendLine("RA(", ms, ",touch.hand_begin)\n");
  bool produced = false;
  for (const Finger& f : fingers_) {
    const auto index = static_cast<std::uint64_t>(f.index);
    const std::uint64_t i = index;
    const std::int32_t x = roundInt32(f.x), y = roundInt32(f.y);
    if (!f.touch) {
      if (!contains(fingersDown_, index)) continue;
      if (normal) {
        appendLine("RA(", ms, ",touch.off,", i, ',', x, ',', y, ")\n");
      } else {
        appendLine("touch.off(", i, ", ", x, ", ", y, ")\n");
      }
      erase(fingersDown_, index);
      pushFinger(f, IOHIDEventGetTimeStamp(event), "touch.off");
    } else {
      if (!normal && t - lastEventTime_ >= 0.001) {
        appendLine("sys.msleep(", static_cast<std::uint64_t>(roundInt64((t - lastEventTime_) * 1000)), ")\n");
      }
      if (contains(fingersDown_, index)) {
        const std::int32_t pressure = roundInt32(iokit::scriptPressure(f.pressure));
        const std::int32_t twist = roundInt32(iokit::scriptTwist(f.twist));
        if (normal) {
          appendLine("RA(", ms, ",touch.move,", i, ',', x, ',', y, ',', pressure, ',', twist, ")\n");
        } else {
          appendLine("touch.move(", i, ", ", x, ", ", y, ", ", pressure, ", ", twist, ")\n");
        }
        pushFinger(f, IOHIDEventGetTimeStamp(event), "touch.move");
      } else {
        const auto m = static_cast<std::uint32_t>(f.emsk) & 0xFFFF0000u;
        if (m == 0) {
          if (normal) {
            appendLine("RA(", ms, ",touch.on,", i, ',', x, ',', y, ")\n");
          } else {
            appendLine("touch.on(", i, ", ", x, ", ", y, ")\n");
          }
        } else if (normal) {
          appendLine("RA(", ms, ",touch.on,", i, ',', x, ',', y, ',', Hex8{m}, ")\n");
        } else {
          appendLine("touch.on(", i, ", ", x, ", ", y, ", ", Hex8{m}, ")\n");
        }
        fingersDown_.push_back(index);
        pushFinger(f, IOHIDEventGetTimeStamp(event), "touch.on");
      }
    }
    blankLinePending_ = true;
    produced = true;
  }
  if (gesture) appendLine("RA(", ms, ",touch.hand_end)\n");
  if (produced) endEvent(IOHIDEventGetTimeStamp(event), t);
}

void EventScript::handleKey(IOHIDEventRef event, double t, std::int64_t ms) {
  const std::int64_t page = IOHIDEventGetIntegerValue(event, kIOHIDEventFieldKeyboardUsagePage);
  const std::int64_t usage = IOHIDEventGetIntegerValue(event, kIOHIDEventFieldKeyboardUsage);
  const bool down = IOHIDEventGetIntegerValue(event, kIOHIDEventFieldKeyboardDown) != 0;
  const std::uint64_t identity = static_cast<std::uint64_t>(page) * 65536 + static_cast<std::uint64_t>(usage);
  if (down == contains(keysDown_, identity)) return;  // already down, or not down

  const char* verb = down ? "down" : "up";
  if (format_ == ScriptFormat::Normal) {
    appendLine("RA(", ms, ",key.", verb, ',', page, ',', usage, ")\n");
  } else {
    appendLine("key.", verb, '(', page, ',', usage, ")\n");
  }
  if (down) {
    keysDown_.push_back(identity);
  } else {
    erase(keysDown_, identity);
  }
  blankLinePending_ = true;
  const std::string_view name = keyName(page, usage);
  if (!name.empty()) {
    text_ += "  -- ";
    text_ += name;
  }
  text_ += '\n';
  if (push_) {
    const Dictionary record{{"type", "key"},
                            {"time", IOHIDEventGetTimeStamp(event)},
                            {"page", page},
                            {"usage", usage},
                            {"down", down},
                            {"event_type", "key"},
                            {"event_name", down ? "key.down" : "key.up"},
                            {"key_name", std::string(name)}};
    if (auto json = jsonFromValue(record)) push_(*json);
  }
  endEvent(IOHIDEventGetTimeStamp(event), t);
}

void EventScript::endEvent(std::uint64_t timestamp, double t) {
  if (fingersDown_.empty() && keysDown_.empty() && blankLinePending_) {
    text_ += '\n';
    blankLinePending_ = false;
  }
  lastEventTimestamp_ = timestamp;
  lastEventTime_ = t;
}

void EventScript::pushFinger(const Finger& f, std::uint64_t timestamp, const char* eventName) {
  if (!push_) return;
  const Dictionary record{{"type", "touch"},   {"time", timestamp},     {"index", f.index},
                          {"touch", f.touch},  {"range", f.range},      {"x", f.x},
                          {"y", f.y},          {"pressure", f.pressure}, {"twist", f.twist},
                          {"smsk", f.smsk},    {"emsk", f.emsk},        {"event_type", "touch"},
                          {"event_name", eventName}};
  // A record that JSON cannot hold (a non-finite value) is not pushed; its
  // line is written all the same.
  if (auto json = jsonFromValue(record)) push_(*json);
}

}  // namespace znt::recorder
