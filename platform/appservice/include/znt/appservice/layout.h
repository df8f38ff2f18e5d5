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
//
// System containers hold the data of the device's own daemons, found like app
// containers by the identifier in their metadata file.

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

// The device path of the program every app bundle's executable runs
// (`zntsim device init` links it in): the device cannot run the apps' own
// code, so each bundle's executable is a link to this program, under the
// bundle's executable name. It stays up until it receives SIGTERM, SIGINT or
// SIGHUP; given --ignore-termination it ignores them (SIGKILL still ends it).
inline constexpr std::string_view kAppProgramPath = "/usr/libexec/zntapp";
inline constexpr std::string_view kIgnoreTerminationArgument = "--ignore-termination";
// The Info.plist key of an app whose program ignores termination requests.
inline constexpr std::string_view kIgnoresTerminationKey = "ZNTIgnoresTermination";

// A file of a bundle beyond what the layout writes itself.
struct BundleFile {
  std::string path;  // relative to the bundle: no "..", ".", empty or absolute parts
  std::string content;
};

// An app to lay out: what zntsim app add and installing an archive give.
struct AppLayout {
  std::string identifier{};
  std::string name{};                      // display name
  std::string version = "1.0";
  std::optional<Bytes> iconPng{};          // PNG image
  std::optional<Dictionary> entitlements{};
  std::vector<std::string> groups{};       // application groups: containers made or reused
  std::vector<std::string> plugins{};      // plug-in identifiers: bundles and containers made
  std::vector<std::string> urlSchemes{};   // declared in CFBundleURLTypes
  bool ignoresTermination = false;         // the app's program ignores termination requests
  bool system = false;                     // under /Applications, as the device's own apps
  // An archive's Info.plist, kept whole; the fields above add to it (the
  // identifier, name and version are then read from it by the caller).
  std::optional<Dictionary> info{};
  // The bundle folder's name without ".app"; default: the executable's name.
  std::string bundleName{};
  std::vector<BundleFile> files{};         // written first; the layout's own files replace them
};

// Lays out an installed app with its data container, group and plug-in
// containers, as the device has them after an installation. Returns the
// bundle path, or nullopt and why (the identifier is taken, a file cannot be
// written, a bundle file's path would leave the bundle...). Refuses an
// identifier that is already installed. A layout that fails half-way is
// removed again, so that no half-installed app is left.
//
// The bundle's executable is a link to the device's app program; the layout
// fails when the device has none.
[[nodiscard]] std::optional<std::string> layOutApp(const AppLayout& app, std::string* error);

// Whether a bundle file's relative path stays inside the bundle: not empty,
// not absolute, no empty, "." or ".." parts, no NUL.
[[nodiscard]] bool isBundleRelativePath(std::string_view path);

// Removes an installed app: its bundle (with its container or its
// entitlements file), its data container and its plug-ins' containers. Group
// containers stay while another installed app names the group. False and why
// when no app has the identifier or a file cannot be removed.
[[nodiscard]] bool removeApp(std::string_view identifier, std::string* error);

// System containers.
enum class SystemContainerKind {
  Data,   // under /var/containers/Data/System
  Group,  // under /var/containers/Shared/SystemGroup
};

// The system container of an identifier, made (with its metadata file and
// Library folders) when the device has none. Its path, or nullopt and why.
[[nodiscard]] std::optional<std::string> layOutSystemContainer(SystemContainerKind kind, std::string_view identifier,
                                                              std::string* error);

}  // namespace znt::appservice
