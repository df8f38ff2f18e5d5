// The device's keychain and privacy databases, as the device's own daemons
// keep them.
//
//   /var/Keychains/keychain-2.db       securityd: the item tables genp, cert,
//                                      keys and inet (each row tagged with its
//                                      access group, agrp), and tversion
//   /var/mobile/Library/TCC/TCC.db     tccd: per-app grants and refusals
//                                      (access, expired), policies and their
//                                      bindings, overrides and admin
//
// The schemas are the device's, column for column where the toolkit or a
// person looking at the file would notice; item rows are inserted with what
// the device fills in itself (persistent reference, UUID, dates). Both files
// are created by `zntsim device init` and filled by `zntsim keychain add` and
// `zntsim tcc add`; tests may also use SQLite on them directly.

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace znt::devicedata {

inline constexpr char kKeychainPath[] = "/var/Keychains/keychain-2.db";
inline constexpr char kTCCPath[] = "/var/mobile/Library/TCC/TCC.db";

// The keychain's item tables, by their short names.
inline constexpr std::string_view kKeychainClasses[] = {"genp", "inet", "cert", "keys"};

// Creates the keychain database with its schema (folder mode 0755, file 0600,
// owned by root, as securityd keeps it). An existing file is left as it is.
// False and why on failure.
[[nodiscard]] bool createKeychainDatabase(std::string* error);

// Creates the privacy database with its schema (owned by mobile, 501:501).
// An existing file is left as it is.
[[nodiscard]] bool createTCCDatabase(std::string* error);

// One keychain item: its class (a table of kKeychainClasses), access group,
// and the attributes that make it unique within its group.
struct KeychainItem {
  std::string itemClass = "genp";
  std::string accessGroup{};
  std::string account{};  // genp, inet
  std::string service{};  // genp: the service; inet: the server
  std::string label{};
};

// Adds items to the keychain database in one transaction: count copies of item,
// numbered in their account (or label) from 1 when count > 1 so that they
// stay unique. False and why on failure (nothing is added then).
[[nodiscard]] bool addKeychainItems(const KeychainItem& item, std::int64_t count, std::string* error);

// One decision of the privacy daemon: service (e.g. "kTCCServicePhotos"),
// client (a bundle identifier), and the answer (0 denied, 2 allowed, 3 limited).
struct TCCAccess {
  std::string service;
  std::string client;
  int authValue = 2;
  bool expired = false;  // recorded in expired instead of access
};

[[nodiscard]] bool addTCCAccess(const TCCAccess& access, std::string* error);

}  // namespace znt::devicedata
