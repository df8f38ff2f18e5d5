// zntsim: the hand on the simulated device.
//
//   zntsim [--host-root] WORDS... [ARGUMENTS...]
//
// Makes device roots and pokes the stand-ins from outside: posts
// notifications, sends HID events, writes defaults, reads queues. Commands
// that act on an existing device take it from ZNT_DEVICE_ROOT and refuse to
// run when it names no device made by `zntsim device init`: unlike the
// toolkit's own programs, which rightly take an unset root as a real device,
// zntsim must never change this machine's /var by accident. --host-root is the
// one explicit way to act on "/" itself.
//
// `zntsim --help` lists every command; `zntsim GROUP` lists a group's;
// `-h`/`--help` after a command prints its usage.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "command.h"
#include "znt/foundation/device_profile.h"
#include "znt/foundation/device_root.h"
#include "znt/shared/root_prefix.h"

namespace znt::sim {

int usageError(std::string_view message) {
  std::cerr << "zntsim: " << message << "\n";
  return kExitUsage;
}

int lacking(std::string_view command, std::string_view what, std::string_view fix) {
  std::cerr << "zntsim: " << command << ": " << what << " (" << fix << ")\n";
  return kExitFailed;
}

std::optional<std::string> readHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string jailbreakPath(const std::string& path) {
  char buffer[kTFPathBufferSize];
  return TFJailbreakRootPath(path.c_str(), buffer);
}

std::optional<double> numberArgument(const std::string& text) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (text.empty() || *end) return std::nullopt;
  return value;
}

std::optional<std::int64_t> integerArgument(const std::string& text) {
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  if (text.empty() || *end) return std::nullopt;
  return value;
}

bool looksLikeOption(std::string_view word) { return word.size() > 1 && word.front() == '-'; }

namespace {

constexpr std::string_view kHostRootFlag = "--host-root";

std::vector<Command> allCommands() {
  std::vector<Command> all;
  for (auto group : {deviceCommands, appCommands, jobCommands, hidCommands, defaultsCommands, queueCommands,
                     prefsCommands, notifyCommands, signCommands, springboardCommands, luaCommands, overlayCommands,
                     pasteboardCommands, supervisorCommands,
                     activatorCommands, systemDataCommands, viewCommands,
                     roundtripCommands}) {
    for (auto& command : group()) all.push_back(std::move(command));
  }
  return all;
}

bool isHelpWord(std::string_view word) { return word == "-h" || word == "--help"; }

// "app add", the words that select a command.
std::string commandName(const Command& c) {
  std::string name;
  for (auto word : c.words) name.append(name.empty() ? "" : " ").append(word);
  return name;
}

std::string commandLine(const Command& c) {
  std::string line = "zntsim " + commandName(c);
  if (!c.usage.empty()) line.append(" ").append(c.usage);
  return line;
}

void printCommands(std::ostream& out, const std::vector<const Command*>& commands) {
  for (const Command* c : commands) out << "  " << commandLine(*c) << "\n      " << c->summary << "\n";
}

void printHelp(std::ostream& out, const std::vector<Command>& commands) {
  std::vector<const Command*> all;
  for (const auto& c : commands) all.push_back(&c);
  out << "usage: zntsim [--host-root] COMMAND [ARGUMENTS...]\n"
         "\n"
         "Commands that act on a device take it from ZNT_DEVICE_ROOT, which must name a folder made by\n"
         "`zntsim device init`; `eval \"$(zntsim device env ROOT)\"` sets it for a shell. --host-root acts\n"
         "on this machine's own \"/\" instead (as on a real device). COMMAND -h prints one command's usage.\n"
         "\n"
         "commands:\n";
  printCommands(out, all);
  out << "\n"
         "exit status:\n"
         "  0  done\n"
         "  " << kExitFailed << "  the command failed, or the device lacks what it needs (the message says how to fix it)\n"
         "  " << kExitUsage << "  the command line makes no sense\n"
         "  " << kExitNoDevice << "  no simulated device is named (ZNT_DEVICE_ROOT unset, or not a device)\n";
}

std::vector<const Command*> groupCommands(const std::vector<Command>& commands, std::string_view group) {
  std::vector<const Command*> found;
  for (const auto& c : commands) {
    if (c.words.front() == group) found.push_back(&c);
  }
  return found;
}

// The command whose words match the longest prefix of the arguments.
const Command* chooseCommand(const std::vector<Command>& commands, const std::vector<std::string>& args) {
  const Command* chosen = nullptr;
  for (const auto& c : commands) {
    if (c.words.size() > args.size()) continue;
    if (!std::equal(c.words.begin(), c.words.end(), args.begin())) continue;
    if (!chosen || c.words.size() > chosen->words.size()) chosen = &c;
  }
  return chosen;
}

// True when the arguments ask for help; words after "--" belong to a command
// that zntsim runs, so they are not looked at.
bool asksForHelp(std::span<const std::string> args) {
  for (const auto& word : args) {
    if (word == "--") return false;
    if (isHelpWord(word)) return true;
  }
  return false;
}

// Refuses (with the status to exit with) unless the command has its device.
int checkDevice(const Command& command, bool hostRoot) {
  if (command.device == DeviceUse::none || hostRoot) return 0;
  const std::string name = commandName(command);
  const char* root = std::getenv("ZNT_DEVICE_ROOT");
  if (!root || !*root) {
    std::cerr << "zntsim: " << name << ": no device named: set ZNT_DEVICE_ROOT to one (zntsim device init ROOT, "
              << "then eval \"$(zntsim device env ROOT)\"), or pass --host-root to act on this machine's own /\n";
    return kExitNoDevice;
  }
  std::error_code error;
  if (!std::filesystem::exists(devicePath(DeviceProfile::kProfilePath), error)) {
    std::cerr << "zntsim: " << name << ": ZNT_DEVICE_ROOT=" << root
              << " is not a simulated device (it has no device profile); make one with `zntsim device init "
              << root << "`\n";
    return kExitNoDevice;
  }
  return 0;
}

}  // namespace

}  // namespace znt::sim

