// zntsim: the hand on the simulated device.
//
//   zntsim WORDS... [ARGUMENTS...]
//
// Makes device roots and pokes the stand-ins from outside: posts
// notifications, sends HID events, writes defaults, reads queues. Commands
// that act on an existing device take it from ZNT_DEVICE_ROOT. `zntsim help`
// lists them all.

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "command.h"

namespace znt::sim {

int usageError(std::string_view message) {
  std::cerr << "zntsim: " << message << "\n";
  return 2;
}

namespace {

std::vector<Command> allCommands() {
  std::vector<Command> all;
  for (auto group : {deviceCommands, appCommands, jobCommands, hidCommands, defaultsCommands, queueCommands}) {
    for (auto& command : group()) all.push_back(std::move(command));
  }
  return all;
}

std::string commandLine(const Command& c) {
  std::string line = "zntsim";
  for (auto word : c.words) line.append(" ").append(word);
  if (!c.usage.empty()) line.append(" ").append(c.usage);
  return line;
}

void printHelp(std::ostream& out, const std::vector<Command>& commands) {
  out << "usage:\n";
  for (const auto& c : commands) out << "  " << commandLine(c) << "\n      " << c.summary << "\n";
}

}  // namespace

}  // namespace znt::sim

int main(int argc, char** argv) {
  using namespace znt::sim;
  const std::vector<std::string> args(argv + 1, argv + argc);
  const auto commands = allCommands();
  if (args.empty() || args[0] == "help" || args[0] == "--help" || args[0] == "-h") {
    printHelp(args.empty() ? std::cerr : std::cout, commands);
    return args.empty() ? 2 : 0;
  }
  // The command whose words match the longest prefix of the arguments.
  const Command* chosen = nullptr;
  for (const auto& c : commands) {
    if (c.words.size() > args.size()) continue;
    bool match = true;
    for (std::size_t i = 0; i < c.words.size() && match; ++i) match = args[i] == c.words[i];
    if (match && (!chosen || c.words.size() > chosen->words.size())) chosen = &c;
  }
  if (!chosen) {
    std::cerr << "zntsim: unknown command '" << args[0];
    if (args.size() > 1) std::cerr << " " << args[1];
    std::cerr << "'\n";
    printHelp(std::cerr, commands);
    return 2;
  }
  return chosen->run(std::span<const std::string>(args).subspan(chosen->words.size()));
}
