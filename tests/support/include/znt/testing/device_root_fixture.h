// A test fixture that gives each case its own simulated device.
//
// SetUp makes a device root holding only the default device profile (which is
// what makes it a device for zntsim) and points ZNT_DEVICE_ROOT at it; TearDown
// removes it and checks that the case left nothing running: the same open
// descriptors as before, and no child process.
//
// Jobs of the case's devices are not children of the case: launchd jobs run
// in their own session and outlive whoever started them. So before the root
// goes, TearDown stops every job that still runs on any device inside it (the
// case's own, and devices a case made beneath it with zntsim device init),
// through the launchd stand-in, which signals only the process recorded with
// the job. A job left running is not a failure of the case (apps a script
// opened are expected to run until the device shuts down); one that still
// runs after SIGTERM, a grace, SIGKILL and another grace is, as is a job
// table that exists but cannot be read.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <string_view>
#include <vector>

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

// How long a job of a case's device has to end after SIGTERM, and again after
// SIGKILL: ample on a loaded machine, and paid only by a job that ignores
// SIGTERM.
inline constexpr std::chrono::milliseconds kJobStopGrace{2000};

// Every device root inside folder (folder itself included) that has a job
// table.
[[nodiscard]] std::vector<std::string> deviceRootsUnder(const std::string& folder);

// Stops the running jobs of every device root inside folder; what went wrong,
// one line per job still running or table that could not be used.
[[nodiscard]] std::vector<std::string> stopDeviceJobs(const std::string& folder);

// Descriptors open in this process right now.
[[nodiscard]] std::set<int> openDescriptors();

// Process ids of this process's live children.
[[nodiscard]] std::set<int> childProcesses();

}  // namespace znt::testing
