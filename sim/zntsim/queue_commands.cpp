// zntsim queue ...: the named queues of ProcQueue.
//
//   zntsim queue list KEY   every object of the queue, oldest first, one a line
//   zntsim queue pop KEY    removes the oldest object and prints it
//
// Text objects print as they are; any other object prints as compact JSON.
// Popping an empty queue prints nothing and exits with status 1.

#include <iostream>

#include "command.h"
#include "znt/foundation/json.h"
#include "znt/procservice/proc_queue.h"

namespace znt::sim {

namespace {

bool printObject(const Value& object) {
  if (const std::string* text = object.asString()) {
    std::cout << *text << "\n";
    return true;
  }
  std::string error;
  const auto json = jsonFromValue(object, JsonStyle::Compact, &error);
  if (!json) {
    std::cerr << "zntsim: queue: an object JSON cannot show: " << error << "\n";
    return false;
  }
  std::cout << *json << "\n";
  return true;
}

// How a queue gets objects on the simulated device.
std::string queueFix(const std::string& key) {
  return "a recorder started as `eventrecorder " + key + "` pushes a record per event";
}

int queueList(std::span<const std::string> args) {
  if (args.size() != 1 || looksLikeOption(args[0])) return usageError("queue list takes KEY");
  ProcQueue store;
  const auto objects = store.procQueueObjects(args[0]);
  if (!objects) {
    std::cerr << "zntsim: queue list: cannot read the queues\n";
    return 1;
  }
  if (objects->empty()) return lacking("queue list", "queue \"" + args[0] + "\" is empty", queueFix(args[0]));
  bool ok = true;
  for (const auto& object : *objects) ok = printObject(object) && ok;
  return ok ? 0 : 1;
}

int queuePop(std::span<const std::string> args) {
  if (args.size() != 1 || looksLikeOption(args[0])) return usageError("queue pop takes KEY");
  ProcQueue store;
  const Value object = store.procQueuePopHeadObject(args[0]);
  if (object.isAbsent()) return lacking("queue pop", "queue \"" + args[0] + "\" is empty", queueFix(args[0]));
  return printObject(object) ? 0 : 1;
}

}  // namespace

std::vector<Command> queueCommands() {
  return {
      {{"queue", "list"}, "KEY", "Prints every object of a ProcQueue queue, oldest first, one a line; status 1 when it is empty.", queueList},
      {{"queue", "pop"}, "KEY", "Removes the oldest object of a ProcQueue queue and prints it; status 1 when it is empty.", queuePop},
  };
}

}  // namespace znt::sim
