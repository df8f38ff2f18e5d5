// eventrecorder: records fingers on the built-in screen and hardware buttons
// as a Lua script that replays them, written on standard output.
//
//   eventrecorder            record in the normal format
//   eventrecorder -l|-legacy record in the legacy format
//   eventrecorder KEY        record, and push one JSON record per line to the
//                            ProcQueue queue KEY
//   eventrecorder -q|-quit   exit at once, writing nothing
//
// Only a call with exactly one argument looks at it. SIGINT and SIGTERM finish
// the recording (the script tail is written, the exit status is 0), SIGUSR1
// pauses it and SIGUSR2 resumes it. The recording defaults (which volume
// buttons to record) follow the shared defaults of ProcQueue as they change.
//
// Threads: the main thread runs the main run loop, and on it the event handler
// and the actions of the signals, one after the other, in the order the
// signals arrived (signal_queue.h). The signals are blocked from the very
// start and their actions run on the run loop (never in the signal handler),
// so a signal that arrives during start-up waits for the loop instead of
// killing the program before its tail is written; once the tail is written,
// later signals are taken and ignored until the program has exited, with
// status 0 and its channel sockets removed. Standard output is written by the
// output queue's thread alone. The JSON records are pushed on a serial queue
// of their own, in order: a push can wait seconds on the queue's database,
// which must hold up neither the event handler (HID senders would drop events
// meanwhile) nor the signal actions. Pushes still queued at the finish are
// made before the program exits.

#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "event_script.h"
#include "output_writer.h"
#include "script_text.h"
#include "signal_queue.h"
#include "znt/foundation/dispatch_queue.h"
#include "znt/foundation/run_loop.h"
#include "znt/iokit/event_system_client.h"
#include "znt/procservice/proc_queue.h"
#include "znt/uikit/ui_screen.h"

// Marks the program as one of the product's; does nothing.
extern "C" __attribute__((visibility("default"), used)) void plugin_i_love_zentara() {}

namespace {

using namespace znt::recorder;

constexpr char kPushQueueLabel[] = "ch.zenta.queue.hidrecorder.push";

struct Options {
  bool quit = false;
  ScriptFormat format = ScriptFormat::Normal;
  std::optional<std::string> pushKey;
};

Options readCommandLine(int argc, char** argv) {
  Options options;
  if (argc != 2) return options;
  const std::string_view arg = argv[1];
  if (arg == "-q" || arg == "-quit") {
    options.quit = true;
  } else if (arg == "-l" || arg == "-legacy") {
    options.format = ScriptFormat::Legacy;
  } else if (!arg.starts_with("-")) {
    options.pushKey = std::string(arg);
  }
  return options;
}

// The process-wide state the HID callback and the signal actions share; all
// of it is used on the main thread only.
EventScript* gScript = nullptr;
IOHIDEventSystemClientRef gClient = nullptr;
OutputWriter* gOutput = nullptr;
bool gFinished = false;

void handleHIDEvent(void* /*target*/, void* /*refcon*/, IOHIDServiceRef /*service*/, IOHIDEventRef event) {
  gScript->handleEvent(event);
}

void pauseRecording() {
  if (gScript->pause(currentSeconds())) {
    IOHIDEventSystemClientUnscheduleFromRunLoop(gClient, znt::RunLoop::main(), znt::RunLoop::kDefaultMode);
  }
}

void resumeRecording() {
  if (gScript->resume(currentSeconds())) {
    IOHIDEventSystemClientScheduleWithRunLoop(gClient, znt::RunLoop::main(), znt::RunLoop::kDefaultMode);
  }
}

void finishRecording() {
  gFinished = true;
  IOHIDEventSystemClientUnregisterEventCallback(gClient, handleHIDEvent, nullptr, nullptr);
  IOHIDEventSystemClientUnscheduleFromRunLoop(gClient, znt::RunLoop::main(), znt::RunLoop::kDefaultMode);
  gOutput->write(scriptTail(gScript->format()), true);
  znt::RunLoop::main().stop();  // main() returns 0
}

void performSignal(int signal) {
  if (gFinished) return;  // the tail is out: nothing may follow it
  switch (signal) {
    case SIGUSR1: pauseRecording(); break;
    case SIGUSR2: resumeRecording(); break;
    default: finishRecording(); break;
  }
}

}  // namespace

int main(int argc, char** argv) {
  sigset_t actions;
  sigemptyset(&actions);
  for (int s : {SIGINT, SIGTERM, SIGUSR1, SIGUSR2}) sigaddset(&actions, s);
  pthread_sigmask(SIG_BLOCK, &actions, nullptr);  // inherited by every thread made below
  // A reader that goes away must not kill the recorder: failed writes are ignored.
  std::signal(SIGPIPE, SIG_IGN);

  const Options options = readCommandLine(argc, argv);
  if (options.quit) return 0;

  OutputWriter output(stdout);
  gOutput = &output;
  output.write(scriptHead(options.format), true);

  // Made before the signals are unblocked below, so that its thread never
  // takes one.
  std::optional<znt::DispatchQueue> pushQueue;
  EventScript::Push push;
  if (options.pushKey) {
    pushQueue.emplace(kPushQueueLabel);
    const std::string& key = *options.pushKey;  // outlives the queue
    push = [&pushQueue, &key](const std::string& json) {
      pushQueue->async([&key, record = znt::Value(json)] {
        ProcQueue::sharedClient()->unsafeProcQueuePushTailObject(record, key);
      });
    };
  }
  EventScript script(options.format, znt::UIScreen::mainScreen()._unjailedReferenceBoundsInPixels(), output,
                     std::move(push));
  gScript = &script;

  auto& mainLoop = znt::RunLoop::main();
  gClient = IOHIDEventSystemClientCreate(nullptr);
  IOHIDEventSystemClientScheduleWithRunLoop(gClient, mainLoop, znt::RunLoop::kDefaultMode);
  IOHIDEventSystemClientRegisterEventCallback(gClient, handleHIDEvent, nullptr, nullptr);

  ProcQueue::addRemoteDefaultsChangedMethod([](ProcQueue& self) {
    const int mode = volumeFilterModeFromDefaults(self.unsafeDefaultsDictionary());
    if (mode >= 0) gScript->setVolumeFilterMode(static_cast<unsigned>(mode));
  });

  SignalQueue signals(mainLoop, {SIGINT, SIGTERM, SIGUSR1, SIGUSR2}, performSignal);
  pthread_sigmask(SIG_UNBLOCK, &actions, nullptr);

  script.start(currentSeconds());
  mainLoop.run();

  IOHIDEventSystemClientRelease(gClient);
  return 0;
}
