// zntsim sign ENTITLEMENTS.plist PROGRAM: gives a program entitlements, such
// as "ch.zenta.zentara.debug.allowed" that the overlay service asks of its
// clients. The program is rewritten in place (see courierxpc/entitlements.h);
// both paths are paths of this machine, not of the device.

#include <iostream>

#include "command.h"
#include "znt/courierxpc/entitlements.h"

namespace znt::sim {

namespace {

int sign(std::span<const std::string> args) {
  if (args.size() != 2) return usageError("sign takes ENTITLEMENTS.plist PROGRAM");
  std::string error;
  if (!signExecutable(args[1], args[0], &error)) {
    std::cerr << "zntsim: sign: " << error << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

std::vector<Command> signCommands() {
  return {
      {{"sign"}, "ENTITLEMENTS.plist PROGRAM", "Embeds an entitlements property list in a program.", sign,
       DeviceUse::none},
  };
}

}  // namespace znt::sim
