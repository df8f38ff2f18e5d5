// clear.app_data, cookies, pasteboard, all_photos and push_notifications on a
// simulated device.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "clear_module_fixture.h"
#include "znt/appservice/container_manager.h"
#include "znt/appservice/layout.h"
#include "znt/foundation/files.h"
#include "znt/foundation/keyed_archive.h"
#include "znt/testing/child_processes.h"
#include "znt/testing/commands.h"
#include "znt/testing/files.h"

namespace znt::clear::testing {
namespace {

namespace fs = std::filesystem;

struct Ownership {
  unsigned mode, user, group;
  friend bool operator==(const Ownership&, const Ownership&) = default;
};

std::ostream& operator<<(std::ostream& out, const Ownership& o) {
  return out << std::oct << o.mode << std::dec << " " << o.user << ":" << o.group;
}

class ClearAppData : public ClearModuleTest {
 protected:
  Ownership ownership(std::string_view devicePath) {
    struct stat status {};
    if (::stat(hostPath(devicePath).c_str(), &status) != 0) return {0, 0, 0};
    return {status.st_mode & 07777u, status.st_uid, status.st_gid};
  }
  std::string safariContainer() {
    return appservice::containerPath(appservice::kDataContainersFolder, "com.apple.mobilesafari");
  }
  Dictionary notificationRecords() {
    const auto data = readDeviceFile("/var/mobile/Library/UserNotifications/Library.plist");
    if (!data) return {};
    auto records = NSKeyedUnarchiver::unarchivedDictionaryWithKeysOfClass("NSString", "NSString", *data);
    return records ? *records : Dictionary{};
  }
};

TEST_F(ClearAppData, CookiesAreRecreatedEmptyForMobile) {
  const std::string cookies = safariContainer() + "/Library/Cookies";
  ASSERT_TRUE(fs::exists(hostPath(cookies + "/Cookies.binarycookies")));
  for (const char* state : {"/var/mobile/Library/Safari/BrowserState.db-wal", "/var/mobile/Library/Safari/History.db-shm"}) {
    writeDeviceFile(state, "x");
  }
  EXPECT_EQ(lua("return clear.cookies()"), "true nil");
  EXPECT_TRUE(fs::is_empty(hostPath(cookies)));
  EXPECT_EQ(ownership(cookies), (Ownership{0755, 501, 501}));
  for (const char* name : {"BrowserState.db", "BrowserState.db-wal", "History.db", "History.db-shm"}) {
    EXPECT_FALSE(fs::exists(hostPath(std::string("/var/mobile/Library/Safari/") + name))) << name;
  }

  // Without the cookie folder: the removal's message, and nothing recreated.
  fs::remove_all(hostPath(cookies));
  EXPECT_EQ(lua("return clear.cookies()"),
            "false Cannot remove " + cookies + "/: No such file or directory");
  EXPECT_FALSE(fs::exists(hostPath(cookies)));
}

TEST_F(ClearAppData, PasteboardStoreIsRecreatedAndTheDaemonRestarted) {
  const std::string store = "/var/mobile/Library/Caches/com.apple.Pasteboard";
  writeDeviceFile(store + "/item.data", "copied");
  EXPECT_EQ(lua("return clear.pasteboard()"), "true nil");
  EXPECT_TRUE(fs::is_empty(hostPath(store)));
  EXPECT_EQ(ownership(store), (Ownership{0755, 501, 501}));
  EXPECT_EQ(restarts("com.apple.pasteboard.pasted"), 1);

  fs::remove_all(hostPath(store));
  EXPECT_EQ(lua("return clear.pasteboard()"), "false Cannot remove " + store + ": No such file or directory");
  EXPECT_EQ(restarts("com.apple.pasteboard.pasted"), 1) << "no restart after a failure";

  // The restart's own failure is only the first result.
  fs::create_directories(hostPath(store));
  zntsim("job remove com.apple.pasteboard.pasted");
  EXPECT_EQ(lua("return clear.pasteboard()"), "false nil");
}

TEST_F(ClearAppData, AllPhotosEmptiesTheLibrary) {
  EXPECT_EQ(lua("return clear.all_photos()"), "true nil") << "an empty library";
  const std::string picture = root_ + "/picture.jpg";
  znt::testing::writeFile(picture, "\xff\xd8\xff");
  zntsim("photos add " + znt::testing::shellQuoted(picture) + " " + znt::testing::shellQuoted(picture));
  ASSERT_TRUE(fs::exists(hostPath("/var/mobile/Media/DCIM/100APPLE/IMG_0002.JPG")));
  EXPECT_EQ(lua("return clear.all_photos()"), "true nil");
  EXPECT_TRUE(fs::is_empty(hostPath("/var/mobile/Media/DCIM/100APPLE")));
}

TEST_F(ClearAppData, PushNotificationsOfChosenAppsOnly) {
  const std::string a = zntsim("notifications add com.example.a");
  const std::string b = zntsim("notifications add com.example.b");
  const std::string c = zntsim("notifications add com.example.c");
  const std::string apple = zntsim("notifications add com.apple.news");
  const auto present = [&](const std::string& folder) { return fs::exists(hostPath(folder)); };

  // Apple's own apps are never cleared: nothing selected, nothing written.
  const auto before = fs::last_write_time(hostPath("/var/mobile/Library/UserNotifications/Library.plist"));
  EXPECT_EQ(lua("return clear.push_notifications('com.apple.news')"), "true");
  EXPECT_EQ(lua("return clear.push_notifications('com.example.unknown')"), "true");
  EXPECT_EQ(fs::last_write_time(hostPath("/var/mobile/Library/UserNotifications/Library.plist")), before);
  EXPECT_EQ(restarts("com.apple.apsd"), 0);

  EXPECT_EQ(lua("return clear.push_notifications({'com.example.a', x = 'com.example.b', 7, 'com.apple.news'})"),
            "true");
  EXPECT_FALSE(present(a));
  EXPECT_FALSE(present(b));
  EXPECT_TRUE(present(c));
  EXPECT_TRUE(present(apple));
  Dictionary records = notificationRecords();
  EXPECT_EQ(records.size(), 2u);
  EXPECT_TRUE(records.contains("com.example.c"));
  EXPECT_TRUE(records.contains("com.apple.news"));
  EXPECT_EQ(restarts("com.apple.apsd"), 1);

  EXPECT_EQ(lua("return clear.push_notifications('*')"), "true");
  EXPECT_FALSE(present(c));
  EXPECT_TRUE(present(apple));
  records = notificationRecords();
  EXPECT_EQ(records, (Dictionary{{"com.apple.news", *records.find("com.apple.news")}}));
  EXPECT_EQ(ownership("/var/mobile/Library/UserNotifications/Library.plist"), (Ownership{0644, 501, 501}));
  EXPECT_EQ(ownership("/var/mobile/Library/UserNotifications"), (Ownership{0755, 501, 501}));
  EXPECT_EQ(restarts("com.apple.apsd"), 2);

  EXPECT_EQ(lua("return clear.push_notifications()"),
            "error: bad argument #1 to 'push_notifications' (string expected, got no value)");
}

TEST_F(ClearAppData, PushNotificationFoldersNeverReachOutside) {
  // A records file whose folder names climb out of the notification folder.
  writeDeviceFile("/var/mobile/Library/keep/file", "x");
  const auto archive = NSKeyedArchiver::archivedDataWithRootObject(
      Dictionary{{"com.example.up", "../keep"}, {"com.example.dot", "."}}, true);
  ASSERT_TRUE(archive);
  writeDeviceFile("/var/mobile/Library/UserNotifications/Library.plist", *archive);
  EXPECT_EQ(lua("return clear.push_notifications('*')"), "true");
  EXPECT_TRUE(fs::exists(hostPath("/var/mobile/Library/keep/file")));
  EXPECT_TRUE(fs::exists(hostPath("/var/mobile/Library/UserNotifications")));
  EXPECT_TRUE(notificationRecords().empty()) << "their entries are gone all the same";

  // An undecodable file counts as no records.
  writeDeviceFile("/var/mobile/Library/UserNotifications/Library.plist", "not an archive");
  EXPECT_EQ(lua("return clear.push_notifications('*')"), "true");
}

TEST_F(ClearAppData, AppDataEmptiesTheAppsContainers) {
  zntsim("app add --id com.example.notes --name Notes --plugin com.example.notes.widget");
  const std::string data = appservice::containerPath(appservice::kDataContainersFolder, "com.example.notes");
  const std::string plugin =
      appservice::containerPath(appservice::kPluginContainersFolder, "com.example.notes.widget");
  ASSERT_FALSE(data.empty());
  ASSERT_FALSE(plugin.empty());
  writeDeviceFile(data + "/Documents/note.txt", "secret");
  writeDeviceFile(data + "/Library/Caches/cache.db", "x");
  writeDeviceFile(data + "/StrayFolder/file", "x");
  writeDeviceFile(plugin + "/Library/Preferences/widget.plist", "x");

  EXPECT_EQ(lua("return clear.app_data('com.example.notes')"), "true nil");
  for (const char* folder : {"/Documents", "/Library/Caches", "/Library/Preferences", "/tmp"}) {
    EXPECT_TRUE(fs::is_empty(hostPath(data + folder))) << folder;
    EXPECT_EQ(ownership(data + folder), (Ownership{0755, 501, 501})) << folder;
  }
  EXPECT_FALSE(fs::exists(hostPath(data + "/StrayFolder")));
  EXPECT_TRUE(fs::exists(hostPath(data + "/" + std::string(appservice::kContainerMetadataFile))))
      << "the container stays the app's";
  EXPECT_TRUE(fs::is_empty(hostPath(plugin + "/Library/Preferences")));
}

// A running app is asked to quit before its data goes; one that never quits
// is asked ten times, half a second apart, and its data goes all the same.
TEST_F(ClearAppData, AppDataQuitsTheAppFirstAndGivesUpOnAStubbornOneAfterTenTries) {
  znt::testing::ChildProcesses children;  // the apps launched here are this process's children
  struct Case {
    const char* options;
    bool stillRuns;
    std::chrono::milliseconds atLeast, below;
  } cases[] = {
      {"--id com.example.polite --name Polite", false, std::chrono::milliseconds(500), std::chrono::milliseconds(4900)},
      {"--id com.example.hang --name Hang --stubborn", true, std::chrono::milliseconds(4900), std::chrono::seconds(60)},
  };
  auto& manager = TFContainerManager::sharedClient();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    zntsim(std::string("app add ") + c.options);
    const std::string identifier = std::string(c.options).substr(5, std::string(c.options).find(' ', 5) - 5);
    const std::string data = appservice::containerPath(appservice::kDataContainersFolder, identifier);
    writeDeviceFile(data + "/Documents/note.txt", "secret");
    ASSERT_TRUE(manager.launchAppWithIdentifier(identifier, true));
    const pid_t pid = manager.processIdentifierForAppIdentifier(identifier);
    ASSERT_GT(pid, 0);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(lua("return clear.app_data('" + identifier + "')"), "true nil");
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, c.atLeast);
    EXPECT_LT(took, c.below);
    EXPECT_TRUE(fs::is_empty(hostPath(data + "/Documents")));
    EXPECT_EQ(manager.processIdentifierForAppIdentifier(identifier) == pid, c.stillRuns);
    if (c.stillRuns) {
      EXPECT_TRUE(children.signal(pid, SIGKILL));
      EXPECT_EQ(children.signalThatEnded(pid), SIGKILL);
    }
  }
}

TEST_F(ClearAppData, AppDataOfAnAppThatIsNotInstalled) {
  EXPECT_EQ(lua("return clear.app_data('com.example.missing')"),
            "false No app with identifier com.example.missing");
}

}  // namespace
}  // namespace znt::clear::testing
