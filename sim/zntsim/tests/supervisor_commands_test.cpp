// zntsim supervisor: what a person sees of the supervisor that runs in
// another process.

#include <signal.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "znt/procservice/proc_queue.h"
#include "znt/supervisor/my_supervisor.h"
#include "znt/testing/commands.h"
#include "znt/testing/device_root_fixture.h"
#include "znt/testing/files.h"

namespace {

using znt::testing::runZntsim;

class ZntsimSupervisor : public znt::testing::DeviceRootTest {
 protected:
  void SetUp() override {
    DeviceRootTest::SetUp();
    // The device's own lua interpreter runs the scripts.
    ASSERT_EQ(runZntsim("device init " + znt::testing::shellQuoted(root_)).status, 0);
  }
};

TEST_F(ZntsimSupervisor, StatusShowsTheStateTheTaskAndTheLastError) {
  EXPECT_EQ(runZntsim("supervisor status").output, "state: 0 (idle)\n");

  ASSERT_EQ(runZntsim("supervisor select long.lua").status, 0);
  EXPECT_EQ(ProcQueue().objectForKey(MySupervisor::kSelectedScriptKey), znt::Value("long.lua"));
  writeDeviceFile("/var/mobile/Media/7harbor/lua/scripts/long.lua", "os.execute('exec sleep 60')");
  writeDeviceFile("/var/mobile/Media/7harbor/lua/scripts/bad.lua", "error('no luck')");
  {
    MySupervisor supervisor;
    ASSERT_TRUE(supervisor.launchSelectedScriptWithAdditionalEnvironmentVariables({}, {}, nullptr));
    const pid_t group = supervisor.taskProcessGroup();
    EXPECT_EQ(runZntsim("supervisor status").output,
              "state: 2 (running)\nprocess group: " + std::to_string(group) + "\ntask: long.lua\n");
    supervisor.pausePlaying();
    EXPECT_EQ(runZntsim("supervisor status").output,
              "state: 4 (suspended)\nprocess group: " + std::to_string(group) + "\ntask: long.lua\n");
    supervisor.endPlaying();

    ASSERT_TRUE(supervisor.launchScriptWithName("bad.lua", {}, {}, nullptr));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!supervisor.isIdle() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  EXPECT_EQ(runZntsim("supervisor status").output,
            "state: 0 (idle)\nlast error: RUNTIME_ERROR: bad.lua:1: no luck\n");
}

TEST_F(ZntsimSupervisor, SelectNeedsOneName) {
  EXPECT_EQ(runZntsim("supervisor select 2>/dev/null").status, 2);
  EXPECT_EQ(runZntsim("supervisor select a b 2>/dev/null").status, 2);
  EXPECT_TRUE(ProcQueue().objectForKey(MySupervisor::kSelectedScriptKey).isAbsent());
}

}  // namespace
