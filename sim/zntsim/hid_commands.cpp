// zntsim hid ...: the simulated device's HID event system, from outside.
//
//   zntsim hid post            posts events read as JSON lines on standard input
//   zntsim hid clock           prints the tick clock and its scale
//   zntsim hid wait-listener   waits until something listens to the hid channel
//
// Events posted while nothing listens are lost (the channel keeps nothing),
// so a script that starts a recorder in the background and posts right away
// runs `zntsim hid wait-listener` in between. A listener is a subscriber whose
// socket is live; a socket file left by a process that died does not count.
// Without --timeout the wait gives up after 10 seconds, with status 1.
//
// An event line is one JSON object:
//   {"type": 3, "page": 12, "usage": 48, "down": true}
//   {"type": 11, "builtin": true, "display_integrated": true, "transducer": 3,
//    "children": [{"transducer": 2, "index": 1, "touch": true, "range": true,
//                  "x": 0.5, "y": 0.25, "pressure": 300, "twist": 90, "mask": 2}]}
// Each key names one field of the event (see kFieldKeys); children are
// digitizer events unless they say otherwise, and carry their parent's
// timestamp. "time" is the timestamp in clock ticks; without it the event is
// stamped as it is posted. Lines are posted as they are read, so a bad line
// stops the command after the lines before it were posted; the error names
// the line.

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>
#include <thread>

#include "command.h"
#include "znt/foundation/channel.h"
#include "znt/foundation/device_root.h"
#include "znt/foundation/json.h"
#include "znt/foundation/mach_time.h"
#include "znt/iokit/hid_event.h"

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

int hidPost(std::span<const std::string> args) {
  if (!args.empty()) return usageError("hid post: events are read from standard input, one JSON object a line");
  std::string line;
  for (std::size_t number = 1; std::getline(std::cin, line); ++number) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    const auto fail = [&](const std::string& why) {
      std::cerr << "zntsim: hid post: line " << number << ": " << why << "\n";
      return 1;
    };
    std::string error;
    const auto json = valueFromJson(line, &error);
    if (!json) return fail(error);
    std::uint64_t time = 0;
    if (const Value* t = (*json)["time"]) {
      if (!isInteger(*t) || t->asNumber()->toInt64() < 0) return fail("\"time\" must be a tick count (see hid clock)");
      time = t->asNumber()->toUInt64();
    }
    const bool stampNow = !(*json)["time"];
    if (stampNow) time = mach_absolute_time();
    const auto event = eventFromJson(*json, kIOHIDEventTypeNULL, time, error);
    if (!event) return fail(error);
    if (iokit::postHIDEvent(*event, &error) < 0) return fail("cannot post: " + error);
  }
  return 0;
}

int hidClock(std::span<const std::string> args) {
  if (!args.empty()) return usageError("hid clock takes no arguments");
  mach_timebase_info_data_t scale{};
  mach_timebase_info(&scale);
  std::printf("%" PRIu64 " %" PRIu32 "/%" PRIu32 "\n", mach_absolute_time(), scale.numer, scale.denom);
  return 0;
}

constexpr double kDefaultListenerWait = 10;  // seconds

// True when a subscriber's socket in the folder is live: connecting a
// datagram socket to it works (and sends nothing); a dead one refuses.
bool hasLiveSubscriber(const std::string& folder) {
  const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd < 0) return false;  // nobody ever subscribed
  bool live = false;
  std::error_code error;
  for (auto it = std::filesystem::directory_iterator(folder, error); !live && !error && it != std::filesystem::end(it);
       it.increment(error)) {
    // Through the folder's descriptor: the short form of a long device path.
    const std::string path = "/proc/self/fd/" + std::to_string(folderFd) + "/" + it->path().filename().string();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) continue;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int probe = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (probe < 0) break;
    live = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(probe);
  }
  ::close(folderFd);
  return live;
}

int hidWaitListener(std::span<const std::string> args) {
  double timeout = kDefaultListenerWait;
  if (args.size() == 2 && args[0] == "--timeout") {
    char* end = nullptr;
    timeout = std::strtod(args[1].c_str(), &end);
    if (args[1].empty() || *end != '\0' || !(timeout >= 0) || !std::isfinite(timeout)) {
      return usageError("hid wait-listener: --timeout takes a number of seconds, 0 or more");
    }
  } else if (!args.empty()) {
    return usageError("hid wait-listener takes [--timeout SECONDS]");
  }
  const std::string folder = devicePath(channelDirectory(iokit::kHIDChannel));
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                              std::chrono::duration<double>(timeout));
  while (!hasLiveSubscriber(folder)) {
    if (std::chrono::steady_clock::now() >= deadline) {
      std::ostringstream what;
      what << "nothing listens to the hid channel after " << timeout << " s";
      return lacking("hid wait-listener", what.str(), "start eventrecorder or the SpringBoard host first");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return 0;
}

}  // namespace

std::vector<Command> hidCommands() {
  return {
      {{"hid", "post"}, "< EVENTS.jsonl",
       "Posts HID events, one JSON object a line on standard input, to the device's event system.", hidPost},
      {{"hid", "clock"}, "", "Prints the tick clock and its scale: TICKS NUMERATOR/DENOMINATOR (ns = ticks*n/d).",
       hidClock, DeviceUse::none},
      {{"hid", "wait-listener"}, "[--timeout SECONDS]",
       "Waits until something listens to HID events (a recorder, SpringBoard); status 1 after the time-out (10 s).",
       hidWaitListener},
  };
}

}  // namespace znt::sim
