#include "znt/testing/child_processes.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "znt/testing/device_root_fixture.h"

namespace {

using znt::testing::ChildProcesses;
using znt::testing::isOwnChild;

class Children : public znt::testing::DeviceRootTest {
 protected:
  void TearDown() override {
    children_.endAll();
    DeviceRootTest::TearDown();
  }
  ChildProcesses children_;
};

TEST_F(Children, OnlyOwnLiveChildrenAreSignalled) {
  const pid_t child = children_.spawn({"sleep", "60"});
  ASSERT_GT(child, 0);
  const pid_t ended = children_.spawnEnded();
  ASSERT_GT(ended, 0);

  // Numbers that would reach whole groups, every process, or a stranger.
  const struct {
    const char* what;
    pid_t pid;
  } refused[] = {
      {"no process (a failed spawn's 0)", 0},
      {"every process", -1},
      {"a process group", -::getpgrp()},
      {"init", 1},
      {"the test's parent", ::getppid()},
      {"the test itself", ::getpid()},
      {"a child already reaped", ended},
  };
  for (const auto& row : refused) {
    SCOPED_TRACE(row.what);
    EXPECT_FALSE(isOwnChild(row.pid));
    EXPECT_FALSE(children_.signal(row.pid, 0));
    EXPECT_EQ(children_.signalThatEnded(row.pid), -1);
    EXPECT_FALSE(children_.stillRuns(row.pid));
  }

  EXPECT_TRUE(isOwnChild(child));
  EXPECT_TRUE(children_.stillRuns(child));
  EXPECT_FALSE(children_.awaitZombie(ended));
  const pid_t zombie = children_.spawn({"true"});
  ASSERT_TRUE(children_.awaitZombie(zombie));
  EXPECT_TRUE(isOwnChild(zombie)) << "not reaped";
  EXPECT_EQ(children_.signalThatEnded(zombie), 0);
  EXPECT_TRUE(children_.signal(child, SIGUSR1));
  EXPECT_EQ(children_.signalThatEnded(child), SIGUSR1);
  EXPECT_FALSE(isOwnChild(child)) << "reaped";
  EXPECT_FALSE(children_.signal(child, SIGKILL));
}

TEST_F(Children, AFailedSpawnIsReportedAndGivesNoProcess) {
  pid_t pid = -1;
  EXPECT_NONFATAL_FAILURE(pid = children_.spawn({"/no/such/program"}), "cannot start /no/such/program");
  EXPECT_EQ(pid, 0);
  EXPECT_NONFATAL_FAILURE(pid = children_.spawn({}), "no program");
  EXPECT_EQ(pid, 0);
}

TEST_F(Children, EndAllReapsSpawnedAndAdoptedChildren) {
  children_.adoptOrphans();
  // A shell that leaves a grandchild behind in the background: orphaned, it
  // is adopted by this process.
  const pid_t shell = children_.spawn({"sh", "-c", "sleep 60 & echo $! >/dev/null"});
  ASSERT_GT(shell, 0);
  EXPECT_EQ(children_.signalThatEnded(shell), 0);
  EXPECT_EQ(znt::testing::childProcesses().size(), 1u) << "the orphaned sleep is ours now";
  const pid_t sleeper = children_.spawn({"sleep", "60"});
  ASSERT_GT(sleeper, 0);
  children_.endAll();
  EXPECT_EQ(znt::testing::childProcesses(), std::set<int>{});
}

}  // namespace
