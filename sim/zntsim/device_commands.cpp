// zntsim device ...: making simulated devices.

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "command.h"
#include "znt/foundation/device_profile.h"
#include "znt/foundation/files.h"

namespace znt::sim {

namespace {

// The folders every device has, whatever runs on it.
constexpr const char* kDeviceFolders[] = {
    "/var/run", "/var/tmp", "/var/mobile/Library/Preferences", "/var/mobile/Media", "/tmp",
};

bool parseScreen(std::string_view text, DeviceProfile& profile) {
  const auto x = text.find('x');
  if (x == std::string_view::npos) return false;
  const std::string width(text.substr(0, x)), height(text.substr(x + 1));
  char* end = nullptr;
  const long w = std::strtol(width.c_str(), &end, 10);
  if (width.empty() || *end) return false;
  const long h = std::strtol(height.c_str(), &end, 10);
  if (height.empty() || *end || w <= 0 || h <= 0) return false;
  profile.screenWidthPixels = static_cast<double>(w);
  profile.screenHeightPixels = static_cast<double>(h);
  return true;
}

int deviceInit(std::span<const std::string> args) {
  if (args.empty()) return usageError("device init: which folder is the device root?");
  DeviceProfile profile;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--screen" && i + 1 < args.size()) {
      if (!parseScreen(args[++i], profile)) return usageError("device init: --screen takes WIDTHxHEIGHT in pixels");
    } else {
      return usageError("device init: unknown argument '" + args[i] + "'");
    }
  }
  std::error_code error;
  std::filesystem::create_directories(args[0], error);
  const std::string root = std::filesystem::absolute(args[0], error).lexically_normal().string();
  if (error) {
    std::cerr << "zntsim: device init: cannot create " << args[0] << ": " << error.message() << "\n";
    return 1;
  }
  ::setenv("ZNT_DEVICE_ROOT", root.c_str(), 1);
  for (const char* folder : kDeviceFolders) {
    if (!createDeviceDirectories(folder)) {
      std::cerr << "zntsim: device init: cannot create " << folder << ": " << std::strerror(errno) << "\n";
      return 1;
    }
  }
  if (!profile.save()) {
    std::cerr << "zntsim: device init: cannot write the device profile: " << std::strerror(errno) << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

std::vector<Command> deviceCommands() {
  return {
      {{"device", "init"}, "ROOT [--screen WIDTHxHEIGHT]",
       "Makes ROOT a simulated device (screen in pixels, default 750x1334).", deviceInit},
  };
}

}  // namespace znt::sim