int main(int argc, char** argv) {
  using namespace znt::sim;
  std::vector<std::string> args(argv + 1, argv + argc);
  const auto commands = allCommands();

  bool hostRoot = false;
  if (!args.empty() && args[0] == kHostRootFlag) {
    hostRoot = true;
    args.erase(args.begin());
    if (const char* root = std::getenv("ZNT_DEVICE_ROOT"); root && *root) {
      return usageError("--host-root acts on this machine's own /, but ZNT_DEVICE_ROOT names a device: unset it");
    }
  }

  if (args.empty()) {
    printHelp(std::cerr, commands);
    return kExitUsage;
  }
  if (args[0] == "help" || isHelpWord(args[0])) {
    printHelp(std::cout, commands);
    return 0;
  }

  const Command* chosen = chooseCommand(commands, args);
  if (!chosen) {
    const auto group = groupCommands(commands, args[0]);
    if (group.empty()) {
      std::cerr << "zntsim: unknown command '" << args[0] << "' (zntsim --help lists the commands)\n";
      return kExitUsage;
    }
    // A group alone, or asking for help, lists its commands; anything else is a
    // word the group does not have.
    if (args.size() == 1 || isHelpWord(args[1])) {
      auto& out = args.size() == 1 ? std::cerr : std::cout;
      out << "usage: zntsim " << args[0] << " COMMAND [ARGUMENTS...]\n"
          << "zntsim " << args[0] << " commands:\n";
      printCommands(out, group);
      return args.size() == 1 ? kExitUsage : 0;
    }
    std::cerr << "zntsim: unknown command '" << args[0] << " " << args[1] << "'; the " << args[0]
              << " commands are:\n";
    printCommands(std::cerr, group);
    return kExitUsage;
  }

  const auto rest = std::span<const std::string>(args).subspan(chosen->words.size());
  if (asksForHelp(rest)) {
    std::cout << "usage: " << commandLine(*chosen) << "\n  " << chosen->summary << "\n";
    return 0;
  }
  if (const int refused = checkDevice(*chosen, hostRoot)) return refused;
  return chosen->run(rest);
}
