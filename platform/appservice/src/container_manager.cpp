#include "znt/appservice/container_manager.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "app_index.h"
#include "app_processes.h"
#include "znt/appservice/app_archive.h"
#include "znt/appservice/layout.h"
#include "znt/foundation/device_root.h"
#include "znt/foundation/files.h"
#include "znt/foundation/property_list.h"
#include "znt/uikit/ui_pasteboard.h"

using znt::UIPasteboard;

using znt::Dictionary;
using znt::Value;
namespace layout = znt::appservice;

namespace {

using layout::internal::AppIndex;
using layout::internal::IndexedBundle;

constexpr const char* kErrorDomain = "ch.zenta.error.appservice";

// What the service keeps beside the apps: the network access it granted, and
// the URLs it opened (one "<identifier>\t<url>" line each).
constexpr std::string_view kNetworkAccessPath = "/var/db/appservice/NetworkAccess.plist";
constexpr std::string_view kNetworkAccessLockPath = "/var/db/appservice/NetworkAccess.lock";
constexpr std::string_view kOpenedURLsPath = "/var/run/appservice/opened-urls";

void setError(TFContainerError* error, int code, std::string text) {
  if (error) *error = TFContainerError{kErrorDomain, code, std::move(text)};
}

bool wants(TFAppItemOptions options, TFAppItemOptions part) {
  return (static_cast<std::uint32_t>(options) & static_cast<std::uint32_t>(part) & 0x3u) != 0;
}

std::string optionsText(TFAppItemOptions options) {
  char text[16];
  std::snprintf(text, sizeof text, "%#x", static_cast<unsigned>(options));
  return text;
}

// The identifiers an entitlements dictionary lists as application groups.
std::vector<std::string> applicationGroups(const std::optional<Dictionary>& entitlements) {
  std::vector<std::string> groups;
  if (!entitlements) return groups;
  const Value* list = entitlements->find(Value(layout::kApplicationGroupsEntitlement));
  if (!list || !list->asArray()) return groups;
  for (const Value& group : *list->asArray()) {
    if (group.asString()) groups.push_back(*group.asString());
  }
  return groups;
}

Dictionary groupContainersOf(const AppIndex& index, const std::optional<Dictionary>& entitlements) {
  Dictionary containers;
  for (const auto& group : applicationGroups(entitlements)) {
    std::string path = index.containerPath(layout::kGroupContainersFolder, group);
    if (!path.empty()) containers.set(group, std::move(path));
  }
  return containers;
}

// The name records carry: the display name, else the bundle name, else the
// executable's.
std::string displayName(const Dictionary& info) {
  for (const char* key : {"CFBundleDisplayName", "CFBundleName", "CFBundleExecutable"}) {
    if (std::string name = layout::infoText(info, key); !name.empty()) return name;
  }
  return {};
}

std::shared_ptr<TFAppItem> makeItem(const AppIndex& index, const IndexedBundle& indexed, TFAppItemOptions options) {
  const layout::InstalledBundle& bundle = indexed.bundle;
  TFAppItem::Contents c;
  c.identifier = bundle.identifier;
  c.name = displayName(bundle.info);
  for (const char* key : {"CFBundleShortVersionString", "CFBundleVersion"}) {
    if (c.version = layout::infoText(bundle.info, key); !c.version.empty()) break;
  }
  c.bundlePath = bundle.bundlePath;
  c.dataContainer = index.containerPath(layout::kDataContainersFolder, bundle.identifier);
  c.groupContainers = groupContainersOf(index, indexed.entitlements);
  for (const auto& plugin : indexed.plugins) {
    std::string path = index.containerPath(layout::kPluginContainersFolder, plugin);
    if (!path.empty()) c.pluginDataContainers.set(plugin, std::move(path));
  }
  if (wants(options, TFAppItemOptions::IconData)) {
    // Read when asked for: icons are the one large part, and rarely wanted.
    if (const std::string icon = layout::iconPath(bundle.bundlePath, bundle.info); !icon.empty()) {
      if (auto bytes = znt::readDeviceFile(icon)) c.iconData = znt::Bytes(bytes->begin(), bytes->end());
    }
  }
  if (wants(options, TFAppItemOptions::Entitlements)) c.entitlements = indexed.entitlements;
  c.infoDictionary = bundle.info;
  return std::make_shared<TFAppItem>(std::move(c));
}

std::optional<std::string> systemContainer(std::string_view folder, std::string_view identifier,
                                           TFContainerError* error) {
  std::string path = layout::internal::currentAppIndex()->containerPath(folder, identifier);
  if (path.empty()) {
    setError(error, kTFContainerErrorNotFound, "No system container with identifier " + std::string(identifier));
    return std::nullopt;
  }
  return path;
}

// The scheme of a URL text ("scheme:..."), lower-cased; empty when the text
// does not start with one.
std::string schemeOf(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == 0 || colon == std::string_view::npos) return {};
  std::string scheme;
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = url[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!letter && (i == 0 || !other)) return {};
    scheme += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return scheme;
}

