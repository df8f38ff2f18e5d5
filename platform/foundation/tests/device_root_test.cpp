#include "znt/foundation/device_root.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "znt/testing/device_root_fixture.h"
#include "znt/testing/files.h"

namespace znt {
namespace {

using DeviceRoot = testing::DeviceRootTest;

TEST_F(DeviceRoot, DevicePathsResolveUnderTheRootAndNeverLeaveIt) {
  const struct {
    const char* device;
    std::string host;
  } cases[] = {
      {"/var/LIY", root_ + "/var/LIY"},
      {"/", root_},
      {"/var/./mobile//Library/", root_ + "/var/mobile/Library"},
      {"/../../etc/passwd", root_ + "/etc/passwd"},
      {"/var/mobile/../../..", root_},
      {"relative/file", "relative/file"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(devicePath(c.device), c.host) << c.device;
  }
  EXPECT_EQ(deviceViewOfHostPath(root_ + "/usr/bin/lua"), "/usr/bin/lua");
  EXPECT_EQ(deviceViewOfHostPath(root_), "/");
  EXPECT_EQ(deviceViewOfHostPath(root_ + "x/y"), root_ + "x/y") << "a sibling of the root is outside it";
  EXPECT_EQ(deviceViewOfHostPath("/usr/bin/env"), "/usr/bin/env");
}

TEST_F(DeviceRoot, ResolvedDevicePathFollowsLinksInsideTheDevice) {
  writeDeviceFile("/private/var/jb/usr/bin/lua", "");
  std::filesystem::create_directories(hostPath("/var"));
  std::filesystem::create_directory_symlink("../private/var/jb", hostPath("/var/jb"));
  EXPECT_EQ(resolvedDevicePath("/var/jb/usr/bin/lua"), "/private/var/jb/usr/bin/lua");
  EXPECT_EQ(resolvedDevicePath("/var/jb/usr/bin/missing"), std::nullopt);
}

TEST(DeviceRootUnset, PathsAreUsedAsWritten) {
  ASSERT_EQ(std::getenv("ZNT_DEVICE_ROOT"), nullptr);
  EXPECT_EQ(deviceRoot(), "");
  EXPECT_EQ(devicePath("/var/../x"), "/var/../x");
  EXPECT_EQ(deviceViewOfHostPath("/var/x"), "/var/x");
}

TEST(DeviceRootExecutable, SeenFromInsideTheDevice) {
  // The test program lives in the build tree: make that tree the device.
  const std::string build = std::filesystem::canonical(testing::buildPath("")).string();
  ::setenv("ZNT_DEVICE_ROOT", (build + "/").c_str(), 1);
  EXPECT_EQ(executablePath(), "/tests/foundation_tests");
  ::unsetenv("ZNT_DEVICE_ROOT");
  EXPECT_EQ(executablePath(), build + "/tests/foundation_tests");
}

}  // namespace
}  // namespace znt
