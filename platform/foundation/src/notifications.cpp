#include "znt/foundation/notifications.h"

namespace znt {

std::string notificationChannel(std::string_view name) { return "notification." + std::string(name); }

bool postNotification(std::string_view name) {
  return postToChannel(notificationChannel(name), Value(Dictionary{{"name", std::string(name)}})) >= 0;
}

std::unique_ptr<NotificationObserver> NotificationObserver::open(RunLoop& loop, std::string name, Callback callback,
                                                                 std::string* error) {
  std::unique_ptr<NotificationObserver> observer(new NotificationObserver());
  observer->name_ = std::move(name);
  observer->subscription_ = ChannelSubscription::open(
      loop, notificationChannel(observer->name_),
      [name = observer->name_, callback = std::move(callback)](const Value&) { callback(name); }, error);
  if (!observer->subscription_) return nullptr;
  return observer;
}

}  // namespace znt