// Whether an Info.plist declares a URL scheme (compared without case, as
// schemes are).
bool declaresScheme(const Dictionary& info, std::string_view scheme) {
  const Value* types = info.find(Value("CFBundleURLTypes"));
  if (!types || !types->asArray()) return false;
  for (const Value& type : *types->asArray()) {
    const Value* schemes = type["CFBundleURLSchemes"];
    if (!schemes || !schemes->asArray()) continue;
    for (const Value& declared : *schemes->asArray()) {
      if (declared.asString() && schemeOf(*declared.asString() + ":") == scheme) return true;
    }
  }
  return false;
}

// An exclusive lock on a device file for the life of the object.
class DeviceFileLock {
 public:
  explicit DeviceFileLock(std::string_view path) {
    if (!znt::createDeviceDirectories(std::filesystem::path(path).parent_path().string())) return;
    fd_ = ::open(znt::devicePath(path).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    while (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        ::close(fd_);
        fd_ = -1;
      }
    }
  }
  ~DeviceFileLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  DeviceFileLock(const DeviceFileLock&) = delete;
  DeviceFileLock& operator=(const DeviceFileLock&) = delete;
  [[nodiscard]] bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

bool appendDeviceFile(std::string_view path, std::string_view line) {
  if (!znt::createDeviceDirectories(std::filesystem::path(path).parent_path().string())) return false;
  const int fd = ::open(znt::devicePath(path).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  ssize_t written;
  while ((written = ::write(fd, line.data(), line.size())) < 0 && errno == EINTR) {
  }
  ::close(fd);
  return written == static_cast<ssize_t>(line.size());
}

}  // namespace

// ---- TFAppItem ------------------------------------------------------------

Dictionary TFAppItem::toDictionaryWithIconData(bool iconData, bool entitlements, bool legacy) const {
  if (legacy) {
    Dictionary d = c_.infoDictionary;
    d.set("Path", c_.bundlePath);
    if (!c_.dataContainer.empty()) d.set("Container", c_.dataContainer);
    return d;
  }
  Dictionary d{{"identifier", c_.identifier},
               {"name", c_.name},
               {"version", c_.version},
               {"bundleVersion", layout::infoText(c_.infoDictionary, "CFBundleVersion")},
               {"executable", layout::infoText(c_.infoDictionary, "CFBundleExecutable")},
               {"bundlePath", c_.bundlePath}};
  if (!c_.dataContainer.empty()) d.set("dataContainer", c_.dataContainer);
  d.set("groupContainers", c_.groupContainers);
  d.set("pluginDataContainers", c_.pluginDataContainers);
  d.set("infoDictionary", c_.infoDictionary);
  if (iconData && c_.iconData) d.set("iconData", *c_.iconData);
  if (entitlements && c_.entitlements) d.set("entitlements", *c_.entitlements);
  return d;
}

pid_t TFAppItem::getProcessIdentifier() const {
  return layout::internal::runningAppProcess(c_.identifier).value_or(-1);
}

bool TFAppItem::terminate() const { return layout::internal::terminateApp(c_.identifier, SIGTERM, false); }

bool TFAppItem::isRunning() const { return layout::internal::runningAppProcess(c_.identifier).has_value(); }

// ---- TFAppProxyForIdentifier ----------------------------------------------

std::shared_ptr<TFAppProxy> TFAppProxyForIdentifier(std::string_view identifier) {
  const auto index = layout::internal::currentAppIndex();
  const IndexedBundle* indexed = index->find(identifier);
  if (!indexed) return nullptr;
  Dictionary urls;
  for (const auto& [group, path] : groupContainersOf(*index, indexed->entitlements)) {
    urls.set(group, znt::Url::file(*path.asString()));
  }
  return std::make_shared<TFAppProxy>(indexed->entitlements.value_or(Dictionary{}), std::move(urls));
}

// ---- TFContainerManager ---------------------------------------------------

TFContainerManager& TFContainerManager::sharedClient() {
  static TFContainerManager manager;
  return manager;
}

void TFContainerManager::setRecordsCalls(bool on) {
  std::lock_guard lock(callsMutex_);
  recordsCalls_ = on;
}

std::vector<std::string> TFContainerManager::takeRecordedCalls() {
  std::lock_guard lock(callsMutex_);
  return std::exchange(calls_, {});
}

void TFContainerManager::record(std::string call) {
  std::lock_guard lock(callsMutex_);
  if (recordsCalls_) calls_.push_back(std::move(call));
}

std::shared_ptr<TFAppItem> TFContainerManager::appItemForIdentifier(std::string_view identifier,
                                                                    TFContainerError* error) {
  record("appItemForIdentifier:error: " + std::string(identifier));
  return lookUp(identifier, TFAppItemOptions::None, error);
}

std::shared_ptr<TFAppItem> TFContainerManager::appItemForIdentifier(std::string_view identifier,
                                                                    TFAppItemOptions options,
                                                                    TFContainerError* error) {
  record("appItemForIdentifier:options:error: " + std::string(identifier) + " " + optionsText(options));
  return lookUp(identifier, options, error);
}

std::shared_ptr<TFAppItem> TFContainerManager::lookUp(std::string_view identifier, TFAppItemOptions options,
                                                      TFContainerError* error) {
  const auto index = layout::internal::currentAppIndex();
  if (const IndexedBundle* indexed = index->find(identifier)) return makeItem(*index, *indexed, options);
  setError(error, kTFContainerErrorNotFound, "No app with identifier " + std::string(identifier));
  return nullptr;
}

std::vector<std::shared_ptr<TFAppItem>> TFContainerManager::filteredAppItemsByDisplayName(std::string_view name,
                                                                                          TFAppItemOptions options,
                                                                                          TFContainerError* error) {
  record("filteredAppItemsByDisplayName:options:error: " + std::string(name) + " " + optionsText(options));
  const auto index = layout::internal::currentAppIndex();
  std::vector<std::shared_ptr<TFAppItem>> items;
  for (const auto& indexed : index->bundles) {
    if (displayName(indexed.bundle.info) == name) items.push_back(makeItem(*index, indexed, options));
  }
  return items;
}

std::vector<std::string> TFContainerManager::appIdentifiersWithOptions(TFAppItemOptions options,
                                                                      TFContainerError* error) {
  record("appIdentifiersWithOptions:error: " + optionsText(options));
  std::vector<std::string> identifiers;
  for (const auto& indexed : layout::internal::currentAppIndex()->bundles) {
    identifiers.push_back(indexed.bundle.identifier);
  }
  return identifiers;
}

std::optional<std::string> TFContainerManager::systemDataContainerPathWithIdentifier(std::string_view identifier,
                                                                                    TFContainerError* error) {
  record("systemDataContainerPathWithIdentifier:error: " + std::string(identifier));
  return systemContainer(layout::kSystemDataContainersFolder, identifier, error);
}

std::optional<std::string> TFContainerManager::systemGroupDataContainerPathWithIdentifier(
    std::string_view identifier, TFContainerError* error) {
  record("systemGroupDataContainerPathWithIdentifier:error: " + std::string(identifier));
  return systemContainer(layout::kSystemGroupContainersFolder, identifier, error);
}

bool TFContainerManager::launch(std::string_view identifier, bool inBackground, TFContainerError* error) {
  const auto index = layout::internal::currentAppIndex();
  const IndexedBundle* indexed = index->find(identifier);
  if (!indexed) {
    setError(error, kTFContainerErrorNotFound, "No app with identifier " + std::string(identifier));
    return false;
  }
  std::string why;
  const auto process = layout::internal::launchApp(indexed->bundle, &why);
  if (!process) {
    setError(error, kTFContainerErrorFailed, "Cannot launch " + std::string(identifier) + ": " + why);
    return false;
  }
  if (!inBackground) (void)layout::internal::setFrontmostApp(identifier, *process);
  return true;
}

bool TFContainerManager::launchAppWithIdentifier(std::string_view identifier, bool inBackground,
                                                 TFContainerError* error) {
  record("launchAppWithIdentifier:inBackground:error: " + std::string(identifier) + (inBackground ? " 1" : " 0"));
  return launch(identifier, inBackground, error);
}

bool TFContainerManager::terminateAppWithIdentifier(std::string_view identifier) {
  record("terminateAppWithIdentifier: " + std::string(identifier));
  if (!layout::internal::currentAppIndex()->find(identifier)) return false;
  return layout::internal::terminateApp(identifier, SIGTERM, true);
}

bool TFContainerManager::terminateAllApp() {
  record("terminateAllApp");
  bool all = true;
  for (const auto& identifier : layout::internal::runningAppIdentifiers()) {
    all = layout::internal::terminateApp(identifier, SIGTERM, true) && all;
  }
  return all;
}

pid_t TFContainerManager::processIdentifierForAppIdentifier(std::string_view identifier) {
  record("processIdentifierForAppIdentifier: " + std::string(identifier));
  return layout::internal::runningAppProcess(identifier).value_or(-1);
}

std::optional<std::string> TFContainerManager::frontmostAppIdentifierWithError(TFContainerError* error) {
  record("frontmostAppIdentifierWithError:");
  std::string identifier = layout::internal::frontmostApp();
  if (identifier.empty()) return std::nullopt;  // the home screen
  return identifier;
}

bool TFContainerManager::openSensitiveURLWithString(std::string_view url, TFContainerError* error) {
  record("openSensitiveURLWithString:error: " + std::string(url));
  const std::string scheme = schemeOf(url);
  if (scheme.empty()) {
    setError(error, kTFContainerErrorFailed, "Not a URL: " + std::string(url));
    return false;
  }
  std::string handler;
  for (const auto& indexed : layout::internal::currentAppIndex()->bundles) {
    if (declaresScheme(indexed.bundle.info, scheme)) {
      handler = indexed.bundle.identifier;
      break;
    }
  }
  if (handler.empty()) {
    setError(error, kTFContainerErrorNotFound, "No app opens URLs of the scheme " + scheme);
    return false;
  }
  if (!launch(handler, false, error)) return false;
  std::string line = handler + "\t" + std::string(url) + "\n";
  std::replace(line.begin(), line.end() - 1, '\n', ' ');  // one line per URL, whatever it holds
  (void)appendDeviceFile(kOpenedURLsPath, line);
  return true;
}

bool TFContainerManager::installIPAArchiveAtPath(std::string_view path, bool removeAfterInstallation,
                                                 TFContainerError* error) {
  record("installIPAArchiveAtPath:removeAfterInstallation:error: " + std::string(path) +
         (removeAfterInstallation ? " 1" : " 0"));
  // The archive stays where it is, whatever the flag says: removing the
  // user's file is never this service's to do.
  std::string why;
  auto app = layout::readAppArchive(znt::devicePath(path), &why);
  if (!app) {
    setError(error, kTFContainerErrorFailed, "Cannot install " + std::string(path) + ": " + why);
    return false;
  }
  if (!layout::layOutApp(*app, &why)) {
    setError(error, kTFContainerErrorFailed, "Cannot install " + std::string(path) + ": " + why);
    return false;
  }
  return true;
}

bool TFContainerManager::uninstallApplicationWithIdentifier(std::string_view identifier, TFContainerError* error) {
  record("uninstallApplicationWithIdentifier:error: " + std::string(identifier));
  if (!layout::internal::currentAppIndex()->find(identifier)) {
    setError(error, kTFContainerErrorNotFound, "No app with identifier " + std::string(identifier) + " is installed");
    return false;
  }
  // An app that ignores the request to quit is killed: its files go.
  if (!layout::internal::terminateApp(identifier, SIGTERM, true) &&
      !layout::internal::terminateApp(identifier, SIGKILL, true)) {
    setError(error, kTFContainerErrorFailed, "Cannot uninstall " + std::string(identifier) + ": it keeps running");
    return false;
  }
  std::string why;
  if (!layout::removeApp(identifier, &why)) {
    setError(error, kTFContainerErrorFailed, "Cannot uninstall " + std::string(identifier) + ": " + why);
    return false;
  }
  return true;
}

bool TFContainerManager::grantNetworkAccessToApplicationWithIdentifiers(const std::vector<std::string>& identifiers) {
  std::string call = "grantNetworkAccessToApplicationWithIdentifiers:";
  for (const auto& identifier : identifiers) call += " " + identifier;
  record(std::move(call));
  const DeviceFileLock lock(kNetworkAccessLockPath);
  if (!lock.held()) return false;
  Dictionary granted;
  if (auto saved = znt::readDevicePropertyList(kNetworkAccessPath); saved && saved->asDictionary()) {
    granted = std::move(*saved->asDictionary());
  }
  for (const auto& identifier : identifiers) granted.set(identifier, true);
  const auto data = znt::propertyListFromValue(Value(std::move(granted)), znt::PropertyListFormat::Binary);
  return data && znt::writeDeviceFile(kNetworkAccessPath, *data);
}

bool TFContainerManager::hasNetworkAccess(std::string_view identifier) {
  const auto saved = znt::readDevicePropertyList(kNetworkAccessPath);
  const Value* granted = saved ? (*saved)[std::string(identifier)] : nullptr;
  return granted && granted->asBoolean() && *granted->asBoolean();
}

std::vector<std::pair<std::string, std::string>> TFContainerManager::openedURLs() {
  std::vector<std::pair<std::string, std::string>> opened;
  const auto text = znt::readDeviceFile(kOpenedURLsPath);
  if (!text) return opened;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const auto newline = rest.find('\n');
    const std::string_view line = rest.substr(0, newline);
    rest.remove_prefix(newline == std::string_view::npos ? rest.size() : newline + 1);
    const auto tab = line.find('\t');
    if (tab != std::string_view::npos) opened.emplace_back(line.substr(0, tab), line.substr(tab + 1));
  }
  return opened;
}

