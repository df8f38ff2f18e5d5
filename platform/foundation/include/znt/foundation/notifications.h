// Darwin-style notifications: process-wide names, no payload.
//
// A notification is posted by name and reaches every observer of that name in
// every process of the device, on the run loop each observer chose. Each name
// is a channel of its own ("notification." + name, see channel.h), so posting
// costs nothing for names that nobody observes and observers see only their
// names. As on the platform, a notification carries nothing but its name, and
// several posts in quick succession each arrive (none are merged).

#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "znt/foundation/channel.h"
#include "znt/foundation/run_loop.h"

namespace znt {

// Posts a notification; true when it could be sent (with or without
// observers).
bool postNotification(std::string_view name);

// Observes one notification name while it lives; the callback runs on the run
// loop given, with the name.
class NotificationObserver {
 public:
  using Callback = std::function<void(const std::string& name)>;

  // nullptr (with a reason in error) when the observer's socket cannot be made.
  [[nodiscard]] static std::unique_ptr<NotificationObserver> open(RunLoop& loop, std::string name, Callback callback,
                                                                  std::string* error = nullptr);

  [[nodiscard]] const std::string& name() const { return name_; }

 private:
  NotificationObserver() = default;

  std::string name_;
  std::unique_ptr<ChannelSubscription> subscription_;
};

// The channel a notification name travels on.
[[nodiscard]] std::string notificationChannel(std::string_view name);

}  // namespace znt
