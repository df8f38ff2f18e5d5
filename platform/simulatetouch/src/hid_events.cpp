#include "hid_events.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

#include "znt/iokit/digitizer_hand.h"

namespace znt {

namespace {

// An interpolated move is stepped at most this often, whatever its timestep.
constexpr double kMaxSteps = 10000;

iokit::FingerPhase fingerPhase(TouchPhase phase) {
  switch (phase) {
    case TouchPhase::Began: return iokit::FingerPhase::Began;
    case TouchPhase::Moved: return iokit::FingerPhase::Moved;
    case TouchPhase::Ended: break;
  }
  return iokit::FingerPhase::Ended;
}

iokit::DigitizerFinger digitizerFinger(const TouchEntry& e) {
  return iokit::DigitizerFinger::inPhase(e.finger, fingerPhase(e.phase), e.x, e.y, e.pressure, e.twist, e.mask);
}

void appendHand(double offset, const std::vector<TouchEntry>& touches, std::vector<HIDPlayer::Timed>& out) {
  if (touches.empty()) return;
  std::vector<iokit::DigitizerFinger> fingers;
  fingers.reserve(touches.size());
  for (const TouchEntry& entry : touches) fingers.push_back(digitizerFinger(entry));
  out.push_back({offset, iokit::handEvent(0, fingers)});
}

double lerp(double a, double b, double f) { return a + (b - a) * f; }

void appendInterpolated(const TouchEvent& event, std::vector<HIDPlayer::Timed>& out) {
  if (event.endpoints.size() != 2) return;
  const TouchEvent& start = event.endpoints[0];
  const TouchEvent& end = event.endpoints[1];
  const double duration = end.timeOffset - start.timeOffset;
  if (start.touches.size() != 1 || end.touches.size() != 1 || !(duration > 0) || !(event.timestep > 0) ||
      !std::isfinite(duration)) {
    appendHand(event.timeOffset + start.timeOffset, start.touches, out);
    appendHand(event.timeOffset + end.timeOffset, end.touches, out);
    return;
  }
  const TouchEntry& a = start.touches[0];
  const TouchEntry& b = end.touches[0];
  const double steps = std::min(std::ceil(duration / event.timestep), kMaxSteps);
  for (double k = 0; k <= steps; ++k) {
    const double elapsed = std::min(duration, k * duration / steps);
    double f = elapsed / duration;
    if (event.interpolation == TouchInterpolation::SimpleCurve) f = f * f * (3 - 2 * f);
    TouchEntry step = k == steps ? b : a;
    step.x = lerp(a.x, b.x, f);
    step.y = lerp(a.y, b.y, f);
    step.pressure = lerp(a.pressure, b.pressure, f);
    step.twist = lerp(a.twist, b.twist, f);
    appendHand(event.timeOffset + start.timeOffset + elapsed, {step}, out);
  }
}

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::vector<HIDPlayer::Timed> hidEventsOfRecord(const TouchRecord& record) {
  std::vector<HIDPlayer::Timed> out;
  for (const TouchEvent& event : record.events) {
    if (event.interpolation == TouchInterpolation::None) {
      appendHand(event.timeOffset, event.touches, out);
    } else {
      appendInterpolated(event, out);
    }
  }
  return out;
}

std::optional<KeyUsage> keyOfText(std::string_view text) {
  using namespace iokit;
  if (text.size() == 1) {
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    if (c >= 'a' && c <= 'z') return KeyUsage{kHIDPageKeyboard, 4 + (c - 'a')};
    if (c >= '1' && c <= '9') return KeyUsage{kHIDPageKeyboard, 30 + (c - '1')};
    if (c == '0') return KeyUsage{kHIDPageKeyboard, 39};
    static constexpr std::string_view kPunctuation = "\n\x1b\b\t -=[]\\#;'`,./";
    const auto at = kPunctuation.find(c);
    if (at != std::string_view::npos) return KeyUsage{kHIDPageKeyboard, 40 + static_cast<std::int64_t>(at)};
    return std::nullopt;
  }
  const std::string name = lowered(text);
  if (name == "snapshot") return KeyUsage{kHIDPageConsumer, kHIDUsageSnapshot};
  if (name == "spotlight") return KeyUsage{kHIDPageConsumer, kHIDUsageSearch};
  if (name == "toggle_keyboard" || name == "show_hide_keyboard") return KeyUsage{kHIDPageConsumer, kHIDUsageKeyboardToggle};
  if (name == "return") return KeyUsage{kHIDPageKeyboard, 40};
  if (name == "escape") return KeyUsage{kHIDPageKeyboard, 41};
  if (name == "backspace") return KeyUsage{kHIDPageKeyboard, 42};
  if (name == "tab") return KeyUsage{kHIDPageKeyboard, 43};
  if (name == "space") return KeyUsage{kHIDPageKeyboard, 44};
  return std::nullopt;
}

HIDPlayer::Timed keyEvent(KeyUsage key, bool down, double offset) {
  return {offset, iokit::keyboardEvent(0, key.page, key.usage, down)};
}

std::vector<HIDPlayer::Timed> pressEvents(KeyUsage key, int presses, double hold) {
  std::vector<HIDPlayer::Timed> out;
  for (int i = 0; i < presses; ++i) {
    out.push_back(keyEvent(key, true, i * kPressInterval));
    out.push_back(keyEvent(key, false, i * kPressInterval + hold));
  }
  return out;
}

}  // namespace znt
