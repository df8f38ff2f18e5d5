#include "znt/simulatetouch/simulate_touch.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>
#include <utf8proc.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <utility>

#include "hid_events.h"
#include "hid_player.h"
#include "znt/foundation/channel.h"
#include "znt/foundation/files.h"
#include "znt/foundation/json.h"
#include "znt/iokit/digitizer_hand.h"

namespace znt {

namespace {

// Key text as the log file can hold it: bytes that are not UTF-8 become
// U+FFFD. The in-process log keeps the bytes as given.
std::string validUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(text.size());
  while (left > 0) {
    utf8proc_int32_t codepoint = 0;
    const utf8proc_ssize_t n = utf8proc_iterate(p, left, &codepoint);
    if (n > 0) {
      out.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
      p += n;
      left -= n;
    } else {
      out += "\xEF\xBF\xBD";
      ++p;
      --left;
    }
  }
  return out;
}

// A value as the log file can hold it: text that is not UTF-8 gets U+FFFD
// for its bad bytes, and numbers JSON has no form for (NaN, infinities)
// become null. Only used when the value as given cannot be written.
Value loggable(const Value& value) {
  if (const std::string* text = value.asString()) return Value(validUtf8(*text));
  if (const Number* number = value.asNumber()) {
    return number->isFloatingPoint() && !std::isfinite(number->toDouble()) ? Value::null() : value;
  }
  if (const Array* array = value.asArray()) {
    Array out;
    out.reserve(array->size());
    for (const Value& element : *array) out.push_back(loggable(element));
    return out;
  }
  if (const Dictionary* dictionary = value.asDictionary()) {
    Dictionary out;
    for (const auto& [key, element] : *dictionary) out.set(key, loggable(element));
    return out;
  }
  return value;
}

// The file every call is appended to, or nullptr: read on every call.
const char* logFilePath() {
  const char* path = std::getenv("ZNT_SIMULATETOUCH_LOG");
  return path && *path ? path : nullptr;
}

// Appends one call to the log file at `path`.
void appendToLogFile(const char* path, std::string_view op, const Array& args) {
  std::optional<std::string> json = jsonFromValue(Dictionary{{"op", op}, {"args", args}});
  if (!json) {
    json = jsonFromValue(Dictionary{{"op", op}, {"args", loggable(Value(args))}});
  }
  static bool warned = false;
  std::string error;
  if (!json) {
    error = "cannot write the call as JSON";
  } else {
    json->push_back('\n');
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
      error = std::strerror(errno);
    } else {
      if (!znt::writeAll(fd, *json)) error = std::strerror(errno);
      ::close(fd);
    }
  }
  if (!error.empty() && !warned) {
    warned = true;  // once per process: a script should not drown in the same warning
    std::cerr << "simulatetouch: cannot append to " << path << ": " << error << "\n";
  }
}

// Whether anyone listens on the hid channel now: events are made only then.
bool heard() { return channelHasSubscribers(iokit::kHIDChannel); }

// Plays the events that build() makes, when anyone listens.
template <class Build>
void playHeard(HIDPlayer& player, Build&& build) {
  if (heard()) player.play(build());
}

double monotonicSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + now.tv_nsec * 1e-9;
}

}  // namespace

SimulateTouch::SimulateTouch() : player_(std::make_unique<HIDPlayer>()) {}

SimulateTouch::~SimulateTouch() = default;

SimulateTouch& SimulateTouch::sharedClient() {
  static SimulateTouch client;
  return client;
}

SimulateTouchCall SimulateTouch::LoggedCall::materialised() const {
  if (!touches) return SimulateTouchCall{op, args, time};
  return SimulateTouchCall{op, Array{touches->toValue()}, time};
}

void SimulateTouch::record(std::string_view op, Array args) {
  record(LoggedCall{std::string(op), std::move(args), std::nullopt, monotonicSeconds()});
}

void SimulateTouch::record(LoggedCall call) {
  std::lock_guard lock(mutex_);
  if (!failure_.empty()) throw std::runtime_error(failure_);
  if (const char* path = logFilePath()) {
    appendToLogFile(path, call.op, call.touches ? Array{call.touches->toValue()} : call.args);
  }
  if (capacity_ == 0) return;
  if (calls_.size() >= capacity_) calls_.pop_front();
  calls_.push_back(std::move(call));
}

void SimulateTouch::hold(std::string key, std::optional<KeyUsage> button, bool down) {
  {
    std::lock_guard lock(mutex_);
    if (down) {
      held_.insert(std::move(key));
      if (button) hidHeld_.insert(*button);
    } else {
      held_.erase(key);
      if (button) hidHeld_.erase(*button);
    }
  }
  if (button) playHeard(*player_, [&] { return std::vector<HIDPlayer::Timed>{keyEvent(*button, down)}; });
}

