// The system data that the clear module edits, laid out as a device has it.
//
// `zntsim device init` calls layOutSystemData() once the device's folders
// exist. Owners are the device's users by number (root 0, mobile 501, nobody
// -2), since the files are made before anything looks names up.
//
//   keychain and privacy databases      system_databases.h
//   /var/mobile/Library/Caches/com.apple.Pasteboard          pasteboard store
//   /var/mobile/Library/Safari/{BrowserState,History}.db     Safari state
//   /var/mobile/Library/UserNotifications/Library.plist      delivered-notification
//       records: a keyed archive of bundle identifier -> its folder's name
//   /var/root/Library/Caches/locationd                       location caches
//   /var/mobile/Media/DCIM                                   the photo library
//   /var/mobile/Media/7harbor/caches                         the product's caches
//   the launchd jobs of the system daemons (kSystemDaemons)
//
// Safari itself (an app with its data container and Library/Cookies) and the
// launch services daemon's identifier file are laid out by the app layout
// and beside the daemon's system group container.

#pragma once

#include <string>
#include <string_view>

namespace znt::devicedata {

// The daemons the toolkit restarts, as launchd labels them. The device keeps
// them as KeepAlive jobs (znt/launchd/job_table.h).
inline constexpr std::string_view kSystemDaemons[] = {
    "com.apple.securityd", "com.apple.tccd",   "com.apple.lsd",  "com.apple.configd",
    "com.apple.cfprefsd.xpc.daemon", "com.apple.locationd", "com.apple.apsd",
    "com.apple.pasteboard.pasted",
};

inline constexpr char kPasteboardStorePath[] = "/var/mobile/Library/Caches/com.apple.Pasteboard";
inline constexpr char kSafariStateFolder[] = "/var/mobile/Library/Safari";
inline constexpr char kNotificationsFolder[] = "/var/mobile/Library/UserNotifications";
inline constexpr char kNotificationRecordsPath[] = "/var/mobile/Library/UserNotifications/Library.plist";
inline constexpr char kLocationCachesPath[] = "/var/root/Library/Caches/locationd";
inline constexpr char kPhotoLibraryPath[] = "/var/mobile/Media/DCIM";
inline constexpr char kProductCachesPath[] = "/var/mobile/Media/7harbor/caches";

inline constexpr char kSafariIdentifier[] = "com.apple.mobilesafari";
inline constexpr char kLsdGroupIdentifier[] = "systemgroup.com.apple.lsd";
// Below the launch services daemon's group container.
inline constexpr char kLsdIdentifiersFile[] = "Library/Caches/com.apple.lsdidentifiers.plist";

// Lays out everything above that is missing; what exists is left alone, so
// that init can run again. False and why on failure.
[[nodiscard]] bool layOutSystemData(std::string* error);

inline constexpr char kSafariSettingsBundlePath[] = "/System/Library/PreferenceBundles/MobileSafariSettings.bundle";

// Places Safari's settings bundle on the device: its Info.plist, and its
// executable as a link to the bundle code built on this machine (hostCode).
// False and why when the code is missing or the bundle cannot be written.
[[nodiscard]] bool layOutSafariSettings(const std::string& hostCode, std::string* error);

// Adds the system daemons' jobs that the table lacks.
[[nodiscard]] bool addSystemDaemonJobs(std::string* error);

// Writes the launch services daemon's identifier file below its group
// container (a fresh advertising identifier and vendor seed, no vendors):
// the file mode 0644, owner mobile, group nobody; "Library/Caches" owned by
// nobody. An existing file is left alone. False and why on failure.
[[nodiscard]] bool layOutLsdIdentifiers(std::string_view containerDevicePath, std::string* error);

// Adds a record of delivered notifications for an app: its folder (named by a
// fresh UUID) with one notification file, and its entry in the records
// archive. Returns the folder's device path, or empty and why.
[[nodiscard]] std::string addNotificationRecord(std::string_view bundleIdentifier, std::string* error);

}  // namespace znt::devicedata
