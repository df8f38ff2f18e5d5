// The shell commands of the clear module: exactly the device's texts on a
// device, and nothing outside the device root on a simulated one.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "clear_module_fixture.h"
#include "clear_support.h"
#include "system_commands.h"
#include "znt/testing/files.h"

namespace znt::clear::testing {
namespace {

// Every command template, as each clear function builds it.
std::vector<std::string> allCommands() {
  return {cachesCommand(false),     cachesCommand(true),       kConfigCommand,
          locationCachesCommand(),  kPasteboardCommand,        kPushNotificationsCommand,
          kRestartLsdCommand,       kRestartSecuritydCommand,  kRestartTccdCommand};
}

// The words of a shell command line as the shell reads them: blanks and ";"
// separate, single quotes quote, a backslash outside them quotes the next
// character (the shell's quoting that these texts use).
std::vector<std::string> shellWords(const std::string& command) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false, quoted = false, escaped = false;
  for (const char c : command) {
    if (escaped) {
      word += c;
      escaped = false;
    } else if (quoted) {
      if (c == '\'') {
        quoted = false;
      } else {
        word += c;
      }
    } else if (c == '\'') {
      quoted = inWord = true;
    } else if (c == '\\') {
      escaped = inWord = true;
    } else if (c == ' ' || c == ';') {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

class ClearCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* saved = std::getenv("ZNT_DEVICE_ROOT")) saved_ = saved;
  }
  void TearDown() override {
    if (saved_) {
      ::setenv("ZNT_DEVICE_ROOT", saved_->c_str(), 1);
    } else {
      ::unsetenv("ZNT_DEVICE_ROOT");
    }
  }
  std::optional<std::string> saved_;
};

TEST_F(ClearCommands, OnADeviceTheTextsAreTheDevicesOwn) {
  ::unsetenv("ZNT_DEVICE_ROOT");
  EXPECT_EQ(deviceCommand(cachesCommand(false)),
            "/bin/rm -rf /var/tmp/NSIRD_*; /bin/rm -rf /var/tmp/ch.zenta.*; "
            "/bin/rm -rf /var/mobile/Library/Caches/ch.zenta.*; /bin/rm -rf /usr/local/zentara/log/*; "
            "/bin/rm -rf /var/mobile/Media/7harbor/caches/*; /bin/launchctl kill SIGTERM system/com.apple.configd; "
            "/bin/launchctl kill SIGTERM system/com.apple.cfprefsd.xpc.daemon; ");
  EXPECT_EQ(deviceCommand(cachesCommand(true)), deviceCommand(cachesCommand(false)) + "/bin/uicache -a; ");
  EXPECT_EQ(deviceCommand(kConfigCommand),
            "/bin/rm -rf /var/mobile/Library/Preferences/ch.zenta.*; "
            "/bin/rm -rf /var/mobile/Library/Preferences/ch.zenta.*; "
            "/bin/launchctl kill SIGTERM system/com.apple.configd; "
            "/bin/launchctl kill SIGTERM system/com.apple.cfprefsd.xpc.daemon; ");
  EXPECT_EQ(deviceCommand(locationCachesCommand()),
            "/bin/rm -rf /var/root/Library/Caches/locationd; /bin/mkdir -p /var/root/Library/Caches/locationd; "
            "/usr/sbin/chown root:wheel /var/root/Library/Caches/locationd; "
            "/bin/chmod 0700 /var/root/Library/Caches/locationd; "
            "/bin/launchctl kill SIGTERM system/com.apple.locationd");
  EXPECT_EQ(deviceCommand(kPasteboardCommand), "/bin/launchctl kickstart -p -k system/com.apple.pasteboard.pasted");
  EXPECT_EQ(deviceCommand(kPushNotificationsCommand), "/bin/launchctl kill SIGTERM system/com.apple.apsd");
}

TEST_F(ClearCommands, OnASimulatedDeviceEveryPathLiesInsideTheRoot) {
  // A root whose name needs quoting: blanks, a quote, a wildcard.
  const std::string root = znt::testing::makeTempDirectory("znt clear 'root' *");
  ::setenv("ZNT_DEVICE_ROOT", root.c_str(), 1);
  // The device's own accounts name the owners.
  std::filesystem::create_directories(root + "/etc");
  znt::testing::writeFile(root + "/etc/passwd", "root:*:0:0:System Administrator:/var/root:/bin/sh\n");
  znt::testing::writeFile(root + "/etc/group", "wheel:*:0:root\n");
  std::vector<std::string> commands = allCommands();
  // A path that tries to climb out of the device stays in it too.
  commands.push_back("/bin/rm -rf /var/../../../etc/*; /bin/ls /..");
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    const std::string text = deviceCommand(command);
    int paths = 0;
    for (const std::string& word : shellWords(text)) {
      if (!word.starts_with('/')) continue;
      ++paths;
      // The device's "/" is the root itself.
      const std::string normal = std::filesystem::path(word).lexically_normal().string();
      EXPECT_TRUE(normal == root || normal.starts_with(root + "/")) << word;
      EXPECT_TRUE(word == root || word.starts_with(root + "/")) << word;
    }
    EXPECT_GT(paths, 0);
    EXPECT_EQ(text.find("root:wheel"), std::string::npos) << "owners are the device's numbers: " << text;
  }
  znt::testing::removeTree(root);
}