// Empties one container as an app's reset does: everything but the
// container's metadata goes, and the folders an app finds in a fresh
// container come back, the mobile user's.
static bool clearContainer(const std::string& container, TFContainerError* error) {
  namespace fs = std::filesystem;
  const fs::path host = znt::devicePath(container);
  std::error_code ec;
  if (!fs::is_directory(host, ec)) {
    setError(error, kTFContainerErrorNotFound, "No data container at " + container);
    return false;
  }
  for (fs::directory_iterator entry(host, ec), end; !ec && entry != end; entry.increment(ec)) {
    if (entry->path().filename() == layout::kContainerMetadataFile) continue;
    std::error_code removal;
    fs::remove_all(entry->path(), removal);
    if (removal) ec = removal;
  }
  for (const char* folder : {"Documents", "Library", "Library/Caches", "Library/Preferences", "tmp"}) {
    if (ec) break;
    const fs::path path = host / folder;
    fs::create_directory(path, ec);
    if (!ec && (::chown(path.c_str(), 501, 501) != 0 || ::chmod(path.c_str(), 0755) != 0)) {
      ec = std::error_code(errno, std::generic_category());
    }
  }
  if (ec) {
    setError(error, kTFContainerErrorUnavailable, "Cannot clear " + container + ": " + ec.message());
    return false;
  }
  return true;
}

bool TFContainerManager::clearAppItem(const TFAppItem& item, TFContainerError* error) {
  record("clearAppItem:error: " + item.identifier());
  if (item.dataContainer().empty()) {
    setError(error, kTFContainerErrorNotFound, "No data container for " + item.identifier());
    return false;
  }
  if (!clearContainer(item.dataContainer(), error)) return false;
  for (const auto& [plugin, container] : item.pluginDataContainers()) {
    if (container.asString() && !clearContainer(*container.asString(), error)) return false;
  }
  return true;
}

std::optional<znt::Bytes> TFContainerManager::generalPasteboardDataForPasteboardType(std::string_view type) {
  record("generalPasteboardDataForPasteboardType: " + std::string(type));
  return UIPasteboard::generalPasteboard().dataForPasteboardType(type);
}
