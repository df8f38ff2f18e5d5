// The texts of the shell commands the clear module runs, as a device runs
// them. Every one ends as written here, the final blank included where there
// is one. runDeviceCommand (clear_support.h) places them on a simulated
// device.
#pragma once

#include <string>

namespace znt::clear {

inline constexpr char kSystemCachesPath[] = "/var/mobile/Library/Caches";
inline constexpr char kProductCachesPath[] = "/var/mobile/Media/7harbor/caches";
inline constexpr char kLocationCachesPath[] = "/var/root/Library/Caches/locationd";

inline constexpr char kConfigCommand[] =
    "/bin/rm -rf /var/mobile/Library/Preferences/ch.zenta.*; /bin/rm -rf /var/mobile/Library/Preferences/ch.zenta.*; "
    "/bin/launchctl kill SIGTERM system/com.apple.configd; "
    "/bin/launchctl kill SIGTERM system/com.apple.cfprefsd.xpc.daemon; ";
inline constexpr char kPasteboardCommand[] = "/bin/launchctl kickstart -p -k system/com.apple.pasteboard.pasted";
inline constexpr char kPushNotificationsCommand[] = "/bin/launchctl kill SIGTERM system/com.apple.apsd";
inline constexpr char kRestartLsdCommand[] = "/bin/launchctl kickstart -p -k system/com.apple.lsd";
inline constexpr char kRestartSecuritydCommand[] = "/bin/launchctl kill SIGTERM system/com.apple.securityd";
inline constexpr char kRestartTccdCommand[] = "/bin/launchctl kill SIGTERM system/com.apple.tccd";

// Removes the product's temporary files, logs and caches and the system's
// caches, and stops the configuration and preferences daemons; with uicache,
// rebuilds the icon cache last.
[[nodiscard]] std::string cachesCommand(bool uicache);

// Recreates the location daemon's caches folder for root:wheel, mode 0700,
// and stops the daemon.
[[nodiscard]] std::string locationCachesCommand();

}  // namespace znt::clear
