#include "app_index.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <mutex>

#include "znt/foundation/device_root.h"
#include "znt/foundation/property_list.h"
#include "znt/foundation/files.h"

namespace znt::appservice::internal {

namespace {

// What a stat tells about a file that matters for its content.
struct Stamp {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modified = 0;  // ns since 1970
  std::int64_t changed = 0;   // ns since 1970

  friend bool operator==(const Stamp&, const Stamp&) = default;
};

std::int64_t nanoseconds(const timespec& t) { return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; }

Stamp stampOf(const std::string& hostPath) {
  struct stat st {};
  if (::stat(hostPath.c_str(), &st) != 0) return {};
  return {true, st.st_dev, st.st_ino, st.st_size, nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
}

std::int64_t now() {
  timespec t{};
  ::clock_gettime(CLOCK_REALTIME, &t);
  return nanoseconds(t);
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

// Reads the device's files for an index, noting the stamp of each path it
// looks at before it looks.
class Reader {
 public:
  std::vector<std::pair<std::string, Stamp>> noted;  // host path, stamp

  std::vector<std::string> folderNames(std::string_view folder) {
    const std::string host = note(folder);
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(host, error), end; !error && it != end; it.increment(error)) {
      names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::optional<Value> propertyList(std::string_view path) {
    note(path);
    return readDevicePropertyList(path);
  }

  std::optional<InstalledBundle> bundle(std::string bundlePath) {
    auto info = propertyList(join(bundlePath, "Info.plist"));
    if (!info || !info->asDictionary()) return std::nullopt;
    std::string identifier = infoText(*info->asDictionary(), "CFBundleIdentifier");
    if (identifier.empty()) return std::nullopt;
    return InstalledBundle{std::move(identifier), std::move(bundlePath), std::move(*info->asDictionary())};
  }

  void addBundle(AppIndex& index, const std::string& bundlePath) {
    auto found = bundle(bundlePath);
    if (!found) return;
    IndexedBundle indexed{std::move(*found), std::nullopt, {}};
    if (auto value = propertyList(entitlementsPath(bundlePath)); value && value->asDictionary()) {
      indexed.entitlements = std::move(*value->asDictionary());
    }
    const std::string plugins = join(bundlePath, "PlugIns");
    for (const auto& name : folderNames(plugins)) {
      if (!endsWith(name, ".appex")) continue;
      if (auto plugin = bundle(join(plugins, name))) indexed.plugins.push_back(std::move(plugin->identifier));
    }
    index.bundles.push_back(std::move(indexed));
  }

 private:
  std::string note(std::string_view devicePath) {
    std::string host = znt::devicePath(devicePath);
    noted.emplace_back(host, stampOf(host));
    return host;
  }
};

struct KeptIndex {
  std::string deviceRoot;
  std::shared_ptr<const AppIndex> index;
  std::vector<std::pair<std::string, Stamp>> noted;
  bool settled = false;  // every noted modification was older than kSettleTime when noted
};

std::mutex keptMutex;
KeptIndex kept;  // guarded by keptMutex
std::uint64_t builds = 0;  // guarded by keptMutex

bool stillCurrent(const KeptIndex& k, const std::string& root) {
  if (!k.index || !k.settled || k.deviceRoot != root) return false;
  return std::all_of(k.noted.begin(), k.noted.end(),
                     [](const auto& entry) { return stampOf(entry.first) == entry.second; });
}

KeptIndex build(std::string root) {
  const std::int64_t started = now();
  Reader reader;
  auto index = std::make_shared<AppIndex>();
  for (const auto& name : reader.folderNames(kSystemApplicationsFolder)) {
    if (endsWith(name, ".app")) reader.addBundle(*index, join(kSystemApplicationsFolder, name));
  }
  for (const auto& container : reader.folderNames(kBundleContainersFolder)) {
    const std::string containerPath = join(kBundleContainersFolder, container);
    for (const auto& name : reader.folderNames(containerPath)) {
      if (endsWith(name, ".app")) reader.addBundle(*index, join(containerPath, name));
    }
  }
  for (const std::string_view folder : {kDataContainersFolder, kGroupContainersFolder, kPluginContainersFolder,
                                        kSystemDataContainersFolder, kSystemGroupContainersFolder}) {
    auto& entries = index->containers[std::string(folder)];
    for (const auto& name : reader.folderNames(folder)) {
      const std::string path = join(folder, name);
      const auto metadata = reader.propertyList(join(path, kContainerMetadataFile));
      const Value* id = metadata ? (*metadata)["MCMMetadataIdentifier"] : nullptr;
      if (id && id->asString()) entries.emplace_back(path, *id->asString());
    }
  }
  const std::int64_t settledBefore =
      started - std::chrono::duration_cast<std::chrono::nanoseconds>(kSettleTime).count();
  const bool settled = std::all_of(reader.noted.begin(), reader.noted.end(), [&](const auto& entry) {
    return entry.second.modified < settledBefore;
  });
  return KeptIndex{std::move(root), std::move(index), std::move(reader.noted), settled};
}

}  // namespace

const IndexedBundle* AppIndex::find(std::string_view identifier) const {
  for (const auto& indexed : bundles) {
    if (indexed.bundle.identifier == identifier) return &indexed;
  }
  return nullptr;
}

std::string AppIndex::containerPath(std::string_view folder, std::string_view identifier) const {
  const auto found = containers.find(folder);
  if (found == containers.end()) return {};
  for (const auto& [path, id] : found->second) {
    if (id == identifier) return path;
  }
  return {};
}

std::shared_ptr<const AppIndex> currentAppIndex() {
  std::lock_guard lock(keptMutex);
  const std::string root = deviceRoot();
  if (!stillCurrent(kept, root)) {
    kept = build(root);
    ++builds;
  }
  return kept.index;
}

std::uint64_t appIndexBuildCount() {
  std::lock_guard lock(keptMutex);
  return builds;
}

}  // namespace znt::appservice::internal
