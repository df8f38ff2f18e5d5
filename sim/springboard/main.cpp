// The simulated SpringBoard: the device's SpringBoard process, as far as the
// toolkit's SpringBoard libraries live in it.
//
//   /System/Library/CoreServices/SpringBoard.app/SpringBoard [--log DEVICE-PATH]
//
// In order: registers its classes (springboard_app.h), loads the injected
// libraries whose filters match it (its main bundle is "com.apple.springboard"),
// then on the main run loop finishes launching (`applicationDidFinishLaunching:`
// through the runtime, so hooks run), shows its home screen, subscribes to the hid channel, and once
// launched and every readiness hold is released (readiness.h) opens the
// screen socket (screen_protocol.h). Once a second it asks -allowIdleSleep
// when the device has been idle (springboard_app.h). Runs until SIGTERM or SIGINT, then closes
// the socket and exits with status 0.
//
// --log appends standard error (and so the libraries' diagnostics) to a
// device file; `zntsim springboard start` passes /var/log/SpringBoard.log.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

#include "screen_input.h"
#include "screen_protocol.h"
#include "screen_server.h"
#include "springboard_app.h"
#include "znt/foundation/device_profile.h"
#include "znt/foundation/device_root.h"
#include "znt/foundation/dispatch_queue.h"
#include "znt/foundation/files.h"
#include "znt/foundation/run_loop.h"
#include "znt/iokit/event_system_client.h"
#include "znt/runtime/injection.h"
#include "znt/runtime/readiness.h"

namespace {

using namespace znt;
using namespace znt::springboard;

bool redirectStandardError(const std::string& deviceLog) {
  const std::string path = devicePath(deviceLog);
  (void)createDeviceDirectories(deviceLog.substr(0, deviceLog.rfind('/')));
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return false;
  const bool ok = ::dup2(fd, STDERR_FILENO) >= 0;
  ::close(fd);
  return ok;
}

void handleHIDEvent(void*, void*, IOHIDServiceRef, IOHIDEventRef event) {
  noteHIDEvent();
  (void)runtime::sendMessage(sharedApplication(), "__handleHIDEvent:",
                             {iokit::hidEventObject(std::make_shared<const iokit::HIDEvent>(*event))});
  reportTouches(*event);
}

// {"request": "dragWebView", "id": N, "from": [x, y], "to": [x, y], "steps": S}
Value dragAnswer(const Value& request) {
  auto point = [](const Value* value) -> std::optional<CGPoint> {
    const Array* xy = value ? value->asArray() : nullptr;
    if (!xy || xy->size() != 2 || !(*xy)[0].asNumber() || !(*xy)[1].asNumber()) return std::nullopt;
    return CGPoint{(*xy)[0].asNumber()->toDouble(), (*xy)[1].asNumber()->toDouble()};
  };
  const Value* id = request["id"];
  const Value* steps = request["steps"];
  const auto from = point(request["from"]), to = point(request["to"]);
  if (!id || !id->asNumber() || !from || !to || (steps && !steps->asNumber())) {
    return Dictionary{{"error", "dragWebView takes \"id\", \"from\" and \"to\" ([x, y]) and \"steps\""}};
  }
  CGRect frame;
  std::string error;
  if (!dragWebView(id->asNumber()->toInt64(), *from, *to, steps ? static_cast<int>(steps->asNumber()->toInt64()) : 10,
                   &frame, &error)) {
    return Dictionary{{"error", error}};
  }
  return Dictionary{{"dragged", id->asNumber()->toInt64()},
                    {"frame", snapshotValue(frame)}};
}

// {"request": NAME, KEY: text}: the alert on screen acted on with the text;
// the answer gives the text back under DONE.
Value alertAnswer(const Value& request, const std::string& name, const char* key, const char* done,
                  bool (*act)(const std::string&, std::string*)) {
  const Value* text = request[key];
  if (!text || !text->asString()) return Dictionary{{"error", name + " takes \"" + key + "\": a text"}};
  std::string error;
  if (!act(*text->asString(), &error)) return Dictionary{{"error", error}};
  return Dictionary{{done, *text->asString()}};
}

Value answer(const Value& request) {
  const Value* kind = request["request"];
  const std::string name = kind && kind->asString() ? *kind->asString() : std::string();
  if (name == "ping") return Dictionary{{"ready", true}, {"pid", static_cast<std::int64_t>(::getpid())}};
  if (name == "snapshot") return springBoardSnapshot();
  if (name == "setScreenDim") {
    const Value* dim = request["dim"];
    if (!dim || !dim->asBoolean()) return Dictionary{{"error", "setScreenDim takes \"dim\": true or false"}};
    runtime::instanceCast<BacklightController>(sharedBacklightController())->screenDim = *dim->asBoolean();
    return Dictionary{{"dim", *dim->asBoolean()}};
  }
  if (name == "tapAlertButton") return alertAnswer(request, name, "title", "tapped", tapAlertButton);
  if (name == "typeAlertText") return alertAnswer(request, name, "text", "typed", typeIntoAlert);
  if (name == "dragWebView") return dragAnswer(request);
  return Dictionary{{"error", "unknown request '" + name + "'"}};
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--log") == 0 && i + 1 < argc) {
      if (!redirectStandardError(argv[++i])) std::cerr << "SpringBoard: cannot log to " << argv[i] << "\n";
    }
  }
  RunLoop& mainLoop = RunLoop::main();
  SignalSource stop(mainLoop, {SIGTERM, SIGINT}, [&](int) { mainLoop.stop(); });

  registerSpringBoardClasses();
  runtime::injectLibraries();

  iokit::EventSystemClient hid;
  std::unique_ptr<ScreenServer> server;
  // The backlight controller's idle check, once a second.
  const auto idleTime = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(DeviceProfile::load().idleTimeSeconds));
  Timer idleCheck(mainLoop, std::chrono::seconds(1), std::chrono::seconds(1),
                  [idleTime] { requestIdleSleepIfIdle(idleTime); });
  int status = 0;
  DispatchQueue::main().async([&] {
    const Value& app = sharedApplication();
    (void)runtime::sendMessage(app, "applicationDidFinishLaunching:", {app});
    showHomeScreen();
    hid.registerEventCallback(handleHIDEvent, nullptr, nullptr);
    std::string error;
    if (!hid.scheduleWithRunLoop(mainLoop, RunLoop::kDefaultMode, &error)) {
      std::cerr << "SpringBoard: no HID events: " << error << "\n";
    }
    // Ready once launched and every injected library has released its hold.
    runtime::launchFinished([&] {
      DispatchQueue::main().async([&] {
        std::string openError;
        server = ScreenServer::open(mainLoop, answer, &openError);
        if (!server) {
          std::cerr << "SpringBoard: cannot serve the screen: " << openError << "\n";
          status = 1;
          mainLoop.stop();
        }
      });
    });
  });
  mainLoop.run();

  server.reset();
  hid.unscheduleFromRunLoop(mainLoop, RunLoop::kDefaultMode);
  return status;
}
