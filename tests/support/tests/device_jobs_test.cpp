// The device fixture's teardown stops the jobs a case left running on its
// devices: launchd jobs are not the case's children, so nothing else would.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "znt/launchd/job_table.h"
#include "znt/testing/commands.h"
#include "znt/testing/device_root_fixture.h"
#include "znt/testing/files.h"

namespace {

// The fixture driven by hand, so that a case can look past its teardown.
class Device : public znt::testing::DeviceRootTest {
 public:
  void TestBody() override {}
  using DeviceRootTest::SetUp;
  using DeviceRootTest::TearDown;
  const std::string& root() const { return root_; }
};

std::string commandName(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

TEST(DeviceTeardown, StopsEveryJobLeftRunningOnTheCasesDevices) {
  struct Case {
    const char* what;
    const char* device;  // inside the case's root; "" for the root itself
    const char* command;
  };
  const Case cases[] = {
      {"a job that ends on SIGTERM", "", "sleep 100"},
      {"a job that ignores SIGTERM", "", "sh -c 'trap \"\" TERM; exec sleep 100'"},
      {"a job of a device made inside the case's root", "/phone", "sleep 100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Device device;
    device.SetUp();
    const std::string root = device.root() + c.device;
    if (*c.device) {
      EXPECT_EQ(znt::testing::runZntsim("device init " + znt::testing::shellQuoted(root)).status, 0);
    }
    const auto added = znt::testing::runShellCommand("ZNT_DEVICE_ROOT=" + znt::testing::shellQuoted(root) + " " +
                                                     znt::testing::shellQuoted(znt::testing::buildPath("bin/zntsim")) +
                                                     " job add left.behind -- " + c.command);
    EXPECT_EQ(added.status, 0) << added.output;

    ::setenv("ZNT_DEVICE_ROOT", root.c_str(), 1);
    auto jobs = znt::launchd::loadJobs();
    ::setenv("ZNT_DEVICE_ROOT", device.root().c_str(), 1);
    const znt::launchd::Job* job = jobs ? znt::launchd::findJob(*jobs, "left.behind") : nullptr;
    const auto process = job && job->process ? *job->process : znt::launchd::JobProcess{};
    EXPECT_TRUE(znt::launchd::isRunning(process)) << "no running job was recorded";
    // Signalled only once it runs sleep: a shell still setting its trap would
    // end on SIGTERM and spare the SIGKILL this case is about.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (znt::launchd::isRunning(process) && commandName(process.pid) != "sleep" &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    device.TearDown();
    // By pid and start time: the id may already name another process.
    EXPECT_FALSE(znt::launchd::isRunning(process)) << "job process " << process.pid << " outlived the teardown";
  }
}

}  // namespace
