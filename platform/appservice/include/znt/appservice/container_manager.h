// The app service: installed apps, their bundles, containers and processes.
//
// TFContainerManager::sharedClient() answers the Lua modules' questions about
// apps from the device root, in the device's own layout (layout.h): bundles
// under "/Applications" and "/var/containers/Bundle/Application/<UUID>",
// containers under "/var/mobile/Containers" found by the identifier in their
// metadata file. What it reads is kept until the folders or files it was read
// from change (src/app_index.h), so a script that looks apps up in a loop
// pays a stat per file, not a read, while apps laid out by another process
// (zntsim app add) are still seen at once.
//
// Apps run as launchd jobs "UIKitApplication:<identifier>[xxxx][rb-legacy]"
// of the device's job table, their process the bundle's executable; launching
// in front makes an app the frontmost one, until its process ends.
// Installing reads an app archive (app_archive.h) and lays the app out as
// zntsim app add does; uninstalling removes the bundle and its containers.
// Opening a URL launches, in front, the app that declares its scheme in
// CFBundleURLTypes, and notes the URL for `zntsim app urls`. Network access
// grants are kept in "/var/db/appservice/NetworkAccess.plist". The
// pasteboard is UIKit's general pasteboard (znt/uikit/ui_pasteboard.h).
// Clearing app data is not available on the simulated device yet: it fails
// with the error "Clearing app data is not available on the simulated device
// yet".
//
// Calls are synchronous. A failing call returns nil (nullptr, nullopt, false,
// or a pid of -1) and, when an error is asked for, fills it in; callers show
// its localizedDescription.
//
// For tests the manager can record what it was asked (setRecordsCalls): one
// line per call, the selector and its arguments, e.g.
// "appItemForIdentifier:options:error: com.example.app 0x20000001".

#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "znt/foundation/value.h"

// Option words of record lookups. Bit 0 asks for the icon bytes, bit 1 for the
// entitlements; the other bits select nothing here. Records of the plain
// lookup carry neither.
enum class TFAppItemOptions : std::uint32_t {
  None = 0,
  NameSearch = 0x20000000,    // name search, identifier list
  IconData = 0x20000001,      // with iconData
  Entitlements = 0x20000002,  // with entitlements
};

// What a failed call reports.
struct TFContainerError {
  std::string domain;  // "ch.zenta.error.appservice"
  int code = 0;        // one of TFContainerErrorCode
  std::string localizedDescription;
};

enum TFContainerErrorCode : int {
  kTFContainerErrorNotFound = 1,
  kTFContainerErrorUnavailable = 2,
  kTFContainerErrorFailed = 3,
};

// The service's record of one installed app, as it was when it was read.
class TFAppItem {
 public:
  struct Contents {
    std::string identifier, name, version, bundlePath, dataContainer;
    std::optional<znt::Bytes> iconData;
    std::optional<znt::Dictionary> entitlements;
    znt::Dictionary groupContainers, pluginDataContainers;
    znt::Dictionary infoDictionary;  // the bundle's Info.plist
  };

  explicit TFAppItem(Contents contents) : c_(std::move(contents)) {}

  // Strings are empty when absent.
  [[nodiscard]] const std::string& identifier() const { return c_.identifier; }
  [[nodiscard]] const std::string& name() const { return c_.name; }
  [[nodiscard]] const std::string& version() const { return c_.version; }
  [[nodiscard]] const std::string& bundlePath() const { return c_.bundlePath; }
  [[nodiscard]] const std::string& dataContainer() const { return c_.dataContainer; }
  // The icon image (PNG bytes); nullptr unless fetched with IconData and the
  // bundle has an icon.
  [[nodiscard]] const znt::Bytes* iconData() const { return c_.iconData ? &*c_.iconData : nullptr; }
  // nullptr unless fetched with Entitlements and the app has entitlements.
  [[nodiscard]] const znt::Dictionary* entitlements() const {
    return c_.entitlements ? &*c_.entitlements : nullptr;
  }
  // Group or plug-in identifier to container path; empty when none.
  [[nodiscard]] const znt::Dictionary& groupContainers() const { return c_.groupContainers; }
  [[nodiscard]] const znt::Dictionary& pluginDataContainers() const { return c_.pluginDataContainers; }

  // The bundle information dictionary. Its keys: "identifier", "name",
  // "version", "bundleVersion", "executable", "bundlePath", "dataContainer"
  // (when there is one), "groupContainers", "pluginDataContainers",
  // "infoDictionary" (the Info.plist), and "iconData" / "entitlements" when
  // asked for and present on this record. legacy gives the older lookup form
  // instead: the Info.plist with "Path" and "Container" added.
  [[nodiscard]] znt::Dictionary toDictionaryWithIconData(bool iconData, bool entitlements, bool legacy) const;

  // Process state, read from launchd's job table at each call: the app's
  // process id, or -1 when it does not run. terminate asks the app to quit
  // and returns without waiting (true when asked, or not running).
  [[nodiscard]] pid_t getProcessIdentifier() const;
  bool terminate() const;
  [[nodiscard]] bool isRunning() const;

 private:
  Contents c_;
};

