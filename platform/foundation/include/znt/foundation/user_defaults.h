// NSUserDefaults: preference domains as the preferences daemon sees them.
//
// On a device, programs ask the preferences daemon for a user's preference
// domains; the daemon keeps its own copy and writes the files under
// /var/mobile/Library/Preferences when it sees fit, so a file edited behind
// its back can differ from what the daemon answers. The stand-in keeps that
// difference observable: the daemon's view of the mobile user's domains is a
// store of its own, one property list per domain under kStoreFolder, and the
// files under /var/mobile/Library/Preferences are left to whoever writes them.
// `zntsim prefs write DOMAIN KEY JSON` and `zntsim prefs delete DOMAIN [KEY]`
// edit the store.
//
// Each store file is replaced whole (written beside and renamed over), so a
// reader in another process sees the domain before or after a change.

#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "znt/foundation/value.h"

namespace znt {

class NSUserDefaults {
 public:
  // Where the daemon's view of the mobile user's domains is kept.
  static constexpr char kStoreFolder[] = "/var/run/cfprefsd/mobile";

  // The process's standard defaults.
  [[nodiscard]] static NSUserDefaults& standardUserDefaults();

  // The value of key in a domain; absent when the domain or the key is missing.
  [[nodiscard]] Value objectForKey(std::string_view key, std::string_view inDomain) const;
  // The whole domain; an empty dictionary when it is missing or unreadable.
  [[nodiscard]] Dictionary persistentDomainForName(std::string_view domain) const;

  // Sets (or, with an absent value, removes) a key of a domain. False (with a
  // reason in error) when the value cannot be stored in a property list or
  // the store cannot be written.
  bool setObject(const Value& value, std::string_view forKey, std::string_view inDomain, std::string* error = nullptr);
  // Removes a whole domain; true when it is gone (also when it never was).
  bool removePersistentDomainForName(std::string_view domain, std::string* error = nullptr);

  // Of the standard defaults: "AppleLanguages" is the device's preferred
  // languages (device_profile.h).
  [[nodiscard]] Value objectForKey(std::string_view key) const;
  [[nodiscard]] std::vector<std::string> preferredLanguages() const;

  // The device path of a domain's store file.
  [[nodiscard]] static std::string storePath(std::string_view domain);
};

}  // namespace znt
