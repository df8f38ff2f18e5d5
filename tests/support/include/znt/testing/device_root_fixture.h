// A test fixture that gives each case its own simulated device.
//
// SetUp makes a device root holding only the default device profile (which is
// what makes it a device for zntsim) and points ZNT_DEVICE_ROOT at it; TearDown
// removes it and checks that the case left nothing running: the same open
// descriptors as before, and no child process.
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

namespace znt::testing {

class DeviceRootTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The host path of a device path under this case's root.
  [[nodiscard]] std::string hostPath(std::string_view devicePath) const;
  // Creates a device file (and its parent folders).
  void writeDeviceFile(std::string_view devicePath, std::string_view content) const;

  std::string root_;

 private:
  std::set<int> openDescriptors_;
  std::string savedRoot_;
  bool hadRoot_ = false;
};

// Descriptors open in this process right now.
[[nodiscard]] std::set<int> openDescriptors();

// Process ids of this process's live children.
[[nodiscard]] std::set<int> childProcesses();

}  // namespace znt::testing