void SimulateTouch::press(std::string_view op, std::int64_t page, std::int64_t usage, int presses) {
  record(op, {});
  playHeard(*player_, [&] { return pressEvents({page, usage}, presses, kPressHold); });
}

void SimulateTouch::longPress(std::string_view op, std::int64_t page, std::int64_t usage) {
  record(op, {});
  playHeard(*player_, [&] { return pressEvents({page, usage}, 1, kLongPressHold); });
}

void SimulateTouch::down(std::string_view op, std::string key, std::int64_t page, std::int64_t usage) {
  record(op, {});
  hold(std::move(key), KeyUsage{page, usage}, true);
}

void SimulateTouch::up(std::string_view op, std::string key, std::int64_t page, std::int64_t usage) {
  record(op, {});
  hold(std::move(key), KeyUsage{page, usage}, false);
}

void SimulateTouch::sendEventStream(Value eventStream) {
  Array args;
  args.push_back(std::move(eventStream));
  record("sendEventStream:", std::move(args));
}

void SimulateTouch::sendEventStream(TouchRecord touches) {
  std::vector<HIDPlayer::Timed> events;
  if (heard()) events = hidEventsOfRecord(touches);
  record(LoggedCall{"sendEventStream:", {}, std::move(touches), monotonicSeconds()});
  if (!events.empty()) player_->play(std::move(events));
}

void SimulateTouch::setShouldShowTouches(bool show) {
  record("setShouldShowTouches:", {Value(show)});
  std::lock_guard lock(mutex_);
  showTouches_ = show;
}

void SimulateTouch::keyPress(std::string_view key) {
  record("keyPress:", {Value(key)});
  if (const auto usage = keyOfText(key)) playHeard(*player_, [&] { return pressEvents(*usage, 1, kPressHold); });
}

void SimulateTouch::keyDown(std::string_view key) {
  record("keyDown:", {Value(key)});
  hold(std::string(key), keyOfText(key), true);
}

void SimulateTouch::keyUp(std::string_view key) {
  record("keyUp:", {Value(key)});
  hold(std::string(key), keyOfText(key), false);
}

void SimulateTouch::otherPageUsagePress(std::int64_t page, std::int64_t usage) {
  record("otherPage:usagePress:", {Value(page), Value(usage)});
  playHeard(*player_, [&] { return pressEvents({page, usage}, 1, kPressHold); });
}

void SimulateTouch::otherPageUsageDown(std::int64_t page, std::int64_t usage) {
  record("otherPage:usageDown:", {Value(page), Value(usage)});
  hold(std::to_string(page) + ":" + std::to_string(usage), KeyUsage{page, usage}, true);
}

void SimulateTouch::otherPageUsageUp(std::int64_t page, std::int64_t usage) {
  record("otherPage:usageUp:", {Value(page), Value(usage)});
  hold(std::to_string(page) + ":" + std::to_string(usage), KeyUsage{page, usage}, false);
}

void SimulateTouch::releaseEveryKeys() {
  record("releaseEveryKeys", {});
  std::set<KeyUsage> down;
  {
    std::lock_guard lock(mutex_);
    held_.clear();
    down.swap(hidHeld_);
  }
  if (down.empty()) return;
  playHeard(*player_, [&] {
    std::vector<HIDPlayer::Timed> ups;
    for (const KeyUsage& button : down) ups.push_back(keyEvent(button, false));
    return ups;
  });
}

// The buttons' usages: znt/iokit/digitizer_hand.h.
using namespace iokit;

