// Where installed apps live on the device, and laying one out there.
//
// The device's own layout, all device paths:
//
//   /Applications/<Executable>.app                       system app bundles
//   /var/containers/Bundle/Application/<UUID>/<Executable>.app
//                                                        other app bundles
//   /var/mobile/Containers/Data/Application/<UUID>       app data containers
//   /var/mobile/Containers/Shared/AppGroup/<UUID>        group containers
//   /var/mobile/Containers/Data/PluginKitPlugin/<UUID>   plug-in data containers
//   /var/containers/Data/System/<UUID>                   system data containers
//   /var/containers/Shared/SystemGroup/<UUID>            system group containers
//
// A bundle holds "Info.plist" (CFBundleIdentifier, CFBundleDisplayName,
// CFBundleName, CFBundleShortVersionString, CFBundleVersion,
// CFBundleExecutable, and the icon files under CFBundleIcons /
// CFBundlePrimaryIcon / CFBundleIconFiles), its executable, its icon images,
// and its plug-ins as "PlugIns/<Name>.appex", each with its own Info.plist.
// Every container (bundle containers too) holds the metadata file
// ".com.apple.mobile_container_manager.metadata.plist", whose
// "MCMMetadataIdentifier" names the app, group or plug-in it belongs to.
//
// The device keeps an app's entitlements in its code signature; the simulated
// device has none, so they are a property list beside the bundle:
// "<Executable>.entitlements" in the folder that holds "<Executable>.app". An
// app's groups are the ones its entitlements list under
// "com.apple.security.application-groups".

#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "znt/foundation/value.h"

namespace znt::appservice {

inline constexpr std::string_view kSystemApplicationsFolder = "/Applications";
inline constexpr std::string_view kBundleContainersFolder = "/var/containers/Bundle/Application";
inline constexpr std::string_view kDataContainersFolder = "/var/mobile/Containers/Data/Application";
inline constexpr std::string_view kGroupContainersFolder = "/var/mobile/Containers/Shared/AppGroup";
inline constexpr std::string_view kPluginContainersFolder = "/var/mobile/Containers/Data/PluginKitPlugin";
inline constexpr std::string_view kSystemDataContainersFolder = "/var/containers/Data/System";
inline constexpr std::string_view kSystemGroupContainersFolder = "/var/containers/Shared/SystemGroup";
inline constexpr std::string_view kContainerMetadataFile = ".com.apple.mobile_container_manager.metadata.plist";
inline constexpr std::string_view kApplicationGroupsEntitlement = "com.apple.security.application-groups";

// An installed bundle as found in the device's folders.
struct InstalledBundle {
  std::string identifier;
  std::string bundlePath;  // device path of the .app folder
  Dictionary info;         // its Info.plist
};

// Every app bundle, system apps first (by folder name), then the others (by
// container name). Bundles without a readable Info.plist or identifier are
// skipped.
[[nodiscard]] std::vector<InstalledBundle> installedBundles();

// The device path of the first container in folder (by name) whose metadata
// names identifier, or empty.
[[nodiscard]] std::string containerPath(std::string_view folder, std::string_view identifier);

// The entitlements file of a bundle, and its dictionary when it has one.
[[nodiscard]] std::string entitlementsPath(std::string_view bundlePath);
[[nodiscard]] std::optional<Dictionary> bundleEntitlements(std::string_view bundlePath);

// The identifiers of a bundle's plug-ins ("PlugIns/*.appex"), by folder name.
[[nodiscard]] std::vector<std::string> pluginIdentifiers(std::string_view bundlePath);

// The device path of a bundle's icon image, or empty: of the icon files its
// Info.plist names (the last is the largest), the first one present as
// "@3x.png", "@2x.png", ".png" or the bare name.
[[nodiscard]] std::string iconPath(std::string_view bundlePath, const Dictionary& info);

// The text of an Info.plist field, or empty.
[[nodiscard]] std::string infoText(const Dictionary& info, std::string_view key);

// What zntsim app add lays out.
struct AppLayout {
  std::string identifier{};
  std::string name{};                      // display name
  std::string version = "1.0";
  std::optional<Bytes> iconPng{};          // PNG image
  std::optional<Dictionary> entitlements{};
  std::vector<std::string> groups{};       // application groups: containers made or reused
  std::vector<std::string> plugins{};      // plug-in identifiers: bundles and containers made
  bool system = false;                     // under /Applications, as the device's own apps
};

// Lays out an installed app with its data container, group and plug-in
// containers, as the device has them after an installation. Returns the
// bundle path, or nullopt and why (the identifier is taken, a file cannot be
// written...). Refuses an identifier that is already installed. A layout that
// fails half-way is removed again, so that no half-installed app is left.
[[nodiscard]] std::optional<std::string> layOutApp(const AppLayout& app, std::string* error);

}  // namespace znt::appservice
