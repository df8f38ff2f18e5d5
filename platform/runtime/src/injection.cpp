#include "znt/runtime/injection.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include "znt/foundation/device_root.h"
#include "znt/foundation/files.h"
#include "znt/runtime/bundle.h"
#include "znt/shared/root_prefix.h"

namespace znt::runtime {

namespace {

bool listHolds(const Value* list, std::string_view wanted) {
  if (!list || !list->asArray()) return false;
  return std::any_of(list->asArray()->begin(), list->asArray()->end(),
                     [&](const Value& entry) { return entry.asString() && *entry.asString() == wanted; });
}

std::string tweakFolder() {
  char buffer[kTFPathBufferSize];
  return TFJailbreakRootPath(kTweakFolder, buffer);
}

}  // namespace

InjectionTarget currentInjectionTarget() {
  InjectionTarget target;
  if (!mainBundleIdentifier().empty()) target.bundleIdentifiers.push_back(mainBundleIdentifier());
  target.bundleIdentifiers.emplace_back(kFoundationBundleIdentifier);
  const std::string executable = executablePath();
  target.executableName = executable.substr(executable.rfind('/') + 1);
  return target;
}

bool filterMatches(const Value& filterList, const InjectionTarget& target) {
  const Value* filter = filterList["Filter"];
  if (!filter || !filter->asDictionary()) return false;
  const Value* bundles = (*filter)["Bundles"];
  for (const auto& bundle : target.bundleIdentifiers) {
    if (listHolds(bundles, bundle)) return true;
  }
  return !target.executableName.empty() && listHolds((*filter)["Executables"], target.executableName);
}

std::vector<std::string> matchingTweaks(const InjectionTarget& target) {
  namespace fs = std::filesystem;
  const std::string folder = tweakFolder();
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(znt::devicePath(folder), error)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > 6 && name.ends_with(".dylib")) names.push_back(name.substr(0, name.size() - 6));
  }
  std::sort(names.begin(), names.end());
  std::vector<std::string> selected;
  for (const auto& name : names) {
    const auto filter = readDevicePropertyList(folder + "/" + name + ".plist");
    if (filter && filterMatches(*filter, target)) selected.push_back(folder + "/" + name + ".dylib");
  }
  return selected;
}

std::vector<std::string> injectLibraries() {
  static std::once_flag once;
  std::vector<std::string> loaded;
  std::call_once(once, [&] {
    for (const auto& tweak : matchingTweaks(currentInjectionTarget())) {
      // Never closed: a tweak stays for the life of the process, as on a device.
      if (::dlopen(znt::devicePath(tweak).c_str(), RTLD_NOW | RTLD_GLOBAL)) {
        loaded.push_back(tweak);
      } else {
        std::fprintf(stderr, "injection: cannot load %s: %s\n", tweak.c_str(), ::dlerror());
      }
    }
  });
  return loaded;
}

}  // namespace znt::runtime
