// zntsim supervisor ...: the script supervisor of the device.
//
//   zntsim supervisor status        the state as the supervisor published it:
//                                   its number and meaning, the running task's
//                                   process group and name, the last error
//   zntsim supervisor select NAME   makes NAME (relative to the scripts folder)
//                                   the selected script
//
// The supervisor runs inside the program that launched its task (SpringBoard
// on the simulated device); status reads what it published on the device.

#include <iostream>

#include "command.h"
#include "znt/procservice/proc_queue.h"
#include "znt/supervisor/my_supervisor.h"

namespace znt::sim {

namespace {

std::string textOf(const Value* value) {
  if (!value) return "";
  if (const auto* text = value->asString()) return *text;
  return value->description();
}

int supervisorStatus(std::span<const std::string> args) {
  if (!args.empty()) return usageError("supervisor status takes no arguments");
  const Value published = MySupervisor::readPublishedState();
  const Value* stateValue = published["state"];
  const int state = stateValue && stateValue->asNumber() ? static_cast<int>(stateValue->asNumber()->toInt64())
                                                         : MySupervisor::kStateIdle;
  std::cout << "state: " << state << " (" << MySupervisor::stateName(state) << ")\n";
  const Value* group = published["processGroup"];
  if (group && group->asNumber() && group->asNumber()->toInt64() > 0) {
    std::cout << "process group: " << group->asNumber()->toInt64() << "\n";
  }
  if (const Value* task = published["task"]) std::cout << "task: " << textOf(task) << "\n";
  if (const Value* error = published["lastError"]) {
    std::cout << "last error: " << textOf((*error)["description"]) << ": " << textOf((*error)["reason"]) << "\n";
  }
  return 0;
}

int supervisorSelect(std::span<const std::string> args) {
  if (args.size() != 1 || args[0].empty()) return usageError("supervisor select takes the NAME of a script");
  std::string error;
  if (!ProcQueue().setObject(Value(args[0]), MySupervisor::kSelectedScriptKey, &error)) {
    std::cerr << "zntsim: supervisor select: " << error << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

std::vector<Command> supervisorCommands() {
  return {
      {{"supervisor", "status"}, "",
       "Prints the script supervisor's state (number and meaning), its task's process group and name, and the last "
       "error.",
       supervisorStatus},
      {{"supervisor", "select"}, "NAME", "Selects the script NAME of /var/mobile/Media/7harbor/lua/scripts/.",
       supervisorSelect},
  };
}

}  // namespace znt::sim
