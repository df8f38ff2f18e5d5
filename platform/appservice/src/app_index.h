// What the app service knows of the device's apps and containers, read once
// and kept until the folders change.
//
// Building the index reads every bundle's Info.plist, entitlements and
// plug-ins, and every container's metadata file. It notes the identity and
// times of each folder it listed and each file it read (or found missing);
// a lookup compares them with the file system's (one stat each, no reads) and
// builds the index again when any differs. A file changed in the same clock
// tick as it was noted would keep its times, so an index that noted a change
// younger than kSettleTime is never reused.

#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "znt/appservice/layout.h"

namespace znt::appservice::internal {

inline constexpr std::chrono::milliseconds kSettleTime{100};

struct IndexedBundle {
  InstalledBundle bundle;
  std::optional<Dictionary> entitlements;
  std::vector<std::string> plugins;  // plug-in identifiers, by folder name
};

class AppIndex {
 public:
  // Installed apps in the order of installedBundles().
  std::vector<IndexedBundle> bundles;

  [[nodiscard]] const IndexedBundle* find(std::string_view identifier) const;
  // The first container (by name) of folder whose metadata names identifier;
  // empty when none. folder is one of the container folders of layout.h.
  [[nodiscard]] std::string containerPath(std::string_view folder, std::string_view identifier) const;

  // Containers per folder: (device path, identifier) by container name.
  std::map<std::string, std::vector<std::pair<std::string, std::string>>, std::less<>> containers;
};

// The index of the device as it is now: the kept one while nothing it was
// made from has changed, else a new one. Safe to call from any thread.
[[nodiscard]] std::shared_ptr<const AppIndex> currentAppIndex();

// How many indexes have been built in this process (for tests).
[[nodiscard]] std::uint64_t appIndexBuildCount();

}  // namespace znt::appservice::internal
