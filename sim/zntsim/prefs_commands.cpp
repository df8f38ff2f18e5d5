// zntsim prefs ...: the preference domains of the mobile user, as the
// preferences daemon answers them (NSUserDefaults objectForKey:inDomain:).
//
//   zntsim prefs write DOMAIN KEY VALUE   VALUE is JSON: true, 3, "#ff000080", {...}
//   zntsim prefs delete DOMAIN [KEY]      removes one key, or the whole domain
//   zntsim prefs read DOMAIN              the domain as JSON
//
// The preference files under /var/mobile/Library/Preferences are not touched:
// like a daemon that has not written its cache back yet, the two may differ.
// Programs that should pick up a change are told with `zntsim notify post`.

#include <iostream>

#include "command.h"
#include "znt/foundation/json.h"
#include "znt/foundation/user_defaults.h"

namespace znt::sim {

namespace {

int prefsWrite(std::span<const std::string> args) {
  if (args.size() != 3) return usageError("prefs write takes DOMAIN KEY VALUE");
  std::string error;
  const auto value = valueFromJson(args[2], &error);
  if (!value || value->isNull()) {
    return usageError("prefs write: VALUE must be JSON other than null (true, 3, \"text\", {...}): " + error);
  }
  if (!NSUserDefaults::standardUserDefaults().setObject(*value, args[1], args[0], &error)) {
    std::cerr << "zntsim: prefs write: " << error << "\n";
    return 1;
  }
  return 0;
}

int prefsDelete(std::span<const std::string> args) {
  if (args.empty() || args.size() > 2) return usageError("prefs delete takes DOMAIN [KEY]");
  auto& defaults = NSUserDefaults::standardUserDefaults();
  std::string error;
  const bool done = args.size() == 2 ? defaults.setObject(Value(), args[1], args[0], &error)
                                     : defaults.removePersistentDomainForName(args[0], &error);
  if (!done) {
    std::cerr << "zntsim: prefs delete: " << error << "\n";
    return 1;
  }
  return 0;
}

int prefsRead(std::span<const std::string> args) {
  if (args.size() != 1) return usageError("prefs read takes DOMAIN");
  std::string error;
  const auto json = jsonFromValue(Value(NSUserDefaults::standardUserDefaults().persistentDomainForName(args[0])),
                                  JsonStyle::Pretty, &error);
  if (!json) {
    std::cerr << "zntsim: prefs read: " << error << "\n";
    return 1;
  }
  std::cout << *json << "\n";
  return 0;
}

}  // namespace

std::vector<Command> prefsCommands() {
  return {
      {{"prefs", "write"}, "DOMAIN KEY VALUE", "Sets a preference of the mobile user; VALUE is JSON.", prefsWrite},
      {{"prefs", "delete"}, "DOMAIN [KEY]", "Removes a preference, or a whole preference domain.", prefsDelete},
      {{"prefs", "read"}, "DOMAIN", "Prints a preference domain of the mobile user as JSON.", prefsRead},
  };
}

}  // namespace znt::sim
