#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "znt/foundation/device_profile.h"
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

TEST_F(ZntsimDevice, BadCommandLinesAreRefused) {
  for (const char* bad : {"", "device", "device init", "device init X --screen 10", "device init X --screen 0x5",
                          "device init X --bogus", "nonsense"}) {
    EXPECT_EQ(zntsim(bad), 2) << bad;
  }
}

}  // namespace
