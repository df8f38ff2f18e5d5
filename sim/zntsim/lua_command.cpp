// zntsim lua: runs a script with the device's product lua interpreter.

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "command.h"
#include "znt/foundation/device_root.h"

namespace znt::sim {

namespace {

constexpr char kInterpreter[] = "/usr/local/zentara/bin/lua";

// Becomes the interpreter: its output, status and signals are the caller's.
int lua(std::span<const std::string> args) {
  if (args.empty()) return usageError("lua: which script?");
  const std::string devicePathOfLua = jailbreakPath(kInterpreter);
  const std::string program = devicePath(devicePathOfLua);
  std::vector<char*> argv{const_cast<char*>(devicePathOfLua.c_str())};
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
  std::cerr << "zntsim: lua: cannot run " << devicePathOfLua << " of the device: " << std::strerror(errno)
            << " (make the device with zntsim device init)\n";
  return 1;
}

}  // namespace

std::vector<Command> luaCommands() {
  return {
      {{"lua"}, "SCRIPT [ARGS...]", "Runs a script with the device's product lua interpreter.", lua},
  };
}

}  // namespace znt::sim
