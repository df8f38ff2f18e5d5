#include "znt/runtime/bundle.h"

#include <dlfcn.h>

#include <fstream>
#include <iterator>

#include "znt/foundation/device_root.h"
#include "znt/foundation/files.h"

namespace znt::runtime {

namespace {

std::string stringKey(const Value& plist, const char* key) {
  const Value* v = plist[key];
  return v && v->asString() ? *v->asString() : std::string();
}

std::string withoutTrailingSlashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return std::string(path);
}

}  // namespace

bool loadBundle(std::string_view devicePath, std::string* error) {
  const std::string folder = withoutTrailingSlashes(devicePath);
  std::string executable;
  if (const auto info = readDevicePropertyList(folder + "/Info.plist")) executable = stringKey(*info, "CFBundleExecutable");
  if (executable.empty()) {
    const std::string name = folder.substr(folder.rfind('/') + 1);
    executable = name.substr(0, name.rfind('.'));
  }
  if (executable.empty() || executable.find('/') != std::string::npos) {
    if (error) *error = folder + " names no executable";
    return false;
  }
  const std::string host = znt::devicePath(folder + "/" + executable);
  // Kept open for the life of the process: its classes stay registered.
  if (!::dlopen(host.c_str(), RTLD_NOW | RTLD_GLOBAL)) {
    if (error) *error = ::dlerror();
    return false;
  }
  return true;
}

std::string bundleIdentifierOfExecutable(std::string_view executableDevicePath) {
  const std::string path(executableDevicePath);
  const auto app = path.rfind(".app/");
  if (app == std::string::npos) return {};
  const auto info = readDevicePropertyList(path.substr(0, app + 4) + "/Info.plist");
  return info ? stringKey(*info, "CFBundleIdentifier") : std::string();
}

const std::string& mainBundleIdentifier() {
  static const std::string identifier = bundleIdentifierOfExecutable(executablePath());
  return identifier;
}

std::vector<std::string> processArguments() {
  // The process table is the machine's own, not a device file.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<std::string> arguments;
  for (std::size_t start = 0; start < all.size();) {
    const auto end = all.find('\0', start);
    arguments.push_back(all.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return arguments;
}

}  // namespace znt::runtime
