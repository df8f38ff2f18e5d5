// zntsim notify post NAME: posts a Darwin notification to every program of
// the device that observes it.

#include <iostream>

#include "command.h"
#include "znt/foundation/notifications.h"

namespace znt::sim {

namespace {

int notifyPost(std::span<const std::string> args) {
  if (args.size() != 1 || args[0].empty()) return usageError("notify post takes one NAME");
  if (!postNotification(args[0])) {
    std::cerr << "zntsim: notify post: cannot post \"" << args[0] << "\"\n";
    return 1;
  }
  return 0;
}

}  // namespace

std::vector<Command> notifyCommands() {
  return {
      {{"notify", "post"}, "NAME", "Posts a notification, e.g. ch.zenta.notification.task.end.", notifyPost},
  };
}

}  // namespace znt::sim
