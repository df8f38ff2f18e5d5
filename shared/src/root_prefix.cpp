#include "znt/shared/root_prefix.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "znt/foundation/device_root.h"

namespace {

constexpr char kLibroot[] = "libroot.so";
// The device file whose presence says the product lives under "/var/jb".
constexpr char kJailbreakMarker[] = "/var/LIY";
constexpr char kJailbreakRoot[] = "/var/jb";

using PrefixFunction = const char* (*)();
using PathFunction = char* (*)(const char*, char*);

bool jailbreakMarkerExists() { return ::access(znt::devicePath(kJailbreakMarker).c_str(), F_OK) == 0; }

// Copies text into buffer (malloc'ed when null), cut to the buffer's size.
char* copyBounded(std::string_view text, char* buffer) {
  if (!buffer) buffer = static_cast<char*>(std::malloc(kTFPathBufferSize));
  if (!buffer) return nullptr;
  const std::size_t n = std::min(text.size(), kTFPathBufferSize - 1);
  std::memmove(buffer, text.data(), n);  // text may live in buffer itself
  buffer[n] = '\0';
  return buffer;
}

// ---- built-in behaviour, used for each symbol libroot does not give -------

const char* fallbackRootPrefix() { return ""; }

const char* fallbackJailbreakRootPrefix() { return jailbreakMarkerExists() ? kJailbreakRoot : ""; }

const char* fallbackBootUUID() { return "00000000-0000-0000-0000-000000000000"; }

char* fallbackJailbreakRootPath(const char* path, char* buffer) {
  if (!path) return nullptr;
  // With the marker present, the user's data under /var/mobile is not part
  // of the product and keeps its path.
  const bool userData = std::strncmp(path, "/var/mobile", 11) == 0;
  if (path[0] == '/' && !(userData && jailbreakMarkerExists())) {
    return copyBounded(std::string(TFJailbreakRootPrefix()) + path, buffer);
  }
  return copyBounded(path, buffer);
}

char* fallbackRootFSPath(const char* path, char* buffer) {
  if (!path) return nullptr;
  if (path[0] != '/') return copyBounded(path, buffer);
  const std::string_view jbroot = TFJailbreakRootPrefix();
  const std::string_view p = path;
  // The jailbreak root matches whole path components only: "/var/jbx" is not
  // under "/var/jb".
  if (p.substr(0, jbroot.size()) == jbroot && (p.size() == jbroot.size() || p[jbroot.size()] == '/' || jbroot.empty())) {
    const std::string_view rest = p.substr(jbroot.size());
    return copyBounded(rest.empty() ? "/" : rest, buffer);
  }
  return copyBounded(std::string(TFRootPrefix()) + path, buffer);
}

// ---- resolution, once per process -----------------------------------------

struct RootFunctions {
  PrefixFunction rootPrefix = fallbackRootPrefix;
  PrefixFunction jailbreakRootPrefix = fallbackJailbreakRootPrefix;
  PrefixFunction bootUUID = fallbackBootUUID;
  PathFunction jailbreakRootPath = fallbackJailbreakRootPath;
  PathFunction rootFSPath = fallbackRootFSPath;
};

template <typename F>
void adopt(void* library, const char* symbol, F& slot) {
  if (void* found = ::dlsym(library, symbol)) slot = reinterpret_cast<F>(found);
}

RootFunctions resolve() {
  RootFunctions functions;
  // The library stays loaded for the life of the process.
  void* library = ::dlopen(kLibroot, RTLD_NOW);
  if (!library) return functions;
  adopt(library, "libroot_get_root_prefix", functions.rootPrefix);
  adopt(library, "libroot_get_jbroot_prefix", functions.jailbreakRootPrefix);
  adopt(library, "libroot_get_boot_uuid", functions.bootUUID);
  adopt(library, "libroot_jbrootpath", functions.jailbreakRootPath);
  adopt(library, "libroot_rootfspath", functions.rootFSPath);
  return functions;
}

const RootFunctions& rootFunctions() {
  static const RootFunctions functions = resolve();  // thread-safe, exactly once
  return functions;
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The text from the "/" that ends the first "/procursus/" of a boot-volume
// path, or the text itself.
std::string_view skipProcursus(std::string_view path) {
  constexpr std::string_view kProcursus = "/procursus/";
  if (!startsWith(path, "/private/preboot/")) return path;
  const auto at = path.find(kProcursus);
  return at == std::string_view::npos ? path : path.substr(at + kProcursus.size() - 1);
}

std::string_view skipPrivate(std::string_view path) {
  return startsWith(path, "/private/var/") ? path.substr(8) : path;
}

}  // namespace

const char* TFRootPrefix() { return rootFunctions().rootPrefix(); }
const char* TFJailbreakRootPrefix() { return rootFunctions().jailbreakRootPrefix(); }
const char* TFBootUUID() { return rootFunctions().bootUUID(); }
char* TFJailbreakRootPath(const char* path, char* buffer) { return rootFunctions().jailbreakRootPath(path, buffer); }
char* TFRootFSPath(const char* path, char* buffer) { return rootFunctions().rootFSPath(path, buffer); }

namespace znt::internal {

std::string_view executablePathIgnoringBootVolume(std::string_view path) { return skipPrivate(skipProcursus(path)); }

std::string_view pathIgnoringRoot(std::string_view path) {
  const std::string_view p = executablePathIgnoringBootVolume(path);
  return startsWith(p, "/var/jb/") ? p.substr(7) : p;
}

}  // namespace znt::internal

const char* TFExecutablePath() {
  static const std::string path = [] {
    std::string p = znt::executablePath();
    if (auto resolved = znt::resolvedDevicePath(p)) p = *resolved;
    if (p.size() >= kTFPathBufferSize) p.resize(kTFPathBufferSize - 1);
    return std::string(znt::internal::executablePathIgnoringBootVolume(p));
  }();
  return path.c_str();
}

bool TFPathsEqualIgnoringRoot(std::string_view a, std::string_view b) {
  return znt::internal::pathIgnoringRoot(a) == znt::internal::pathIgnoringRoot(b);
}

bool TFPathHasPrefixIgnoringRoot(std::string_view path, std::string_view prefix) {
  return startsWith(znt::internal::pathIgnoringRoot(path), znt::internal::pathIgnoringRoot(prefix));
}
