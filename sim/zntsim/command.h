// The shape of a zntsim subcommand.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace znt::sim {

struct Command {
  // The words that select it, e.g. {"device", "init"}.
  std::vector<std::string_view> words;
  // The rest of its usage line, e.g. "ROOT [--screen WIDTHxHEIGHT]".
  std::string_view usage;
  std::string_view summary;
  // Runs with the arguments after the selecting words; returns the exit status.
  int (*run)(std::span<const std::string> args);
};

// Prints "zntsim: <message>" on standard error and returns exit status 2, for
// command lines that make no sense.
int usageError(std::string_view message);

// The groups of subcommands, one function per file.
std::vector<Command> deviceCommands();
std::vector<Command> appCommands();
std::vector<Command> jobCommands();
std::vector<Command> hidCommands();
std::vector<Command> defaultsCommands();
std::vector<Command> queueCommands();

}  // namespace znt::sim
