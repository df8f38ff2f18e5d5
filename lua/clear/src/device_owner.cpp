#include "clear_support.h"

#include "znt/foundation/user_database.h"

namespace znt::clear {

// Owners are the device's users and groups, as its own databases name them:
// on a simulated device those are its /etc files, not this machine's.
std::optional<Owner> deviceOwner(std::string_view user, std::string_view group) {
  const auto u = deviceUserID(user);
  const auto g = deviceGroupID(group);
  if (!u || !g) return std::nullopt;
  return Owner{*u, *g};
}

}  // namespace znt::clear