// The commands run for real on a simulated device: what they remove is the
// device's, what they create is the device's.
class ClearCommandsOnDevice : public ClearModuleTest {};

TEST_F(ClearCommandsOnDevice, CachesAndConfigRemoveTheDevicesFiles) {
  for (const char* file : {"/var/tmp/NSIRD_screenshots", "/var/tmp/ch.zenta.socket", "/var/tmp/keep.me",
                           "/var/mobile/Library/Caches/ch.zenta.cache", "/var/mobile/Library/Caches/com.apple.keep",
                           "/usr/local/zentara/log/run.log", "/var/mobile/Media/7harbor/caches/a/b",
                           "/var/mobile/Library/Preferences/ch.zenta.defaults.user.plist",
                           "/var/mobile/Library/Preferences/com.apple.keep.plist"}) {
    writeDeviceFile(file, "x");
  }
  const struct {
    const char* call;
    bool uicache;
  } cases[] = {
      {"return clear.caches()", false},
      {"return clear.caches({})", false},
      {"return clear.caches({uicache = false})", false},
      {"return clear.caches({uicache = 1})", false},
      {"return clear.caches('uicache')", false},
      {"return clear.caches({uicache = true})", true},
  };
  int runs = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    EXPECT_EQ(lua(c.call), "true");
    if (c.uicache) ++runs;
    const std::string log = std::filesystem::exists(hostPath("/var/run/uicache.log"))
                                ? znt::testing::readFile(hostPath("/var/run/uicache.log"))
                                : "";
    std::string expected;
    for (int i = 0; i < runs; ++i) expected += "-a\n";
    EXPECT_EQ(log, expected);
  }
  for (const char* gone : {"/var/tmp/NSIRD_screenshots", "/var/tmp/ch.zenta.socket",
                           "/var/mobile/Library/Caches/ch.zenta.cache", "/usr/local/zentara/log/run.log",
                           "/var/mobile/Media/7harbor/caches/a"}) {
    EXPECT_FALSE(std::filesystem::exists(hostPath(gone))) << gone;
  }
  for (const char* kept : {"/var/tmp/keep.me", "/var/mobile/Library/Caches/com.apple.keep",
                           "/var/mobile/Media/7harbor/caches", "/var/mobile/Library/Preferences/ch.zenta.defaults.user.plist"}) {
    EXPECT_TRUE(std::filesystem::exists(hostPath(kept))) << kept;
  }
  EXPECT_EQ(restarts("com.apple.configd"), 6);
  EXPECT_EQ(restarts("com.apple.cfprefsd.xpc.daemon"), 6);

  EXPECT_EQ(lua("return clear.config()"), "true");
  EXPECT_FALSE(std::filesystem::exists(hostPath("/var/mobile/Library/Preferences/ch.zenta.defaults.user.plist")));
  EXPECT_TRUE(std::filesystem::exists(hostPath("/var/mobile/Library/Preferences/com.apple.keep.plist")));
  EXPECT_EQ(restarts("com.apple.configd"), 7);

  // The last command decides: without cfprefsd the call fails.
  zntsim("job remove com.apple.cfprefsd.xpc.daemon");
  EXPECT_EQ(lua("return clear.config()"), "false");
  EXPECT_EQ(lua("return clear.caches()"), "false");
}

TEST_F(ClearCommandsOnDevice, LocationCachesAreRecreatedForRoot) {
  writeDeviceFile("/var/root/Library/Caches/locationd/cache.db", "x");
  const std::string folder = hostPath("/var/root/Library/Caches/locationd");
  ::chmod(folder.c_str(), 0755);
  EXPECT_EQ(lua("return clear.location_caches()"), "true");
  EXPECT_TRUE(std::filesystem::is_empty(folder));
  struct stat status {};
  ASSERT_EQ(::stat(folder.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0700u);
  EXPECT_EQ(status.st_uid, 0u);
  EXPECT_EQ(status.st_gid, 0u);
  EXPECT_EQ(restarts("com.apple.locationd"), 1);
}

}  // namespace
}  // namespace znt::clear::testing
