#include "znt/iokit/event_system_client.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace znt::iokit {

bool EventSystemClient::scheduleWithRunLoop(RunLoop& loop, std::string_view /*mode*/, std::string* error) {
  if (subscription_ && loop_ == &loop) return true;
  subscription_.reset();
  subscription_ = ChannelSubscription::open(
      loop, kHIDChannel,
      [this](const Value& message) {
        if (const auto event = hidEventFromValue(message)) dispatchEvent(*event);
      },
      error);
  loop_ = subscription_ ? &loop : nullptr;
  return subscription_ != nullptr;
}

void EventSystemClient::unscheduleFromRunLoop(RunLoop& loop, std::string_view /*mode*/) {
  if (loop_ != &loop) return;
  subscription_.reset();
  loop_ = nullptr;
}

void EventSystemClient::registerEventCallback(IOHIDEventSystemClientEventCallback callback, void* target,
                                              void* refcon) {
  const Registration registration{callback, target, refcon};
  if (std::find(callbacks_.begin(), callbacks_.end(), registration) == callbacks_.end()) {
    callbacks_.push_back(registration);
  }
}

void EventSystemClient::unregisterEventCallback(IOHIDEventSystemClientEventCallback callback, void* target,
                                                void* refcon) {
  std::erase(callbacks_, Registration{callback, target, refcon});
}

void EventSystemClient::dispatchEvent(const HIDEvent& event) {
  // A callback may register or unregister: walk a copy.
  const auto callbacks = callbacks_;
  for (const auto& r : callbacks) r.callback(r.target, r.refcon, nullptr, &event);
}

}  // namespace znt::iokit

IOHIDEventSystemClientRef IOHIDEventSystemClientCreate(void* /*allocator*/) {
  return new znt::iokit::EventSystemClient();
}

void IOHIDEventSystemClientRelease(IOHIDEventSystemClientRef client) { delete client; }

void IOHIDEventSystemClientScheduleWithRunLoop(IOHIDEventSystemClientRef client, znt::RunLoop& loop,
                                               std::string_view mode) {
  // The platform call returns nothing; a client that cannot listen says so
  // rather than receive nothing in silence.
  std::string error;
  if (!client->scheduleWithRunLoop(loop, mode, &error)) {
    std::fprintf(stderr, "IOHIDEventSystemClientScheduleWithRunLoop: cannot receive HID events: %s\n", error.c_str());
  }
}

void IOHIDEventSystemClientUnscheduleFromRunLoop(IOHIDEventSystemClientRef client, znt::RunLoop& loop,
                                                 std::string_view mode) {
  client->unscheduleFromRunLoop(loop, mode);
}

void IOHIDEventSystemClientRegisterEventCallback(IOHIDEventSystemClientRef client,
                                                 IOHIDEventSystemClientEventCallback callback, void* target,
                                                 void* refcon) {
  client->registerEventCallback(callback, target, refcon);
}

void IOHIDEventSystemClientUnregisterEventCallback(IOHIDEventSystemClientRef client,
                                                   IOHIDEventSystemClientEventCallback callback, void* target,
                                                   void* refcon) {
  client->unregisterEventCallback(callback, target, refcon);
}
