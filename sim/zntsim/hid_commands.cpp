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
// An event line is one JSON object (hid_json.h); without "time" the event is
// stamped as it is posted. Lines are posted as they are read, so a bad line
// stops the command after the lines before it were posted; the error names
// the line.

#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "command.h"
#include "hid_json.h"
#include "znt/foundation/channel.h"
#include "znt/foundation/json.h"
#include "znt/foundation/mach_time.h"
#include "znt/iokit/hid_event.h"

namespace znt::sim {

namespace {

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
    const auto event = hidEventFromJson(*json, mach_absolute_time(), error);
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
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                              std::chrono::duration<double>(timeout));
  while (!channelHasLiveSubscriber(iokit::kHIDChannel)) {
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
