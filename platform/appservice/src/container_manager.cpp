#include "znt/appservice/container_manager.h"

#include <cstdio>

#include "znt/appservice/layout.h"
#include "znt/foundation/files.h"

using znt::Dictionary;
using znt::Value;
namespace layout = znt::appservice;

namespace {

constexpr const char* kErrorDomain = "ch.zenta.error.appservice";

void setError(TFContainerError* error, int code, std::string text) {
  if (error) *error = TFContainerError{kErrorDomain, code, std::move(text)};
}

// Fails an operation the simulated device cannot do yet.
template <typename T>
T unavailable(TFContainerError* error, std::string_view what, T result) {
  setError(error, kTFContainerErrorUnavailable, std::string(what) + " is not available on the simulated device yet");
  return result;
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

Dictionary groupContainersOf(const std::optional<Dictionary>& entitlements) {
  Dictionary containers;
  for (const auto& group : applicationGroups(entitlements)) {
    std::string path = layout::containerPath(layout::kGroupContainersFolder, group);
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

std::shared_ptr<TFAppItem> makeItem(layout::InstalledBundle bundle, TFAppItemOptions options) {
  TFAppItem::Contents c;
  c.identifier = bundle.identifier;
  c.name = displayName(bundle.info);
  for (const char* key : {"CFBundleShortVersionString", "CFBundleVersion"}) {
    if (c.version = layout::infoText(bundle.info, key); !c.version.empty()) break;
  }
  c.bundlePath = bundle.bundlePath;
  c.dataContainer = layout::containerPath(layout::kDataContainersFolder, bundle.identifier);

  std::optional<Dictionary> entitlements = layout::bundleEntitlements(bundle.bundlePath);
  c.groupContainers = groupContainersOf(entitlements);
  for (const auto& plugin : layout::pluginIdentifiers(bundle.bundlePath)) {
    std::string path = layout::containerPath(layout::kPluginContainersFolder, plugin);
    if (!path.empty()) c.pluginDataContainers.set(plugin, std::move(path));
  }
  if (wants(options, TFAppItemOptions::IconData)) {
    if (const std::string icon = layout::iconPath(bundle.bundlePath, bundle.info); !icon.empty()) {
      if (auto bytes = znt::readDeviceFile(icon)) c.iconData = znt::Bytes(bytes->begin(), bytes->end());
    }
  }
  if (wants(options, TFAppItemOptions::Entitlements)) c.entitlements = std::move(entitlements);
  c.infoDictionary = std::move(bundle.info);
  return std::make_shared<TFAppItem>(std::move(c));
}

std::optional<layout::InstalledBundle> findBundle(std::string_view identifier) {
  for (auto& bundle : layout::installedBundles()) {
    if (bundle.identifier == identifier) return std::move(bundle);
  }
  return std::nullopt;
}

std::optional<std::string> systemContainer(std::string_view folder, std::string_view identifier,
                                           TFContainerError* error) {
  std::string path = layout::containerPath(folder, identifier);
  if (path.empty()) {
    setError(error, kTFContainerErrorNotFound, "No system container with identifier " + std::string(identifier));
    return std::nullopt;
  }
  return path;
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

pid_t TFAppItem::getProcessIdentifier() const { return -1; }
bool TFAppItem::terminate() const { return false; }
bool TFAppItem::isRunning() const { return false; }

// ---- TFAppProxyForIdentifier ----------------------------------------------

std::shared_ptr<TFAppProxy> TFAppProxyForIdentifier(std::string_view identifier) {
  auto bundle = findBundle(identifier);
  if (!bundle) return nullptr;
  auto entitlements = layout::bundleEntitlements(bundle->bundlePath);
  Dictionary urls;
  for (const auto& [group, path] : groupContainersOf(entitlements)) urls.set(group, znt::Url::file(*path.asString()));
  return std::make_shared<TFAppProxy>(entitlements ? std::move(*entitlements) : Dictionary{}, std::move(urls));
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
  if (auto bundle = findBundle(identifier)) return makeItem(std::move(*bundle), TFAppItemOptions::None);
  setError(error, kTFContainerErrorNotFound, "No app with identifier " + std::string(identifier));
  return nullptr;
}

std::shared_ptr<TFAppItem> TFContainerManager::appItemForIdentifier(std::string_view identifier,
                                                                    TFAppItemOptions options,
                                                                    TFContainerError* error) {
  record("appItemForIdentifier:options:error: " + std::string(identifier) + " " + optionsText(options));
  if (auto bundle = findBundle(identifier)) return makeItem(std::move(*bundle), options);
  setError(error, kTFContainerErrorNotFound, "No app with identifier " + std::string(identifier));
  return nullptr;
}

std::vector<std::shared_ptr<TFAppItem>> TFContainerManager::filteredAppItemsByDisplayName(std::string_view name,
                                                                                          TFAppItemOptions options,
                                                                                          TFContainerError* error) {
  record("filteredAppItemsByDisplayName:options:error: " + std::string(name) + " " + optionsText(options));
  std::vector<std::shared_ptr<TFAppItem>> items;
  for (auto& bundle : layout::installedBundles()) {
    if (displayName(bundle.info) == name) items.push_back(makeItem(std::move(bundle), options));
  }
  return items;
}

std::vector<std::string> TFContainerManager::appIdentifiersWithOptions(TFAppItemOptions options,
                                                                      TFContainerError* error) {
  record("appIdentifiersWithOptions:error: " + optionsText(options));
  std::vector<std::string> identifiers;
  for (auto& bundle : layout::installedBundles()) identifiers.push_back(std::move(bundle.identifier));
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

bool TFContainerManager::launchAppWithIdentifier(std::string_view identifier, bool inBackground,
                                                 TFContainerError* error) {
  record("launchAppWithIdentifier:inBackground:error: " + std::string(identifier) + (inBackground ? " 1" : " 0"));
  return unavailable(error, "Launching apps", false);
}

bool TFContainerManager::terminateAppWithIdentifier(std::string_view identifier) {
  record("terminateAppWithIdentifier: " + std::string(identifier));
  return false;
}

bool TFContainerManager::terminateAllApp() {
  record("terminateAllApp");
  return false;
}

pid_t TFContainerManager::processIdentifierForAppIdentifier(std::string_view identifier) {
  record("processIdentifierForAppIdentifier: " + std::string(identifier));
  return -1;
}

std::optional<std::string> TFContainerManager::frontmostAppIdentifierWithError(TFContainerError* error) {
  record("frontmostAppIdentifierWithError:");
  return unavailable(error, "The frontmost app", std::optional<std::string>());
}

bool TFContainerManager::openSensitiveURLWithString(std::string_view url, TFContainerError* error) {
  record("openSensitiveURLWithString:error: " + std::string(url));
  return unavailable(error, "Opening URLs", false);
}

bool TFContainerManager::installIPAArchiveAtPath(std::string_view path, bool removeAfterInstallation,
                                                 TFContainerError* error) {
  record("installIPAArchiveAtPath:removeAfterInstallation:error: " + std::string(path) +
         (removeAfterInstallation ? " 1" : " 0"));
  return unavailable(error, "Installing apps", false);
}

bool TFContainerManager::uninstallApplicationWithIdentifier(std::string_view identifier, TFContainerError* error) {
  record("uninstallApplicationWithIdentifier:error: " + std::string(identifier));
  return unavailable(error, "Uninstalling apps", false);
}

bool TFContainerManager::grantNetworkAccessToApplicationWithIdentifiers(const std::vector<std::string>& identifiers) {
  std::string call = "grantNetworkAccessToApplicationWithIdentifiers:";
  for (const auto& identifier : identifiers) call += " " + identifier;
  record(std::move(call));
  return false;
}

bool TFContainerManager::clearAppItem(const TFAppItem& item, TFContainerError* error) {
  record("clearAppItem:error: " + item.identifier());
  return unavailable(error, "Clearing app data", false);
}

std::optional<znt::Bytes> TFContainerManager::generalPasteboardDataForPasteboardType(std::string_view type) {
  record("generalPasteboardDataForPasteboardType: " + std::string(type));
  return std::nullopt;
}
