#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "znt/launchd/job_table.h"
#include "znt/testing/child_processes.h"
#include "znt/testing/device_root_fixture.h"
#include "znt/testing/files.h"

namespace {

using znt::launchd::Job;
using znt::launchd::JobProcess;

struct Outcome {
  int status;
  std::string output, error;
};

// Runs the launchctl program with a device root of jobs. The job processes
// it starts would be orphans given to init; this process adopts them instead
// (a child subreaper), so that the case can end them and reap them.
class Launchctl : public znt::testing::DeviceRootTest {
 protected:
  void SetUp() override {
    DeviceRootTest::SetUp();
    children_.adoptOrphans();
  }

  void TearDown() override {
    children_.endAll();
    DeviceRootTest::TearDown();
  }

  Outcome launchctl(const std::string& arguments) {
    const std::string out = root_ + "/.out", err = root_ + "/.err";
    const std::string command =
        "'" + znt::testing::buildPath("bin/launchctl") + "' " + arguments + " >'" + out + "' 2>'" + err + "'";
    const int status = std::system(command.c_str());
    Outcome run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, znt::testing::readFile(out), znt::testing::readFile(err)};
    ::unlink(out.c_str());
    ::unlink(err.c_str());
    return run;
  }

  pid_t startProcess() { return children_.spawn({"sleep", "60"}); }

  // The signal that ended a child (or adopted job process) of this test.
  int signalThatEnded(pid_t pid) { return children_.signalThatEnded(pid); }

  // Adds a job whose process is pid as it runs now.
  static void addJob(const std::string& label, std::optional<pid_t> pid, std::vector<std::string> program = {}) {
    std::optional<JobProcess> process;
    if (pid) {
      process = znt::launchd::runningProcess(*pid);
      ASSERT_TRUE(process.has_value()) << *pid << " does not run";
    }
    addRecord(label, process, std::move(program));
  }

  static void addRecord(const std::string& label, std::optional<JobProcess> process,
                        std::vector<std::string> program = {}) {
    ASSERT_TRUE(znt::launchd::updateJobs([&](std::vector<Job>& jobs) {
      Job* job = znt::launchd::findJob(jobs, label);
      if (!job) job = &jobs.emplace_back();
      job->label = label;
      job->process = process;
      job->programArguments = std::move(program);
    }));
  }

  static std::optional<pid_t> recordedPid(const std::string& label) {
    auto jobs = znt::launchd::loadJobs();
    const Job* job = jobs ? znt::launchd::findJob(*jobs, label) : nullptr;
    if (!job || !job->process) return std::nullopt;
    return job->process->pid;
  }

  znt::testing::ChildProcesses children_;
};

TEST_F(Launchctl, ListShowsPidStatusAndLabel) {
  EXPECT_EQ(launchctl("list").output, "PID\tStatus\tLabel\n");
  const pid_t pid = startProcess();
  addJob("UIKitApplication:com.example.game[ff01][rb-legacy]", pid);
  addJob("com.example.idle", std::nullopt);
  const Outcome run = launchctl("list");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "PID\tStatus\tLabel\n" + std::to_string(pid) +
                            "\t0\tUIKitApplication:com.example.game[ff01][rb-legacy]\n-\t0\tcom.example.idle\n");
}

