// The HID event system client: how a process receives the device's HID events.
//
// A client is created unscheduled and receives nothing. Scheduled on a run
// loop, it subscribes to the hid channel and calls its registered callbacks on
// that loop, one event at a time, in the order the events were posted.
// Unscheduling ends the subscription: events posted while a client is
// unscheduled are never delivered to it, as on the platform (they are not
// kept for later). A client can be scheduled on one run loop at a time.
//
// Callbacks are (function, target, refcon) triples; the same triple registers
// once, and unregistering takes the same triple. An event reaches every
// callback registered when it arrives.
//
// All calls on one client are made on the thread of the run loop it is (or
// will be) scheduled on.

#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "znt/foundation/channel.h"
#include "znt/foundation/run_loop.h"
#include "znt/iokit/hid_event.h"

struct __IOHIDService;
using IOHIDServiceRef = __IOHIDService*;  // no services on the simulated device: always null

using IOHIDEventSystemClientEventCallback = void (*)(void* target, void* refcon, IOHIDServiceRef service,
                                                     IOHIDEventRef event);

namespace znt::iokit {

class EventSystemClient {
 public:
  EventSystemClient() = default;
  ~EventSystemClient() = default;
  EventSystemClient(const EventSystemClient&) = delete;
  EventSystemClient& operator=(const EventSystemClient&) = delete;

  // Starts delivery on a run loop; false (with a reason in error) when the
  // subscription cannot be made. Scheduling again on the same loop does
  // nothing; on another loop it moves the client there.
  bool scheduleWithRunLoop(RunLoop& loop, std::string_view mode, std::string* error = nullptr);
  // Stops delivery. Nothing when not scheduled on that loop.
  void unscheduleFromRunLoop(RunLoop& loop, std::string_view mode);
  [[nodiscard]] bool isScheduled() const { return subscription_ != nullptr; }

  void registerEventCallback(IOHIDEventSystemClientEventCallback callback, void* target, void* refcon);
  void unregisterEventCallback(IOHIDEventSystemClientEventCallback callback, void* target, void* refcon);

  // Hands an event to the registered callbacks at once, as if it had arrived
  // (for tests that step a client by hand). Scheduling does not matter here.
  void dispatchEvent(const HIDEvent& event);

 private:
  struct Registration {
    IOHIDEventSystemClientEventCallback callback;
    void* target;
    void* refcon;
    friend bool operator==(const Registration&, const Registration&) = default;
  };

  RunLoop* loop_ = nullptr;
  std::unique_ptr<ChannelSubscription> subscription_;
  std::vector<Registration> callbacks_;
};

}  // namespace znt::iokit

// The platform's calls, for code written against them.
using IOHIDEventSystemClientRef = znt::iokit::EventSystemClient*;

// Creates a client (the allocator is not used); release it with
// IOHIDEventSystemClientRelease.
IOHIDEventSystemClientRef IOHIDEventSystemClientCreate(void* allocator);
void IOHIDEventSystemClientRelease(IOHIDEventSystemClientRef client);
// Returns nothing, as on the platform; a failure to subscribe is written on
// standard error (the client then receives nothing until scheduled again).
void IOHIDEventSystemClientScheduleWithRunLoop(IOHIDEventSystemClientRef client, znt::RunLoop& loop,
                                               std::string_view mode);
void IOHIDEventSystemClientUnscheduleFromRunLoop(IOHIDEventSystemClientRef client, znt::RunLoop& loop,
                                                 std::string_view mode);
void IOHIDEventSystemClientRegisterEventCallback(IOHIDEventSystemClientRef client,
                                                 IOHIDEventSystemClientEventCallback callback, void* target,
                                                 void* refcon);
void IOHIDEventSystemClientUnregisterEventCallback(IOHIDEventSystemClientRef client,
                                                   IOHIDEventSystemClientEventCallback callback, void* target,
                                                   void* refcon);
