#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

#include "znt/appservice/layout.h"
#include "znt/foundation/device_profile.h"
#include "znt/foundation/files.h"
#include "znt/foundation/property_list.h"
#include "znt/foundation/user_database.h"
#include "znt/testing/commands.h"
#include "znt/testing/device_root_fixture.h"
#include "znt/testing/files.h"

namespace {

using ZntsimDevice = znt::testing::DeviceRootTest;

int zntsim(const std::string& arguments) { return znt::testing::runZntsim(arguments + " 2>/dev/null").status; }

TEST_F(ZntsimDevice, InitWritesTheProfileThatTheDeviceReads) {
  EXPECT_EQ(zntsim("device init '" + root_ + "/phone' --screen 600x900"), 0);
  ::setenv("ZNT_DEVICE_ROOT", (root_ + "/phone").c_str(), 1);
  const auto profile = znt::DeviceProfile::load();
  EXPECT_EQ(profile.screenWidthPixels, 600);
  EXPECT_EQ(profile.screenHeightPixels, 900);
  EXPECT_EQ(profile.systemVersion, "16.0");
  EXPECT_TRUE(std::filesystem::is_directory(root_ + "/phone/var/run"));
}

TEST_F(ZntsimDevice, WithoutAProfileTheDefaultsHold) {
  std::filesystem::remove(hostPath(znt::DeviceProfile::kProfilePath));
  std::filesystem::remove(hostPath(znt::DeviceProfile::kSystemVersionPath));
  const auto profile = znt::DeviceProfile::load();
  EXPECT_EQ(profile.screenWidthPixels, 750);
  EXPECT_EQ(profile.screenHeightPixels, 1334);
  EXPECT_EQ(zntsim("device init '" + root_ + "'"), 0);
  EXPECT_EQ(znt::DeviceProfile::load().screenHeightPixels, 1334);
}

// The product's layout: rootless by default, rootful on request. Programs are
// copies (their own path must lie inside the device); tweaks are whichever
// SpringBoard libraries the build has, each with its filter.
TEST_F(ZntsimDevice, InitLaysOutTheProductUnderTheJailbreakRoot) {
  namespace fs = std::filesystem;
  struct Case {
    const char* options;
    const char* prefix;
    bool marker;
  } cases[] = {{"", "/var/jb", true}, {"--rootful", "", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    const std::string device = root_ + "/" + (c.marker ? "rootless" : "rootful");
    ASSERT_EQ(zntsim("device init '" + device + "' " + c.options), 0);
    EXPECT_EQ(fs::exists(device + "/var/LIY"), c.marker);
    for (const char* program : {"/usr/local/zentara/bin/lua", "/usr/local/zentara/bin/eventrecorder"}) {
      const std::string path = device + c.prefix + program;
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path))) << path << " is a copy, not a link";
      EXPECT_EQ(::access(path.c_str(), X_OK), 0) << path;
    }
    const std::string app = device + "/System/Library/CoreServices/SpringBoard.app";
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(app + "/SpringBoard")));
    EXPECT_NE(znt::testing::readFile(app + "/Info.plist").find("<string>com.apple.springboard</string>"),
              std::string::npos);
    EXPECT_TRUE(fs::exists(device + c.prefix + "/usr/local/zentara/lib/lua/5.3/touch.so"));
    const std::string tweaks = device + c.prefix + "/Library/MobileSubstrate/DynamicLibraries";
    EXPECT_TRUE(fs::is_directory(tweaks));
    for (const char* tweak : {"libzntdebugservice", "libznthidrecorder"}) {
      const bool built = fs::exists(znt::testing::buildPath(std::string("lib/") + tweak + ".so"));
      EXPECT_EQ(fs::exists(tweaks + "/" + tweak + ".dylib"), built) << tweak;
      EXPECT_EQ(fs::exists(tweaks + "/" + tweak + ".plist"), built) << tweak;
    }
  }
  // Again on the same device: everything is replaced in place.
  EXPECT_EQ(zntsim("device init '" + root_ + "/rootless'"), 0);
}

TEST_F(ZntsimDevice, InitMakesTheDeviceAccountsAndSystemContainers) {
  ASSERT_EQ(zntsim("device init '" + root_ + "'"), 0);
  EXPECT_EQ(znt::deviceUserID("root"), 0u);
  EXPECT_EQ(znt::deviceUserID("mobile"), 501u);
  EXPECT_EQ(znt::deviceUserID("nobody"), 4294967294u);
  EXPECT_EQ(znt::deviceUserName(24), "_networkd");
  EXPECT_EQ(znt::deviceGroupID("wheel"), 0u);
  EXPECT_EQ(znt::deviceGroupID("mobile"), 501u);

  const std::string lsd = znt::appservice::containerPath(znt::appservice::kSystemGroupContainersFolder,
                                                         "systemgroup.com.apple.lsd");
  EXPECT_TRUE(lsd.starts_with("/var/containers/Shared/SystemGroup/")) << lsd;
  EXPECT_TRUE(std::filesystem::is_directory(hostPath(lsd + "/Library/Caches")));
  const auto metadata = znt::readDevicePropertyList(lsd + "/.com.apple.mobile_container_manager.metadata.plist");
  ASSERT_TRUE(metadata);
  EXPECT_EQ(*(*metadata)["MCMMetadataUUID"], znt::Value(lsd.substr(lsd.rfind('/') + 1)));

  // The device's "/" is open to its users; the mobile user's folders are its own.
  EXPECT_EQ(std::filesystem::status(root_).permissions() & std::filesystem::perms::all,
            std::filesystem::perms(0755));
  if (::geteuid() == 0) {
    struct stat st {};
    ASSERT_EQ(::stat(hostPath("/var/mobile/Library/Caches/com.apple.Pasteboard").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 501u);
    EXPECT_EQ(st.st_gid, 501u);
  }

  // Again: the device's own accounts and containers stay as they are.
  writeDeviceFile("/etc/passwd", "mobile:*:502:502::/var/mobile:/bin/sh\n");
  ASSERT_EQ(zntsim("device init '" + root_ + "'"), 0);
  EXPECT_EQ(znt::deviceUserID("mobile"), 502u);
  EXPECT_EQ(znt::appservice::containerPath(znt::appservice::kSystemGroupContainersFolder,
                                           "systemgroup.com.apple.lsd"),
            lsd);
}

TEST_F(ZntsimDevice, BadCommandLinesAreRefused) {
  for (const char* bad : {"", "device", "device init", "device init X --screen 10", "device init X --screen 0x5",
                          "device init X --bogus", "nonsense"}) {
    EXPECT_EQ(zntsim(bad), 2) << bad;
  }
}

}  // namespace