TEST_F(Launchctl, KillSendsTheSignalToTheJobsProcess) {
  const pid_t term = startProcess(), usr1 = startProcess();
  addJob("com.example.term", term);
  addJob("com.example.usr1", usr1);
  addJob("com.example.idle", std::nullopt);
  EXPECT_EQ(launchctl("kill SIGTERM system/com.example.term").status, 0);
  EXPECT_EQ(signalThatEnded(term), SIGTERM);
  EXPECT_EQ(launchctl("kill " + std::to_string(SIGUSR1) + " system/com.example.usr1").status, 0);
  EXPECT_EQ(signalThatEnded(usr1), SIGUSR1);

  const struct {
    const char* arguments;
    int status;
    const char* message;
  } failures[] = {
      {"kill SIGTERM system/com.example.none", 113, "Could not find service \"com.example.none\" in domain for system\n"},
      {"kill SIGTERM system/com.example.idle", 3, "Could not kill service \"system/com.example.idle\": 3: No such process\n"},
      {"kill SIGTERM system/com.example.term", 3, "Could not kill service \"system/com.example.term\": 3: No such process\n"},
      {"kill SIGBOGUS system/com.example.idle", 64,
       "Unrecognized signal name: SIGBOGUS\nUsage: launchctl kill <signal-name|signal-number> <service-target>\n"},
      {"kill SIGTERM com.example.idle", 64, "Usage: launchctl kill <signal-name|signal-number> <service-target>\n"},
      {"kill SIGTERM", 64, "Usage: launchctl kill <signal-name|signal-number> <service-target>\n"},
      {"frobnicate", 64, "Unrecognized subcommand: frobnicate\nUsage: launchctl <subcommand> ...\n"},
  };
  for (const auto& row : failures) {
    SCOPED_TRACE(row.arguments);
    const Outcome run = launchctl(row.arguments);
    EXPECT_EQ(run.status, row.status);
    EXPECT_EQ(run.error, row.message);
  }
  EXPECT_EQ(recordedPid("com.example.term"), std::nullopt) << "a job found ended is marked so";
}

TEST_F(Launchctl, KickstartStartsRestartsAndPrints) {
  addJob("com.example.daemon", std::nullopt, {"sleep", "60"});
  Outcome run = launchctl("kickstart -p system/com.example.daemon");
  ASSERT_EQ(run.status, 0) << run.error;
  const pid_t first = std::atoi(run.output.c_str());
  ASSERT_GT(first, 0);
  EXPECT_EQ(recordedPid("com.example.daemon"), first);
  EXPECT_EQ(::getpgid(first), first) << "a job runs in its own process group";

  run = launchctl("kickstart -p system/com.example.daemon");
  EXPECT_EQ(run.output, std::to_string(first) + "\n") << "a running job is left running";

  run = launchctl("kickstart -k -p system/com.example.daemon");
  ASSERT_EQ(run.status, 0) << run.error;
  const pid_t second = std::atoi(run.output.c_str());
  EXPECT_NE(second, first);
  EXPECT_EQ(signalThatEnded(first), SIGKILL);
  EXPECT_EQ(recordedPid("com.example.daemon"), second);

  EXPECT_EQ(launchctl("kickstart -kp system/com.example.daemon").status, 0) << "flags may be joined";
  EXPECT_EQ(signalThatEnded(second), SIGKILL);

  const pid_t outside = startProcess();
  addJob("com.example.outside", outside);
  run = launchctl("kickstart -k system/com.example.outside");
  EXPECT_EQ(run.status, ENOENT) << "launchd cannot start a job it has no program for";
  EXPECT_EQ(run.error, "Could not kickstart service \"system/com.example.outside\": 2: No such file or directory\n");
  EXPECT_EQ(signalThatEnded(outside), SIGKILL);

  addJob("com.example.broken", std::nullopt, {"/no/such/program"});
  EXPECT_EQ(launchctl("kickstart system/com.example.broken").status, ENOENT);
  EXPECT_EQ(launchctl("kickstart system/com.example.none").status, 113);
  EXPECT_EQ(launchctl("kickstart -x system/com.example.daemon").status, 64);
  EXPECT_EQ(launchctl("kickstart").status, 64);
}