// What TFAppProxyForIdentifier gives.
class TFAppProxy {
 public:
  TFAppProxy(znt::Dictionary entitlements, znt::Dictionary groupContainerURLs)
      : entitlements_(std::move(entitlements)), groupContainerURLs_(std::move(groupContainerURLs)) {}

  // Empty when the app has none.
  [[nodiscard]] const znt::Dictionary& entitlements() const { return entitlements_; }
  // Group identifier to the file URL of its container.
  [[nodiscard]] const znt::Dictionary& groupContainerURLs() const { return groupContainerURLs_; }

 private:
  znt::Dictionary entitlements_, groupContainerURLs_;
};

// The proxy of an installed app, or nullptr.
[[nodiscard]] std::shared_ptr<TFAppProxy> TFAppProxyForIdentifier(std::string_view identifier);

class TFContainerManager {
 public:
  // The one manager of the process.
  static TFContainerManager& sharedClient();

  // Records. nullptr (and kTFContainerErrorNotFound) when no app has the
  // identifier.
  std::shared_ptr<TFAppItem> appItemForIdentifier(std::string_view identifier, TFContainerError* error = nullptr);
  std::shared_ptr<TFAppItem> appItemForIdentifier(std::string_view identifier, TFAppItemOptions options,
                                                  TFContainerError* error = nullptr);
  // Every app whose display name is exactly name, in the order of the device's
  // folders (system apps first, then the others by container).
  std::vector<std::shared_ptr<TFAppItem>> filteredAppItemsByDisplayName(std::string_view name,
                                                                        TFAppItemOptions options,
                                                                        TFContainerError* error = nullptr);
  // Identifiers of every installed app, in the same order; never fails.
  std::vector<std::string> appIdentifiersWithOptions(TFAppItemOptions options, TFContainerError* error = nullptr);

  // System containers, found like app containers under
  // "/var/containers/Data/System" and "/var/containers/Shared/SystemGroup".
  std::optional<std::string> systemDataContainerPathWithIdentifier(std::string_view identifier,
                                                                   TFContainerError* error = nullptr);
  std::optional<std::string> systemGroupDataContainerPathWithIdentifier(std::string_view identifier,
                                                                        TFContainerError* error = nullptr);

  // Starts the app's process unless it runs, and waits until it is ready;
  // not in the background it becomes the frontmost app. False for an
  // identifier that is not installed or a program that cannot start.
  bool launchAppWithIdentifier(std::string_view identifier, bool inBackground, TFContainerError* error = nullptr);
  // Asks the app to quit and waits (a few seconds) until its process has
  // ended: true then, or when it was not running; false for an app that is
  // not installed or that keeps running.
  bool terminateAppWithIdentifier(std::string_view identifier);
  // terminateAppWithIdentifier for every running app: true when all ended.
  bool terminateAllApp();
  // The app's process id while it runs, else -1.
  pid_t processIdentifierForAppIdentifier(std::string_view identifier);
  // The app last launched in front while its process runs; nullopt when the
  // home screen is in front.
  std::optional<std::string> frontmostAppIdentifierWithError(TFContainerError* error = nullptr);
  // Launches, in front, the installed app that declares the URL's scheme.
  bool openSensitiveURLWithString(std::string_view url, TFContainerError* error = nullptr);
  // Installs the app of an archive (a device path). The archive is left
  // where it is, whatever removeAfterInstallation says. On failure nothing
  // of the app is left behind.
  bool installIPAArchiveAtPath(std::string_view path, bool removeAfterInstallation, TFContainerError* error = nullptr);
  // Ends the app's process (killing it if it ignores the request) and removes
  // its bundle and containers.
  bool uninstallApplicationWithIdentifier(std::string_view identifier, TFContainerError* error = nullptr);
  // Notes network access for each identifier; false when it cannot be saved.
  bool grantNetworkAccessToApplicationWithIdentifiers(const std::vector<std::string>& identifiers);
  // Empties the app's data container and its plug-ins' (all but each
  // container's metadata), leaving the folders of a fresh container
  // (Documents, Library, Library/Caches, Library/Preferences, tmp) for the
  // mobile user. False and the error when a container is missing or cannot
  // be emptied.
  bool clearAppItem(const TFAppItem& item, TFContainerError* error = nullptr);
  // The general pasteboard's data of a type.
  std::optional<znt::Bytes> generalPasteboardDataForPasteboardType(std::string_view type);

  // What the simulated device shows (zntsim): whether network access was
  // granted to an app, and the URLs opened, oldest first, with the
  // identifier of the app that opened each.
  [[nodiscard]] static bool hasNetworkAccess(std::string_view identifier);
  [[nodiscard]] static std::vector<std::pair<std::string, std::string>> openedURLs();

  // Test face: recording what was asked.
  void setRecordsCalls(bool on);
  // The calls recorded since the last take, oldest first.
  [[nodiscard]] std::vector<std::string> takeRecordedCalls();

 private:
  TFContainerManager() = default;
  void record(std::string call);
  std::shared_ptr<TFAppItem> lookUp(std::string_view identifier, TFAppItemOptions options, TFContainerError* error);
  bool launch(std::string_view identifier, bool inBackground, TFContainerError* error);

  std::mutex callsMutex_;
  bool recordsCalls_ = false;
  std::vector<std::string> calls_;
};
