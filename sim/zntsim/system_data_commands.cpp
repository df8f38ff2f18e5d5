// zntsim keychain|tcc|photos|notifications add: puts the data that the clear
// module wipes on a device, as apps and the system would have left it.
//
//   zntsim keychain add GROUP [--class genp|inet|cert|keys] [--account A]
//                             [--service S] [--label L] [--count N]
//   zntsim tcc add SERVICE CLIENT [--allowed|--denied|--limited] [--expired]
//   zntsim photos add FILE...            prints each new asset's identifier
//   zntsim notifications add BUNDLE_ID   prints the app's notification folder

#include <cerrno>
#include <cstdlib>
#include <iostream>

#include "command.h"
#include "znt/devicedata/system_data.h"
#include "znt/devicedata/system_databases.h"
#include "znt/photos/photos.h"

namespace znt::sim {

namespace {

int failure(std::string_view command, const std::string& why) {
  std::cerr << "zntsim: " << command << ": " << why << "\n";
  return 1;
}

int keychainAdd(std::span<const std::string> args) {
  if (args.empty() || args[0].starts_with("--")) return usageError("keychain add: which access group?");
  devicedata::KeychainItem item;
  item.accessGroup = args[0];
  std::int64_t count = 1;
  for (std::size_t i = 1; i < args.size(); i += 2) {
    if (i + 1 >= args.size()) return usageError("keychain add: " + args[i] + " needs a value");
    const std::string& value = args[i + 1];
    if (args[i] == "--class") {
      item.itemClass = value;
    } else if (args[i] == "--account") {
      item.account = value;
    } else if (args[i] == "--service") {
      item.service = value;
    } else if (args[i] == "--label") {
      item.label = value;
    } else if (args[i] == "--count") {
      const auto given = integerArgument(value);
      if (!given || *given < 1) return usageError("keychain add: --count takes a number from 1");
      count = *given;
    } else {
      return usageError("keychain add: unknown argument '" + args[i] + "'");
    }
  }
  std::string why;
  if (!devicedata::addKeychainItems(item, count, &why)) return failure("keychain add", why);
  return 0;
}

int tccAdd(std::span<const std::string> args) {
  if (args.size() < 2) return usageError("tcc add: which service and client?");
  devicedata::TCCAccess access{args[0], args[1]};
  for (const std::string& option : args.subspan(2)) {
    if (option == "--allowed") {
      access.authValue = 2;
    } else if (option == "--denied") {
      access.authValue = 0;
    } else if (option == "--limited") {
      access.authValue = 3;
    } else if (option == "--expired") {
      access.expired = true;
    } else {
      return usageError("tcc add: unknown argument '" + option + "'");
    }
  }
  std::string why;
  if (!devicedata::addTCCAccess(access, &why)) return failure("tcc add", why);
  return 0;
}

int photosAdd(std::span<const std::string> args) {
  if (args.empty()) return usageError("photos add: which files?");
  for (const std::string& file : args) {
    std::string why;
    const auto asset = photos::PHPhotoLibrary::sharedPhotoLibrary().addAsset(file, &why);
    if (!asset) return failure("photos add", why);
    std::cout << asset->localIdentifier() << "\n";
  }
  return 0;
}

int notificationsAdd(std::span<const std::string> args) {
  if (args.size() != 1) return usageError("notifications add: which bundle identifier?");
  std::string why;
  const std::string folder = devicedata::addNotificationRecord(args[0], &why);
  if (folder.empty()) return failure("notifications add", why);
  std::cout << folder << "\n";
  return 0;
}

}  // namespace

std::vector<Command> systemDataCommands() {
  return {
      {{"keychain", "add"}, "GROUP [--class genp|inet|cert|keys] [--account A] [--service S] [--label L] [--count N]",
       "Adds keychain items of an access group (N numbered copies).", keychainAdd},
      {{"tcc", "add"}, "SERVICE CLIENT [--allowed|--denied|--limited] [--expired]",
       "Records a privacy decision for an app (e.g. kTCCServicePhotos com.example.app).", tccAdd},
      {{"photos", "add"}, "FILE...", "Adds pictures to the photo library; prints each asset's identifier.",
       photosAdd},
      {{"notifications", "add"}, "BUNDLE_ID",
       "Records delivered notifications for an app; prints its notification folder.", notificationsAdd},
  };
}

}  // namespace znt::sim
