#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "znt/launchd/job_table.h"
#include "znt/testing/child_processes.h"
#include "znt/testing/commands.h"
#include "znt/testing/device_root_fixture.h"
#include "znt/testing/files.h"

namespace {

namespace fs = std::filesystem;

using Outcome = znt::testing::CommandResult;

// zntsim on this case's device. Job processes it starts are adopted by this
// process (a child subreaper) so that the case can end and reap them.
class ZntsimJob : public znt::testing::DeviceRootTest {
 protected:
  void SetUp() override {
    DeviceRootTest::SetUp();
    children_.adoptOrphans();
  }

  void TearDown() override {
    children_.endAll();
    DeviceRootTest::TearDown();
  }

  Outcome zntsim(const std::string& arguments) { return znt::testing::runZntsim(arguments + " 2>/dev/null"); }

  znt::testing::ChildProcesses children_;
};

TEST_F(ZntsimJob, InitLinksTheDevicesPrograms) {
  ASSERT_EQ(zntsim("device init '" + root_ + "'").status, 0);
  for (const char* program : {"/bin/bash", "/bin/sh", "/bin/rm", "/bin/mkdir", "/bin/chmod", "/usr/sbin/chown"}) {
    SCOPED_TRACE(program);
    EXPECT_TRUE(fs::is_symlink(hostPath(program)));
    EXPECT_EQ(::access(hostPath(program).c_str(), X_OK), 0);
  }
  for (const char* launchctl : {"/bin/launchctl", "/sbin/launchctl"}) {
    SCOPED_TRACE(launchctl);
    EXPECT_TRUE(fs::equivalent(hostPath(launchctl), znt::testing::buildPath("bin/launchctl")));
  }
  // Running init again keeps what the device put there itself.
  fs::remove(hostPath("/bin/rm"));
  writeDeviceFile("/bin/rm", "#!/bin/sh\n");
  EXPECT_EQ(zntsim("device init '" + root_ + "'").status, 0);
  EXPECT_FALSE(fs::is_symlink(hostPath("/bin/rm")));
  EXPECT_TRUE(fs::is_symlink(hostPath("/bin/bash")));
}

TEST_F(ZntsimJob, AddListAndRemoveJobs) {
  const pid_t outside = children_.spawn({"sleep", "60"});
  ASSERT_GT(outside, 0);
  const std::string outsidePid = std::to_string(outside);
  EXPECT_EQ(zntsim("job add com.example.outside --pid " + outsidePid).output, outsidePid + "\n");
  {
    auto jobs = znt::launchd::loadJobs();
    ASSERT_TRUE(jobs.has_value());
    const auto* job = znt::launchd::findJob(*jobs, "com.example.outside");
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->process, znt::launchd::runningProcess(outside)) << "recorded with its start time";
  }
  const pid_t gone = children_.spawnEnded();
  EXPECT_EQ(zntsim("job add com.example.gone --pid " + std::to_string(gone)).status, 1) << "no such process";
  const Outcome started = zntsim("job add com.example.daemon -- sleep 60");
  ASSERT_EQ(started.status, 0);
  const pid_t pid = std::atoi(started.output.c_str());
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(children_.stillRuns(pid)) << "the command really runs, adopted by this process";
  EXPECT_EQ(::getpgid(pid), pid) << "in its own process group";
  EXPECT_EQ(zntsim("job add com.example.idle").status, 0);
  EXPECT_EQ(zntsim("job add com.example.idle").status, 1) << "labels are unique";

  EXPECT_EQ(zntsim("job list").output, "LABEL\tPID\tSTATUS\tRESTARTS\tCOMMAND\n"
                                       "com.example.outside\t" +
                                           outsidePid +
                                           "\t0\t-\t\n"
                                       "com.example.daemon\t" +
                                           std::to_string(pid) +
                                           "\t0\t-\tsleep 60\n"
                                           "com.example.idle\t-\t0\t-\t\n");

  EXPECT_EQ(zntsim("job remove com.example.daemon").status, 0);
  EXPECT_EQ(children_.signalThatEnded(pid), SIGTERM) << "the adopted job process";
  EXPECT_EQ(zntsim("job remove com.example.daemon").status, 1);
  EXPECT_EQ(zntsim("job remove com.example.outside").status, 0);
  EXPECT_EQ(children_.signalThatEnded(outside), SIGTERM);
  EXPECT_EQ(zntsim("job list").output, "LABEL\tPID\tSTATUS\tRESTARTS\tCOMMAND\ncom.example.idle\t-\t0\t-\t\n");

  EXPECT_EQ(zntsim("job add com.example.broken -- /no/such/program").status, 1);
  for (const char* bad : {"job add", "job add X --pid", "job add X --pid 0", "job add X --pid 12x", "job add X --",
                          "job add X extra", "job list extra", "job remove"}) {
    EXPECT_EQ(zntsim(bad).status, 2) << bad;
  }
}

TEST_F(ZntsimJob, StopAllShutsDownEveryRunningJob) {
  ASSERT_EQ(zntsim("device init '" + root_ + "'").status, 0);
  const pid_t polite = std::atoi(zntsim("job add com.example.polite -- sleep 60").output.c_str());
  const pid_t stubborn =
      std::atoi(zntsim("job add com.example.stubborn -- sh -c 'trap \"\" TERM; exec sleep 60'").output.c_str());
  ASSERT_GT(polite, 0);
  ASSERT_GT(stubborn, 0);
  EXPECT_EQ(zntsim("job add com.example.idle").status, 0);
  // Only once the shell has set its trap and become sleep does SIGTERM
  // leave it running.
  for (int i = 0; i < 1000 && znt::testing::readFile("/proc/" + std::to_string(stubborn) + "/comm") != "sleep\n";
       ++i) {
    ::usleep(10000);
  }

  const Outcome stopped = zntsim("job stop-all");
  EXPECT_EQ(stopped.status, 0);
  EXPECT_NE(stopped.output.find("com.example.polite\n"), std::string::npos) << stopped.output;
  EXPECT_NE(stopped.output.find("com.example.stubborn\n"), std::string::npos) << stopped.output;
  EXPECT_EQ(stopped.output.find("com.example.idle"), std::string::npos) << "it had nothing running";
  EXPECT_TRUE(children_.awaitZombie(polite));
  EXPECT_TRUE(children_.awaitZombie(stubborn));

  const auto jobs = znt::launchd::loadJobs();
  ASSERT_TRUE(jobs.has_value());
  for (const auto& [label, status] : {std::pair{"com.example.polite", -SIGTERM}, std::pair{"com.example.stubborn", -SIGKILL},
                                      std::pair{"com.example.idle", 0}}) {
    SCOPED_TRACE(label);
    auto copy = *jobs;
    const auto* job = znt::launchd::findJob(copy, label);
    ASSERT_NE(job, nullptr) << "records are kept";
    EXPECT_FALSE(job->process.has_value());
    EXPECT_EQ(job->lastExitStatus, status);
  }
  EXPECT_EQ(zntsim("job stop-all now").status, 2);
}

}  // namespace
