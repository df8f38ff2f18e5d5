#include "znt/devicedata/system_data.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "owners.h"
#include "znt/appservice/container_manager.h"
#include "znt/appservice/layout.h"
#include "znt/devicedata/system_databases.h"
#include "znt/foundation/device_profile.h"
#include "znt/foundation/device_root.h"
#include "znt/foundation/files.h"
#include "znt/foundation/keyed_archive.h"
#include "znt/foundation/property_list.h"
#include "znt/foundation/value.h"
#include "znt/launchd/job_table.h"

namespace znt::devicedata {

namespace {

namespace fs = std::filesystem;

bool fail(std::string* error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

bool failErrno(std::string* error, std::string_view devicePath) {
  return fail(error, std::string(devicePath) + ": " + std::strerror(errno));
}

// Creates a device folder (and its parents) and gives the folder itself its
// owner and mode; an existing folder is left as it is.
bool makeFolder(std::string_view devicePath, uid_t owner, gid_t group, mode_t mode, std::string* error) {
  const std::string host = znt::devicePath(devicePath);
  std::error_code ec;
  if (fs::is_directory(host, ec)) return true;
  if (!createDeviceDirectories(devicePath)) return failErrno(error, devicePath);
  if (::chown(host.c_str(), owner, group) != 0 || ::chmod(host.c_str(), mode) != 0) {
    return failErrno(error, devicePath);
  }
  return true;
}

// Writes a device file unless it exists, with its owner and mode.
bool makeFile(std::string_view devicePath, std::string_view content, uid_t owner, gid_t group, mode_t mode,
              std::string* error) {
  const std::string host = znt::devicePath(devicePath);
  std::error_code ec;
  if (fs::exists(host, ec)) return true;
  if (!writeDeviceFile(devicePath, content)) return failErrno(error, devicePath);
  if (::chown(host.c_str(), owner, group) != 0 || ::chmod(host.c_str(), mode) != 0) {
    return failErrno(error, devicePath);
  }
  return true;
}

// Before 15.0 the records lived in the notification server's own folder.
std::string notificationRecordsPath() {
  const std::string version = DeviceProfile::load().systemVersion;
  const int major = std::atoi(version.c_str());
  return major >= 15 ? kNotificationRecordsPath : "/var/mobile/Library/UserNotificationsServer/Library.plist";
}

std::optional<Dictionary> readNotificationRecords(const std::string& path) {
  const auto data = readDeviceFile(path);
  if (!data) return Dictionary{};
  return NSKeyedUnarchiver::unarchivedDictionaryWithKeysOfClass("NSString", "NSString", *data);
}

bool writeNotificationRecords(const std::string& path, const Dictionary& records, std::string* error) {
  const auto data = NSKeyedArchiver::archivedDataWithRootObject(records, true, error);
  if (!data) return false;
  const std::string folder = fs::path(path).parent_path().string();
  if (!makeFolder(folder, kMobileUser, kMobileGroup, 0755, error)) return false;
  if (!writeDeviceFile(path, *data)) return failErrno(error, path);
  const std::string host = znt::devicePath(path);
  if (::chown(host.c_str(), kMobileUser, kMobileGroup) != 0) return failErrno(error, path);
  return true;
}

}  // namespace

bool addSystemDaemonJobs(std::string* error) {
  const bool saved = launchd::updateJobs([](std::vector<launchd::Job>& jobs) {
    for (const std::string_view label : kSystemDaemons) {
      if (launchd::findJob(jobs, label)) continue;
      launchd::Job job;
      job.label = std::string(label);
      job.keepAlive = true;
      jobs.push_back(std::move(job));
    }
  });
  return saved || failErrno(error, launchd::kJobTablePath);
}

// Safari as the device ships it: a system app with its data container, which
// holds the cookie store.
bool layOutSafari(std::string* error) {
  std::string container = appservice::containerPath(appservice::kDataContainersFolder, kSafariIdentifier);
  if (container.empty()) {
    appservice::AppLayout safari;
    safari.identifier = kSafariIdentifier;
    safari.name = "Safari";
    safari.version = "16.0";
    safari.system = true;
    if (!appservice::layOutApp(safari, error)) return false;
    container = appservice::containerPath(appservice::kDataContainersFolder, kSafariIdentifier);
    if (container.empty()) return fail(error, "Safari was laid out without a data container");
  }
  // Its cookies, history and website data, all the mobile user's.
  const std::string library = container + "/Library";
  const std::string websiteData = library + "/WebKit/WebsiteData/LocalStorage";
  return makeFolder(library, kMobileUser, kMobileGroup, 0755, error) &&
         makeFolder(library + "/Cookies", kMobileUser, kMobileGroup, 0755, error) &&
         makeFile(library + "/Cookies/Cookies.binarycookies", "cook", kMobileUser, kMobileGroup, 0644, error) &&
         makeFolder(library + "/Safari", kMobileUser, kMobileGroup, 0755, error) &&
         makeFile(library + "/Safari/History.db", "SQLite format 3", kMobileUser, kMobileGroup, 0644, error) &&
         makeFolder(library + "/WebKit", kMobileUser, kMobileGroup, 0755, error) &&
         makeFolder(library + "/WebKit/WebsiteData", kMobileUser, kMobileGroup, 0755, error) &&
         makeFolder(websiteData, kMobileUser, kMobileGroup, 0755, error) &&
         makeFile(websiteData + "/https_example.com_0.localstorage", "data", kMobileUser, kMobileGroup, 0644,
                  error);
}

bool layOutSystemData(std::string* error) {
  if (!createKeychainDatabase(error) || !createTCCDatabase(error)) return false;

  if (!makeFolder("/var/mobile/Library/Caches", kMobileUser, kMobileGroup, 0755, error) ||
      !makeFolder(kPasteboardStorePath, kMobileUser, kMobileGroup, 0755, error) ||
      !makeFile(std::string(kPasteboardStorePath) + "/com.apple.UIKit.pboard.general.plist", "", kMobileUser,
                kMobileGroup, 0644, error)) {
    return false;
  }

  if (!layOutSafari(error)) return false;
  if (!makeFolder(kSafariStateFolder, kMobileUser, kMobileGroup, 0755, error)) return false;
  for (const char* name : {"BrowserState.db", "History.db"}) {
    // Their content is Safari's business; what matters here is that they are there.
    const std::string path = std::string(kSafariStateFolder) + "/" + name;
    if (!makeFile(path, "SQLite format 3", kMobileUser, kMobileGroup, 0644, error)) return false;
  }

  const std::string records = notificationRecordsPath();
  if (!fs::exists(znt::devicePath(records)) && !writeNotificationRecords(records, Dictionary{}, error)) {
    return false;
  }

  if (!makeFolder("/var/root/Library/Caches", kRootUser, kWheelGroup, 0755, error) ||
      !makeFolder(kLocationCachesPath, kRootUser, kWheelGroup, 0700, error) ||
      !makeFile(std::string(kLocationCachesPath) + "/clients.plist", "", kRootUser, kWheelGroup, 0600, error)) {
    return false;
  }

  if (!makeFolder(kPhotoLibraryPath, kMobileUser, kMobileGroup, 0755, error) ||
      !makeFolder(kProductCachesPath, kMobileUser, kMobileGroup, 0755, error)) {
    return false;
  }
  // The identifier file lives in the daemon's group container, made with
  // the device's system containers.
  const std::string lsd = appservice::containerPath(appservice::kSystemGroupContainersFolder, kLsdGroupIdentifier);
  if (!lsd.empty() && !layOutLsdIdentifiers(lsd, error)) return false;
  return addSystemDaemonJobs(error);
}

bool layOutSafariSettings(const std::string& hostCode, std::string* error) {
  std::error_code ec;
  if (!fs::exists(hostCode, ec)) return fail(error, "Safari's settings bundle is not built: " + hostCode);
  const std::string bundle = kSafariSettingsBundlePath;
  Dictionary info{{"CFBundleIdentifier", "com.apple.mobilesafari.settings"},
                  {"CFBundleExecutable", "MobileSafariSettings"},
                  {"CFBundleName", "MobileSafariSettings"}};
  const auto plist = propertyListFromValue(Value(std::move(info)), PropertyListFormat::Xml);
  if (!plist || !writeDeviceFile(bundle + "/Info.plist", *plist)) return failErrno(error, bundle + "/Info.plist");
  const fs::path link = znt::devicePath(bundle + "/MobileSafariSettings");
  fs::remove(link, ec);
  fs::create_symlink(hostCode, link, ec);
  if (ec) return fail(error, bundle + "/MobileSafariSettings: " + ec.message());
  return true;
}

bool layOutLsdIdentifiers(std::string_view containerDevicePath, std::string* error) {
  const std::string caches = std::string(containerDevicePath) + "/Library/Caches";
  const std::string file = std::string(containerDevicePath) + "/" + kLsdIdentifiersFile;
  if (!makeFolder(caches, kNobodyUser, kNobodyGroup, 0755, error)) return false;
  Dictionary identifiers;
  identifiers.set("LSAdvertiserIdentifier", Uuid::random().text());
  const Uuid seed = Uuid::random();
  identifiers.set("LSVendorSeed", Bytes(seed.bytes.begin(), seed.bytes.end()));
  identifiers.set("LSVendors", Dictionary{});
  std::string why;
  const auto data = propertyListFromValue(Value(std::move(identifiers)), PropertyListFormat::Binary, &why);
  if (!data) return fail(error, file + ": " + why);
  return makeFile(file, *data, kMobileUser, kNobodyGroup, 0644, error);
}

std::string addNotificationRecord(std::string_view bundleIdentifier, std::string* error) {
  const std::string path = notificationRecordsPath();
  auto records = readNotificationRecords(path);
  if (!records) {
    fail(error, path + " is not a keyed archive of strings");
    return {};
  }
  std::string name;
  if (const Value* existing = records->find(std::string(bundleIdentifier)); existing && existing->asString()) {
    name = *existing->asString();
  } else {
    name = Uuid::random().text();
  }
  const std::string folder = std::string(kNotificationsFolder) + "/" + name;
  if (!makeFolder(folder, kMobileUser, kMobileGroup, 0755, error)) return {};
  const std::string delivered = folder + "/DeliveredNotifications.plist";
  if (!writeDeviceFile(delivered, "delivered")) {
    failErrno(error, delivered);
    return {};
  }
  records->set(std::string(bundleIdentifier), name);
  if (!writeNotificationRecords(path, *records, error)) return {};
  return folder;
}

}  // namespace znt::devicedata
