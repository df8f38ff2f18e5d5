// The shape of a zntsim subcommand, and what every subcommand shares.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace znt::sim {

// Exit statuses that scripts can tell apart; `zntsim --help` lists them.
inline constexpr int kExitFailed = 1;    // the command ran, and the device lacks what it needs or the work failed
inline constexpr int kExitUsage = 2;     // the command line makes no sense
inline constexpr int kExitNoDevice = 3;  // no simulated device is named (ZNT_DEVICE_ROOT)

// What a command needs of the device it acts on.
enum class DeviceUse {
  // ZNT_DEVICE_ROOT must name a device made by `zntsim device init` (or the
  // command line says --host-root); the command refuses otherwise, so that it
  // never acts on the machine's own /var by accident.
  required,
  // The command makes a device or names one in its arguments.
  none,
};

struct Command {
  // The words that select it, e.g. {"device", "init"}; the first word is its group.
  std::vector<std::string_view> words;
  // The rest of its usage line, e.g. "ROOT [--screen WIDTHxHEIGHT]".
  std::string_view usage;
  std::string_view summary;
  // Runs with the arguments after the selecting words; returns the exit status.
  // "-h" and "--help" never reach it: they print the usage line instead.
  int (*run)(std::span<const std::string> args);
  DeviceUse device = DeviceUse::required;
};

// Prints "zntsim: <message>" on standard error and returns kExitUsage, for
// command lines that make no sense.
int usageError(std::string_view message);

// Prints "zntsim: <command>: <what> (<fix>)" on standard error and returns
// kExitFailed, for a device that lacks what the command needs, e.g.
// lacking("queue pop", "queue \"rec\" is empty", "eventrecorder rec pushes a record per event").
int lacking(std::string_view command, std::string_view what, std::string_view fix);

// The whole content of a host file, or nullopt when it cannot be read.
[[nodiscard]] std::optional<std::string> readHostFile(const std::string& path);

// A path of the product's as the device has it: under the jailbreak root
// (/var/jb) on a rootless device, as written on a rootful one.
[[nodiscard]] std::string jailbreakPath(const std::string& path);

// An argument read whole as a number or an integer (strtod's and strtoll's
// forms, base 10), or nullopt when it is empty or has anything after it.
[[nodiscard]] std::optional<double> numberArgument(const std::string& text);
[[nodiscard]] std::optional<std::int64_t> integerArgument(const std::string& text);

// True for a word that reads as an option ("-x", "--name"): such a word is never
// taken as a name, a label or a folder.
[[nodiscard]] bool looksLikeOption(std::string_view word);

// The groups of subcommands, one function per file.
std::vector<Command> deviceCommands();
std::vector<Command> appCommands();
std::vector<Command> jobCommands();
std::vector<Command> hidCommands();
std::vector<Command> defaultsCommands();
std::vector<Command> queueCommands();
std::vector<Command> prefsCommands();
std::vector<Command> notifyCommands();
std::vector<Command> signCommands();
std::vector<Command> overlayCommands();
std::vector<Command> springboardCommands();
std::vector<Command> luaCommands();
std::vector<Command> pasteboardCommands();
std::vector<Command> supervisorCommands();
std::vector<Command> activatorCommands();
std::vector<Command> systemDataCommands();
std::vector<Command> viewCommands();
std::vector<Command> roundtripCommands();

}  // namespace znt::sim