// kill and kickstart -k signal a recorded process only while it is still the
// job's: not a later process given the same id, not one that has ended.
TEST_F(Launchctl, OnlyTheJobsOwnProcessIsSignalled) {
  const pid_t stranger = startProcess();
  const auto strangerNow = znt::launchd::runningProcess(stranger);
  ASSERT_TRUE(strangerNow.has_value());
  const JobProcess stale{stranger, strangerNow->startTime + 1};
  const pid_t ended = startProcess();
  const auto endedThen = znt::launchd::runningProcess(ended);
  ASSERT_TRUE(endedThen.has_value());
  ASSERT_TRUE(children_.signal(ended, SIGKILL));
  ASSERT_TRUE(children_.awaitZombie(ended));

  const struct {
    const char* what;
    JobProcess recorded;
  } records[] = {{"stale id", stale}, {"ended", *endedThen}};
  for (const auto& row : records) {
    SCOPED_TRACE(row.what);
    addRecord("com.example.job", row.recorded, {"sleep", "60"});
    const Outcome killed = launchctl("kill SIGKILL system/com.example.job");
    EXPECT_EQ(killed.status, ESRCH);
    EXPECT_EQ(killed.error, "Could not kill service \"system/com.example.job\": 3: No such process\n");
    EXPECT_EQ(recordedPid("com.example.job"), std::nullopt);

    addRecord("com.example.job", row.recorded, {"sleep", "60"});
    const Outcome restarted = launchctl("kickstart -kp system/com.example.job");
    ASSERT_EQ(restarted.status, 0) << restarted.error;
    const pid_t started = std::atoi(restarted.output.c_str());
    EXPECT_NE(started, row.recorded.pid) << "a new process, not the recorded one";
    EXPECT_EQ(recordedPid("com.example.job"), started);
    EXPECT_TRUE(children_.stillRuns(stranger));
    EXPECT_TRUE(children_.signal(started, SIGKILL));
    EXPECT_EQ(signalThatEnded(started), SIGKILL);
  }
  EXPECT_EQ(signalThatEnded(ended), SIGKILL) << "only the test's own signal reached it";
}

}  // namespace

namespace {

TEST_F(Launchctl, KeepAliveDaemonsAreRestartedAndCounted) {
  ASSERT_TRUE(znt::launchd::updateJobs([&](std::vector<Job>& jobs) {
    Job& daemon = jobs.emplace_back();
    daemon.label = "com.apple.tccd";
    daemon.keepAlive = true;
    Job& withProgram = jobs.emplace_back();
    withProgram.label = "com.example.kept";
    withProgram.keepAlive = true;
    withProgram.programArguments = {"sleep", "60"};
  }));
  const auto restarts = [](const std::string& label) {
    auto jobs = znt::launchd::loadJobs();
    const Job* job = jobs ? znt::launchd::findJob(*jobs, label) : nullptr;
    return job ? job->restarts : -1;
  };

  // A daemon without a process of its own: each kill or forced kickstart counts.
  EXPECT_EQ(launchctl("kill SIGTERM system/com.apple.tccd").status, 0);
  EXPECT_EQ(launchctl("kickstart -p -k system/com.apple.tccd").status, 0);
  EXPECT_EQ(launchctl("kickstart system/com.apple.tccd").status, 0) << "running already: nothing to do";
  EXPECT_EQ(restarts("com.apple.tccd"), 2);

  // One with a program: the instance is ended and the next one started.
  EXPECT_EQ(launchctl("kickstart system/com.example.kept").status, 0);
  const auto first = recordedPid("com.example.kept");
  ASSERT_TRUE(first);
  EXPECT_EQ(launchctl("kill TERM system/com.example.kept").status, 0);
  EXPECT_EQ(signalThatEnded(*first), SIGTERM);
  const auto second = recordedPid("com.example.kept");
  ASSERT_TRUE(second);
  EXPECT_NE(*second, *first);
  EXPECT_EQ(restarts("com.example.kept"), 1);

  const auto missing = launchctl("kill SIGTERM system/com.apple.securityd");
  EXPECT_EQ(missing.status, 113) << "a daemon the device lacks";
}

}  // namespace
