// zntsim defaults ...: the shared defaults of ProcQueue.
//
//   zntsim defaults write DOMAIN KEY VALUE   VALUE is JSON: true, 3, "text", {...}
//   zntsim defaults read [DOMAIN]            the defaults (or one domain) as JSON
//
// A write is announced to running programs at once (they reload their
// defaults). Property lists hold no null, so null cannot be written.

#include <iostream>

#include "command.h"
#include "znt/foundation/json.h"
#include "znt/procservice/proc_queue.h"

namespace znt::sim {

namespace {

int defaultsWrite(std::span<const std::string> args) {
  if (args.size() != 3 || looksLikeOption(args[0]) || looksLikeOption(args[1])) {
    return usageError("defaults write takes DOMAIN KEY VALUE");
  }
  std::string error;
  const auto value = valueFromJson(args[2], &error);
  if (!value) return usageError("defaults write: VALUE must be JSON (true, 3, \"text\", {...}): " + error);
  ProcQueue store;
  if (!store.setDefaultsValue(args[0], args[1], *value, &error)) {
    std::cerr << "zntsim: defaults write: " << error << "\n";
    return 1;
  }
  return 0;
}

int defaultsRead(std::span<const std::string> args) {
  if (args.size() > 1 || (!args.empty() && looksLikeOption(args[0]))) {
    return usageError("defaults read takes at most a DOMAIN");
  }
  ProcQueue store;
  const Value all = store.unsafeDefaultsDictionary();
  if (all.isAbsent()) {
    std::cerr << "zntsim: defaults read: cannot read the shared defaults\n";
    return 1;
  }
  const Value* shown = &all;
  if (!args.empty()) {
    shown = all[args[0]];
    if (!shown) {
      return lacking("defaults read", "no domain \"" + args[0] + "\" on this device",
                     "zntsim defaults write " + args[0] + " KEY VALUE makes it");
    }
  }
  std::string error;
  const auto json = jsonFromValue(*shown, JsonStyle::Pretty, &error);
  if (!json) {
    std::cerr << "zntsim: defaults read: " << error << "\n";
    return 1;
  }
  std::cout << *json << "\n";
  return 0;
}

}  // namespace

std::vector<Command> defaultsCommands() {
  return {
      {{"defaults", "write"}, "DOMAIN KEY VALUE", "Sets a shared default; VALUE is JSON (true, 3, \"text\", {...}).",
       defaultsWrite},
      {{"defaults", "read"}, "[DOMAIN]", "Prints the shared defaults, or one domain of them, as JSON.", defaultsRead},
  };
}

}  // namespace znt::sim
