#include "znt/appservice/layout.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "znt/foundation/device_root.h"
#include "znt/foundation/files.h"
#include "znt/foundation/property_list.h"

namespace znt::appservice {

namespace {

// Names in a device folder, sorted; empty when it cannot be listed.
std::vector<std::string> folderNames(std::string_view folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (std::filesystem::directory_iterator it(devicePath(folder), error), end; !error && it != end;
       it.increment(error)) {
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string join(std::string_view folder, std::string_view name) {
  std::string path(folder);
  path += '/';
  path += name;
  return path;
}

std::optional<InstalledBundle> readBundle(std::string bundlePath) {
  auto info = readDevicePropertyList(join(bundlePath, "Info.plist"));
  if (!info || !info->asDictionary()) return std::nullopt;
  std::string identifier = infoText(*info->asDictionary(), "CFBundleIdentifier");
  if (identifier.empty()) return std::nullopt;
  return InstalledBundle{std::move(identifier), std::move(bundlePath), std::move(*info->asDictionary())};
}

// The metadata identifier of a container, or empty.
std::string containerIdentifier(std::string_view container) {
  const auto metadata = readDevicePropertyList(join(container, kContainerMetadataFile));
  const Value* id = metadata ? (*metadata)["MCMMetadataIdentifier"] : nullptr;
  return id && id->asString() ? *id->asString() : std::string();
}

// ---- writing --------------------------------------------------------------

// Container classes as the device's container manager numbers them.
constexpr int kBundleClass = 1, kDataClass = 2, kPluginClass = 4, kGroupClass = 7, kSystemDataClass = 12,
              kSystemGroupClass = 13;

// Writes an app's files, remembering the folders and files it made so that a
// failed layout can be taken back whole.
struct Writer {
  std::string* error;
  std::vector<std::string> made;  // device paths, removed newest first on failure

  void takeBack() {
    for (auto path = made.rbegin(); path != made.rend(); ++path) {
      std::error_code ignored;
      std::filesystem::remove_all(devicePath(*path), ignored);
    }
    made.clear();
  }

  bool fail(std::string what) {
    if (error) *error = std::move(what);
    return false;
  }
  bool failErrno(const std::string& what) { return fail(what + ": " + std::strerror(errno)); }

  bool writePlist(const std::string& path, const Value& value) {
    std::string why;
    const auto data = propertyListFromValue(value, PropertyListFormat::Binary, &why);
    if (!data) return fail("cannot write " + path + ": " + why);
    return writeDeviceFile(path, *data) || failErrno("cannot write " + path);
  }

  bool makeFolders(const std::string& path) {
    return createDeviceDirectories(path) || failErrno("cannot create " + path);
  }

  // A new container: its folder, metadata file and the given subfolders.
  std::optional<std::string> makeContainer(std::string_view folder, const std::string& identifier, int contentClass,
                                           std::initializer_list<const char*> subfolders) {
    const std::string uuid = Uuid::random().text();
    const std::string path = join(folder, uuid);
    if (!makeFolders(path)) return std::nullopt;
    made.push_back(path);
    const Dictionary metadata{{"MCMMetadataIdentifier", identifier},
                              {"MCMMetadataContentClass", contentClass},
                              {"MCMMetadataUUID", uuid},
                              {"MCMMetadataSchemaVersion", 1}};
    if (!writePlist(join(path, kContainerMetadataFile), metadata)) return std::nullopt;
    for (const char* sub : subfolders) {
      if (!makeFolders(join(path, sub))) return std::nullopt;
    }
    return path;
  }
};

// A folder name made from free text: no slashes, no leading dot, not empty.
std::string folderName(std::string_view text, std::string_view fallback) {
  std::string name;
  for (char c : text) {
    if (c != '/' && c != '\0') name += c;
  }
  while (!name.empty() && name.front() == '.') name.erase(name.begin());
  if (name.empty()) return std::string(fallback);
  return name;
}

std::string lastComponent(std::string_view identifier) {
  const auto dot = identifier.rfind('.');
  return std::string(dot == std::string_view::npos ? identifier : identifier.substr(dot + 1));
}

constexpr std::string_view kIconName = "AppIcon60x60";

// The host file the device's app program is, or empty.
std::string appProgramTarget() {
  std::error_code error;
  const auto target = std::filesystem::canonical(devicePath(kAppProgramPath), error);
  if (error || !std::filesystem::is_regular_file(target, error)) return {};
  return target.string();
}

}  // namespace

std::string infoText(const Dictionary& info, std::string_view key) {
  const Value* v = info.find(Value(key));
  return v && v->asString() ? *v->asString() : std::string();
}

std::vector<std::string> pluginIdentifiers(std::string_view bundlePath) {
  std::vector<std::string> identifiers;
  const std::string plugins = join(bundlePath, "PlugIns");
  for (const auto& name : folderNames(plugins)) {
    if (!endsWith(name, ".appex")) continue;
    if (auto b = readBundle(join(plugins, name))) identifiers.push_back(std::move(b->identifier));
  }
  return identifiers;
}

std::string iconPath(std::string_view bundlePath, const Dictionary& info) {
  // The image of one name, tried at its sizes.
  auto imageOf = [&bundlePath](const Value& name) -> std::string {
    const std::string* text = name.asString();
    if (!text || text->empty() || text->find('/') != std::string::npos) return {};  // the bundle's own files only
    for (const char* suffix : {"@3x.png", "@2x.png", ".png", ""}) {
      const std::string path = join(bundlePath, *text + suffix);
      struct stat st {};
      if (::stat(devicePath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode)) return path;
    }
    return {};
  };
  // A list of names, largest (last) first.
  auto imageOfList = [&imageOf](const Value* list) -> std::string {
    if (!list || !list->asArray()) return {};
    for (auto name = list->asArray()->rbegin(); name != list->asArray()->rend(); ++name) {
      if (std::string path = imageOf(*name); !path.empty()) return path;
    }
    return {};
  };
  const Value* icons = info.find(Value("CFBundleIcons"));
  const Value* primary = icons ? (*icons)["CFBundlePrimaryIcon"] : nullptr;
  if (std::string path = imageOfList(primary ? (*primary)["CFBundleIconFiles"] : nullptr); !path.empty()) return path;
  if (std::string path = imageOfList(info.find(Value("CFBundleIconFiles"))); !path.empty()) return path;
  const Value* single = info.find(Value("CFBundleIconFile"));
  return single ? imageOf(*single) : std::string();
}

std::vector<InstalledBundle> installedBundles() {
  std::vector<InstalledBundle> bundles;
  for (const auto& name : folderNames(kSystemApplicationsFolder)) {
    if (!endsWith(name, ".app")) continue;
    if (auto b = readBundle(join(kSystemApplicationsFolder, name))) bundles.push_back(std::move(*b));
  }
  for (const auto& container : folderNames(kBundleContainersFolder)) {
    const std::string containerPath = join(kBundleContainersFolder, container);
    for (const auto& name : folderNames(containerPath)) {
      if (!endsWith(name, ".app")) continue;
      if (auto b = readBundle(join(containerPath, name))) bundles.push_back(std::move(*b));
    }
  }
  return bundles;
}

std::string containerPath(std::string_view folder, std::string_view identifier) {
  for (const auto& name : folderNames(folder)) {
    const std::string path = join(folder, name);
    if (containerIdentifier(path) == identifier) return path;
  }
  return {};
}

std::string entitlementsPath(std::string_view bundlePath) {
  std::string path(bundlePath);
  if (endsWith(path, ".app")) path.resize(path.size() - 4);
  return path + ".entitlements";
}

std::optional<Dictionary> bundleEntitlements(std::string_view bundlePath) {
  auto value = readDevicePropertyList(entitlementsPath(bundlePath));
  if (!value || !value->asDictionary()) return std::nullopt;
  return std::move(*value->asDictionary());
}

namespace {

// The Info.plist of a new bundle: the archive's, or one made from the
// layout's fields; then its URL schemes and termination flag.
Dictionary bundleInfo(const AppLayout& app, const std::string& executable) {
  Dictionary info;
  if (app.info) {
    info = *app.info;
    info.set("CFBundleExecutable", executable);
  } else {
    const std::string name = app.name.empty() ? executable : app.name;
    info = Dictionary{{"CFBundleIdentifier", app.identifier},
                      {"CFBundleName", name},
                      {"CFBundleDisplayName", name},
                      {"CFBundleShortVersionString", app.version},
                      {"CFBundleVersion", app.version},
                      {"CFBundleExecutable", executable},
                      {"CFBundlePackageType", "APPL"}};
    if (app.iconPng) {
      info.set("CFBundleIcons",
               Dictionary{{"CFBundlePrimaryIcon",
                           Dictionary{{"CFBundleIconFiles", Array{std::string(kIconName)}},
                                      {"CFBundleIconName", "AppIcon"}}}});
    }
  }
  if (!app.urlSchemes.empty()) {
    Array types;
    if (const Value* listed = info.find(Value("CFBundleURLTypes")); listed && listed->asArray()) {
      types = *listed->asArray();
    }
    Array schemes;
    for (const auto& scheme : app.urlSchemes) schemes.emplace_back(scheme);
    types.emplace_back(Dictionary{{"CFBundleURLName", app.identifier}, {"CFBundleURLSchemes", std::move(schemes)}});
    info.set("CFBundleURLTypes", std::move(types));
  }
  if (app.ignoresTermination) info.set(std::string(kIgnoresTerminationKey), true);
  return info;
}

std::optional<std::string> layOutWith(Writer& w, const AppLayout& app) {
  if (app.identifier.empty() || app.identifier.find('\0') != std::string::npos) {
    w.fail("an app needs an identifier");
    return std::nullopt;
  }
  for (const auto& file : app.files) {
    if (!isBundleRelativePath(file.path)) {
      w.fail("the bundle file '" + file.path + "' would land outside the bundle");
      return std::nullopt;
    }
  }
  for (const auto& installed : installedBundles()) {
    if (installed.identifier == app.identifier) {
      w.fail(app.identifier + " is already installed at " + installed.bundlePath);
      return std::nullopt;
    }
  }
  const std::string program = appProgramTarget();
  if (program.empty()) {
    w.fail("the device has no app program at " + std::string(kAppProgramPath) +
           " (zntsim device init links it in)");
    return std::nullopt;
  }

  const std::string fallback = folderName(app.name, lastComponent(app.identifier));
  const std::string executable =
      app.info ? folderName(infoText(*app.info, "CFBundleExecutable"), fallback) : fallback;
  std::string folder;
  if (app.system) {
    folder = std::string(kSystemApplicationsFolder);
  } else {
    auto container = w.makeContainer(kBundleContainersFolder, app.identifier, kBundleClass, {});
    if (!container) return std::nullopt;
    folder = *container;
  }
  const std::string bundle = join(folder, folderName(app.bundleName, executable) + ".app");
  struct stat st {};
  if (::lstat(devicePath(bundle).c_str(), &st) == 0) {
    w.fail(bundle + " already exists");
    return std::nullopt;
  }
  if (!w.makeFolders(bundle)) return std::nullopt;
  if (app.system) w.made.push_back(bundle);

  // The archive's files first: what the layout writes itself replaces them.
  for (const auto& file : app.files) {
    const std::string path = join(bundle, file.path);
    if (!writeDeviceFile(path, file.content)) {
      w.failErrno("cannot write " + path);
      return std::nullopt;
    }
  }
  if (app.iconPng) {
    const std::string iconPath = join(bundle, std::string(kIconName) + "@2x.png");
    const std::string_view png(reinterpret_cast<const char*>(app.iconPng->data()), app.iconPng->size());
    if (!writeDeviceFile(iconPath, png)) {
      w.failErrno("cannot write " + iconPath);
      return std::nullopt;
    }
  }
  if (!w.writePlist(join(bundle, "Info.plist"), bundleInfo(app, executable))) return std::nullopt;
  const std::string executablePath = join(bundle, executable);
  std::error_code removeError;
  std::filesystem::remove_all(devicePath(executablePath), removeError);  // an archive's own, which cannot run here
  if (::symlink(program.c_str(), devicePath(executablePath).c_str()) != 0) {
    w.failErrno("cannot link " + executablePath);
    return std::nullopt;
  }

  // Entitlements: the given ones, with the groups added to the group list.
  std::optional<Dictionary> entitlements = app.entitlements;
  if (!app.groups.empty()) {
    if (!entitlements) entitlements.emplace();
    Array groups;
    if (const Value* listed = entitlements->find(Value(kApplicationGroupsEntitlement)); listed && listed->asArray()) {
      groups = *listed->asArray();
    }
    for (const auto& group : app.groups) {
      if (std::find(groups.begin(), groups.end(), Value(group)) == groups.end()) groups.push_back(group);
    }
    entitlements->set(std::string(kApplicationGroupsEntitlement), std::move(groups));
  }
  if (entitlements) {
    if (app.system) w.made.push_back(entitlementsPath(bundle));
    if (!w.writePlist(entitlementsPath(bundle), *entitlements)) return std::nullopt;
  }

  if (!w.makeContainer(kDataContainersFolder, app.identifier, kDataClass,
                       {"Documents", "Library", "Library/Caches", "Library/Preferences", "tmp"})) {
    return std::nullopt;
  }
  for (const auto& group : app.groups) {
    if (!containerPath(kGroupContainersFolder, group).empty()) continue;  // shared with an app already there
    if (!w.makeContainer(kGroupContainersFolder, group, kGroupClass, {"Library", "Library/Caches"})) {
      return std::nullopt;
    }
  }
  for (const auto& plugin : app.plugins) {
    // Named by the whole identifier, so that two plug-ins never share a folder.
    const std::string appex = join(bundle, "PlugIns/" + folderName(plugin, "Plugin") + ".appex");
    const Dictionary pluginInfo{{"CFBundleIdentifier", plugin},
                                {"CFBundlePackageType", "XPC!"},
                                {"CFBundleExecutable", folderName(lastComponent(plugin), "Plugin")}};
    if (!w.writePlist(join(appex, "Info.plist"), pluginInfo)) return std::nullopt;
  }
  // Containers of every plug-in in the bundle, the archive's too.
  for (const auto& plugin : pluginIdentifiers(bundle)) {
    if (!containerPath(kPluginContainersFolder, plugin).empty()) continue;
    if (!w.makeContainer(kPluginContainersFolder, plugin, kPluginClass, {"Documents", "Library", "tmp"})) {
      return std::nullopt;
    }
  }
  return bundle;
}

// Removes a device path and everything under it; false and why on failure.
bool removeDevicePath(const std::string& path, std::string* error) {
  std::error_code failure;
  std::filesystem::remove_all(devicePath(path), failure);
  if (!failure) return true;
  if (error) *error = "cannot remove " + path + ": " + failure.message();
  return false;
}

}  // namespace

std::optional<std::string> layOutApp(const AppLayout& app, std::string* error) {
  Writer w{error, {}};
  auto bundle = layOutWith(w, app);
  if (!bundle) w.takeBack();
  return bundle;
}

bool isBundleRelativePath(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.find('\0') != std::string_view::npos) return false;
  while (!path.empty()) {
    const auto slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
    if (path.empty()) return false;  // a trailing slash names a folder, not a file
  }
  return true;
}

bool removeApp(std::string_view identifier, std::string* error) {
  std::optional<InstalledBundle> found;
  std::vector<std::string> otherGroups;  // groups that other apps still name
  for (auto& bundle : installedBundles()) {
    if (bundle.identifier == identifier && !found) {
      found = std::move(bundle);
      continue;
    }
    if (auto entitlements = bundleEntitlements(bundle.bundlePath)) {
      const Value* list = entitlements->find(Value(kApplicationGroupsEntitlement));
      for (const Value& group : list && list->asArray() ? *list->asArray() : Array{}) {
        if (group.asString()) otherGroups.push_back(*group.asString());
      }
    }
  }
  if (!found) {
    if (error) *error = "No app with identifier " + std::string(identifier) + " is installed";
    return false;
  }
  const std::vector<std::string> plugins = pluginIdentifiers(found->bundlePath);
  std::vector<std::string> groups;
  if (auto entitlements = bundleEntitlements(found->bundlePath)) {
    const Value* list = entitlements->find(Value(kApplicationGroupsEntitlement));
    for (const Value& group : list && list->asArray() ? *list->asArray() : Array{}) {
      if (group.asString()) groups.push_back(*group.asString());
    }
  }

  // The bundle first: once it is gone the app is not installed, whatever
  // container removal may still fail.
  const std::string folder = std::filesystem::path(found->bundlePath).parent_path().string();
  if (folder == kSystemApplicationsFolder) {
    if (!removeDevicePath(entitlementsPath(found->bundlePath), error) ||
        !removeDevicePath(found->bundlePath, error)) {
      return false;
    }
  } else if (!removeDevicePath(folder, error)) {
    return false;
  }
  for (std::string path = containerPath(kDataContainersFolder, identifier); !path.empty();
       path = containerPath(kDataContainersFolder, identifier)) {
    if (!removeDevicePath(path, error)) return false;
  }
  for (const auto& plugin : plugins) {
    if (const std::string path = containerPath(kPluginContainersFolder, plugin); !path.empty()) {
      if (!removeDevicePath(path, error)) return false;
    }
  }
  for (const auto& group : groups) {
    if (std::find(otherGroups.begin(), otherGroups.end(), group) != otherGroups.end()) continue;
    if (const std::string path = containerPath(kGroupContainersFolder, group); !path.empty()) {
      if (!removeDevicePath(path, error)) return false;
    }
  }
  return true;
}

std::optional<std::string> layOutSystemContainer(SystemContainerKind kind, std::string_view identifier,
                                                 std::string* error) {
  if (identifier.empty() || identifier.find('\0') != std::string_view::npos) {
    if (error) *error = "a system container needs an identifier";
    return std::nullopt;
  }
  const bool group = kind == SystemContainerKind::Group;
  const std::string_view folder = group ? kSystemGroupContainersFolder : kSystemDataContainersFolder;
  if (std::string path = containerPath(folder, identifier); !path.empty()) return path;
  Writer w{error, {}};
  auto path = w.makeContainer(folder, std::string(identifier), group ? kSystemGroupClass : kSystemDataClass,
                              {"Library", "Library/Caches", "Library/Preferences"});
  if (!path) w.takeBack();
  return path;
}

}  // namespace znt::appservice