void SimulateTouch::menuPress() { press("menuPress", kHIDPageConsumer, kHIDUsageMenu); }
void SimulateTouch::menuLongPress() { longPress("menuLongPress", kHIDPageConsumer, kHIDUsageMenu); }
void SimulateTouch::menuDoublePress() { press("menuDoublePress", kHIDPageConsumer, kHIDUsageMenu, 2); }
void SimulateTouch::menuDown() { down("menuDown", "menu", kHIDPageConsumer, kHIDUsageMenu); }
void SimulateTouch::menuUp() { up("menuUp", "menu", kHIDPageConsumer, kHIDUsageMenu); }
void SimulateTouch::powerPress() { press("powerPress", kHIDPageConsumer, kHIDUsagePower); }
void SimulateTouch::powerLongPress() { longPress("powerLongPress", kHIDPageConsumer, kHIDUsagePower); }
void SimulateTouch::powerDoublePress() { press("powerDoublePress", kHIDPageConsumer, kHIDUsagePower, 2); }
void SimulateTouch::powerTriplePress() { press("powerTriplePress", kHIDPageConsumer, kHIDUsagePower, 3); }
void SimulateTouch::powerDown() { down("powerDown", "power", kHIDPageConsumer, kHIDUsagePower); }
void SimulateTouch::powerUp() { up("powerUp", "power", kHIDPageConsumer, kHIDUsagePower); }
void SimulateTouch::mutePress() { press("mutePress", kHIDPageTelephony, kHIDUsageMute); }
void SimulateTouch::muteDown() { down("muteDown", "mute", kHIDPageTelephony, kHIDUsageMute); }
void SimulateTouch::muteUp() { up("muteUp", "mute", kHIDPageTelephony, kHIDUsageMute); }
void SimulateTouch::volumeIncrementPress() { press("volumeIncrementPress", kHIDPageConsumer, kHIDUsageVolumeUp); }
void SimulateTouch::volumeIncrementDown() {
  down("volumeIncrementDown", "volumeIncrement", kHIDPageConsumer, kHIDUsageVolumeUp);
}
void SimulateTouch::volumeIncrementUp() { up("volumeIncrementUp", "volumeIncrement", kHIDPageConsumer, kHIDUsageVolumeUp); }
void SimulateTouch::volumeDecrementPress() { press("volumeDecrementPress", kHIDPageConsumer, kHIDUsageVolumeDown); }
void SimulateTouch::volumeDecrementDown() {
  down("volumeDecrementDown", "volumeDecrement", kHIDPageConsumer, kHIDUsageVolumeDown);
}
void SimulateTouch::volumeDecrementUp() {
  up("volumeDecrementUp", "volumeDecrement", kHIDPageConsumer, kHIDUsageVolumeDown);
}
void SimulateTouch::displayBrightnessIncrementPress() {
  press("displayBrightnessIncrementPress", kHIDPageConsumer, kHIDUsageBrightnessUp);
}
void SimulateTouch::displayBrightnessIncrementDown() {
  down("displayBrightnessIncrementDown", "displayBrightnessIncrement", kHIDPageConsumer, kHIDUsageBrightnessUp);
}
void SimulateTouch::displayBrightnessIncrementUp() {
  up("displayBrightnessIncrementUp", "displayBrightnessIncrement", kHIDPageConsumer, kHIDUsageBrightnessUp);
}
void SimulateTouch::displayBrightnessDecrementPress() {
  press("displayBrightnessDecrementPress", kHIDPageConsumer, kHIDUsageBrightnessDown);
}
void SimulateTouch::displayBrightnessDecrementDown() {
  down("displayBrightnessDecrementDown", "displayBrightnessDecrement", kHIDPageConsumer, kHIDUsageBrightnessDown);
}
void SimulateTouch::displayBrightnessDecrementUp() {
  up("displayBrightnessDecrementUp", "displayBrightnessDecrement", kHIDPageConsumer, kHIDUsageBrightnessDown);
}
void SimulateTouch::snapshotPress() { press("snapshotPress", kHIDPageConsumer, kHIDUsageSnapshot); }
void SimulateTouch::toggleOnScreenKeyboard() {
  press("toggleOnScreenKeyboard", kHIDPageConsumer, kHIDUsageKeyboardToggle);
}
void SimulateTouch::toggleSpotlight() { press("toggleSpotlight", kHIDPageConsumer, kHIDUsageSearch); }

std::vector<SimulateTouchCall> SimulateTouch::calls() const {
  std::lock_guard lock(mutex_);
  std::vector<SimulateTouchCall> out;
  out.reserve(calls_.size());
  for (const LoggedCall& call : calls_) out.push_back(call.materialised());
  return out;
}

void SimulateTouch::clearCalls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

std::size_t SimulateTouch::callLogCapacity() const {
  std::lock_guard lock(mutex_);
  return capacity_;
}

void SimulateTouch::setCallLogCapacity(std::size_t capacity) {
  std::lock_guard lock(mutex_);
  capacity_ = capacity;
  while (calls_.size() > capacity_) calls_.pop_front();
}

bool SimulateTouch::shouldShowTouches() const {
  std::lock_guard lock(mutex_);
  return showTouches_;
}

std::set<std::string> SimulateTouch::heldKeys() const {
  std::lock_guard lock(mutex_);
  return held_;
}

void SimulateTouch::finishPlaying() { player_->finish(); }

std::size_t SimulateTouch::pendingHIDEvents() const { return player_->pending(); }

void SimulateTouch::reset() {
  player_->discard();
  std::lock_guard lock(mutex_);
  calls_.clear();
  held_.clear();
  hidHeld_.clear();
  showTouches_ = false;
  failure_.clear();
}

void SimulateTouch::setFailure(std::string message) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(message);
}

}  // namespace znt
