#include "znt/shared/process_queries.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <thread>

#include "znt/launchd/job_table.h"
#include "znt/testing/child_processes.h"
#include "znt/testing/device_root_fixture.h"
#include "znt/testing/files.h"

namespace {

namespace fs = std::filesystem;
using znt::launchd::Job;

// The ids of a 0-terminated list, which the test then frees.
std::vector<pid_t> takeList(pid_t* list) {
  std::vector<pid_t> ids;
  if (!list) return {-1};
  for (pid_t* p = list; *p != 0; ++p) ids.push_back(*p);
  std::free(list);
  return ids;
}

// A device with bash and launchctl, a job table, and processes of this test
// standing in for the jobs' processes. Every process is ended and reaped
// before the fixture checks that none is left.
class ProcessQueries : public znt::testing::DeviceRootTest {
 protected:
  void SetUp() override {
    DeviceRootTest::SetUp();
    link("/bin/bash", "/bin/bash");
    link("/sbin/launchctl", znt::testing::buildPath("bin/launchctl"));
    znt::internal::forgetLaunchdList();
  }

  void TearDown() override {
    children_.endAll();
    znt::internal::forgetLaunchdList();
    DeviceRootTest::TearDown();
  }

  void link(const std::string& devicePath, const std::string& target) const {
    fs::create_directories(fs::path(hostPath(devicePath)).parent_path());
    fs::create_symlink(target, hostPath(devicePath));
  }

  // A process that sleeps until it is signalled.
  pid_t startProcess(const char* seconds = "60") { return children_.spawn({"sleep", seconds}); }

  // The id of a process that has ended and been reaped.
  pid_t goneProcess() { return children_.spawnEnded(); }

  // The signal that ended one of the test's processes, once it has ended.
  int signalThatEnded(pid_t pid) { return children_.signalThatEnded(pid); }

  // Whether one of the test's processes still runs, a moment after a signal
  // may have been sent to it.
  bool stillRuns(pid_t pid) { return children_.stillRuns(pid); }

  // Replaces the job table with jobs of these labels and processes. A
  // process that has gone is recorded as launchd would have recorded it
  // while it ran.
  static void setJobs(const std::vector<std::pair<std::string, std::optional<pid_t>>>& jobs) {
    ASSERT_TRUE(znt::launchd::updateJobs([&](std::vector<Job>& table) {
      table.clear();
      for (const auto& [label, pid] : jobs) {
        Job& job = table.emplace_back();
        job.label = label;
        if (pid) job.process = znt::launchd::runningProcess(*pid).value_or(znt::launchd::JobProcess{*pid, 1});
      }
    }));
  }

  static std::optional<pid_t> recordedPid(const std::string& label) {
    auto jobs = znt::launchd::loadJobs();
    if (!jobs) return std::nullopt;
    const Job* job = znt::launchd::findJob(*jobs, label);
    if (!job || !job->process) return std::nullopt;
    return job->process->pid;
  }

  znt::testing::ChildProcesses children_;
};

// The table most cases use: apps of Apple and of others, a label with no
// bracket, an app whose process has gone, a service and an idle job.
struct Table {
  pid_t safari, game, mail, securityd, plain, gone;
};

class JobTableQueries : public ProcessQueries {
 protected:
  void SetUp() override {
    ProcessQueries::SetUp();
    t_ = {startProcess(), startProcess(), startProcess(), startProcess(), startProcess(), goneProcess()};
    setJobs({
        {"UIKitApplication:com.apple.mobilesafari[a1b2][rb-legacy]", t_.safari},
        {"UIKitApplication:com.example.game[ff01]", t_.game},
        {"com.apple.securityd", t_.securityd},
        {"UIKitApplication:com.example.nobracket", t_.plain},
        {"UIKitApplication:com.example.gone[9][x]", t_.gone},
        {"UIKitApplication:com.apple.mobilemail[0c]", t_.mail},
        {"UIKitApplication:com.example.idle[1]", std::nullopt},
    });
  }
  Table t_{};
};

TEST(JobLabels, AppIdentifiersAndApplesOwn) {
  const struct {
    const char* label;
    std::optional<std::string_view> identifier;
  } labels[] = {
      {"UIKitApplication:com.apple.mobilesafari[a1b2][rb-legacy]", "com.apple.mobilesafari"},
      {"UIKitApplication:com.example.game[ff01]", "com.example.game"},
      {"UIKitApplication:[0]", ""},
      {"UIKitApplication:com.example.nobracket", std::nullopt},
      {"com.apple.securityd", std::nullopt},
      {"uikitapplication:com.example.game[1]", std::nullopt},
  };
  for (const auto& row : labels) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(znt::internal::applicationIdentifierOfLabel(row.label), row.identifier);
  }
  const std::map<std::string, bool> identifiers = {
      {"com.apple.mobilesafari", true}, {"com.apple.", true}, {"com.app", true},     {"", true},
      {"com.applex.game", false},       {"com.example", false}, {"org.apple.x", false},
  };
  for (const auto& [identifier, apple] : identifiers) {
    SCOPED_TRACE(identifier);
    EXPECT_EQ(znt::internal::isAppleIdentifier(identifier), apple);
  }
}

TEST_F(JobTableQueries, ProcessOfAnAppOrAJob) {
  const struct {
    const char* identifier;
    pid_t pid;
  } cases[] = {
      {"com.apple.mobilesafari", t_.safari},
      {"com.apple.mobilesafar", 0},    // a proper prefix
      {"com.apple.mobilesafarix", 0},  // one character more
      {"com.example.game", t_.game},
      {"UIKitApplication:com.example.game[ff01]", 0},  // app jobs answer to their identifier
      {"com.apple.securityd", t_.securityd},
      {"com.apple.security", 0},
      {"com.example.nobracket", 0},
      {"com.example.gone", t_.gone},  // without the stop flag nothing is probed
      {"com.example.idle", 0},
      {"", 0},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.identifier);
    EXPECT_EQ(TFProcessIDOfApplicationXPC(row.identifier, false), row.pid);
  }
  EXPECT_EQ(TFProcessIDOfApplicationXPC(nullptr, false), 0);
}

TEST_F(JobTableQueries, StopFlagStopsTheJobAndGivesItsFormerProcess) {
  EXPECT_EQ(TFProcessIDOfApplicationXPC("com.apple.mobilesafari", true), t_.safari);
  EXPECT_EQ(signalThatEnded(t_.safari), SIGTERM);
  EXPECT_EQ(recordedPid("UIKitApplication:com.apple.mobilesafari[a1b2][rb-legacy]"), std::nullopt);
  EXPECT_EQ(TFProcessIDOfApplicationXPC("com.apple.mobilesafari", false), 0) << "stopped jobs have no process";

  // A job whose process has gone is not asked to stop: its record stays.
  EXPECT_EQ(TFProcessIDOfApplicationXPC("com.example.gone", true), t_.gone);
  EXPECT_EQ(recordedPid("UIKitApplication:com.example.gone[9][x]"), t_.gone);
  EXPECT_TRUE(stillRuns(t_.game));
}

TEST_F(JobTableQueries, RunningAppsWithTheirProcesses) {
  pid_t* ids = nullptr;
  EXPECT_EQ(TFCopyRunningUIKitApplications(false, &ids), std::vector<std::string>{"com.example.game"});
  EXPECT_EQ(takeList(ids), std::vector<pid_t>{t_.game});

  EXPECT_EQ(TFCopyRunningUIKitApplications(true, &ids),
            (std::vector<std::string>{"com.apple.mobilesafari", "com.example.game", "com.apple.mobilemail"}));
  EXPECT_EQ(takeList(ids), (std::vector<pid_t>{t_.safari, t_.game, t_.mail}));

  EXPECT_EQ(TFCopyRunningUIKitApplications(true, nullptr).size(), 3u);
}

TEST_F(JobTableQueries, StoppingRunningApps) {
  TFStopRunningUIKitApplications(false);
  EXPECT_EQ(signalThatEnded(t_.game), SIGTERM);
  EXPECT_TRUE(stillRuns(t_.safari));
  EXPECT_EQ(recordedPid("UIKitApplication:com.example.gone[9][x]"), t_.gone) << "gone: not asked to stop";

  TFStopRunningUIKitApplications(true);
  EXPECT_EQ(signalThatEnded(t_.safari), SIGTERM);
  EXPECT_EQ(signalThatEnded(t_.mail), SIGTERM);
  EXPECT_TRUE(stillRuns(t_.securityd)) << "not an app";
  EXPECT_TRUE(stillRuns(t_.plain)) << "not an app label";
  pid_t* ids = nullptr;
  EXPECT_EQ(TFCopyRunningUIKitApplications(true, &ids), std::vector<std::string>{});
  EXPECT_EQ(takeList(ids), std::vector<pid_t>{});
}

TEST_F(ProcessQueries, WithoutAJobTableNothingIsFound) {
  const pid_t app = startProcess();
  setJobs({{"UIKitApplication:com.example.game[1]", app}});
  writeDeviceFile(znt::launchd::kJobTablePath, "not a property list");
  EXPECT_EQ(TFProcessIDOfApplicationXPC("com.example.game", true), 0);
  pid_t* ids = nullptr;
  EXPECT_EQ(TFCopyRunningUIKitApplications(true, &ids), std::vector<std::string>{});
  EXPECT_EQ(takeList(ids), std::vector<pid_t>{});
  TFStopRunningUIKitApplications(true);
  EXPECT_TRUE(stillRuns(app));
}

TEST(JobVisitor, IsReferenceCounted) {
  // The visitor's captures live exactly as long as its last reference.
  auto capture = std::make_shared<int>(0);
  std::vector<std::string> seen;
  {
    const znt::JobVisitor visitor([&seen, capture](const char* key, _launch_data*) { seen.emplace_back(key); });
    EXPECT_EQ(visitor.abstract()->count(), 1);
    {
      const znt::JobVisitor copy = visitor;
      EXPECT_EQ(visitor.abstract()->count(), 2);
      znt::JobVisitor::invoke(copy.abstract(), "one", nullptr);
    }
    EXPECT_EQ(visitor.abstract()->count(), 1);
    visitor("two", nullptr);
    EXPECT_EQ(capture.use_count(), 2);
  }
  EXPECT_EQ(capture.use_count(), 1);
  EXPECT_EQ(seen, (std::vector<std::string>{"one", "two"}));
}

TEST_F(ProcessQueries, ServiceOfALaunchdLabel) {
  const pid_t pasted = startProcess(), game = startProcess();
  setJobs({
      {"com.example.idle.pasteboard", std::nullopt},
      {"com.apple.pasteboard.pasted", pasted},
      {"UIKitApplication:com.example.game[ff01]", game},
  });
  const struct {
    const char* label;
    pid_t pid;
  } cases[] = {
      {"com.apple.pasteboard.pasted", pasted},
      {"pasteboard", pasted},  // anywhere inside the label; idle services never match
      {"game[ff01]", game},
      {"example.idle", 0},
      {"nothing.like.it", 0},
      {"com.apple.pasteboard.pasted.", 0},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(TFProcessIDOfLaunchdLabel(row.label, false, false), row.pid);
  }
  EXPECT_EQ(TFProcessIDOfLaunchdLabel("com.apple.pasteboard.pasted", false, true), pasted);
  EXPECT_EQ(signalThatEnded(pasted), SIGKILL);
}

TEST_F(ProcessQueries, LaunchdListIsReadOnceUntilRefreshed) {
  // A launchctl that counts its runs.
  fs::remove(hostPath("/sbin/launchctl"));
  writeDeviceFile("/sbin/launchctl", "#!/bin/bash\necho run >> '" + hostPath("/var/tmp/runs") + "'\nexec '" +
                                         znt::testing::buildPath("bin/launchctl") + "' \"$@\"\n");
  fs::permissions(hostPath("/sbin/launchctl"), fs::perms::owner_all);
  writeDeviceFile("/var/tmp/runs", "");
  const pid_t first = startProcess();
  setJobs({{"com.example.service", first}});
  auto runs = [&] {
    const std::string log = znt::testing::readFile(hostPath("/var/tmp/runs"));
    return std::count(log.begin(), log.end(), '\n');
  };

  EXPECT_EQ(TFProcessIDOfLaunchdLabel("com.example.service", false, false), first);
  EXPECT_EQ(TFProcessIDOfLaunchdLabel("com.example.service", false, false), first);
  EXPECT_EQ(runs(), 1);

  const pid_t second = startProcess();
  setJobs({{"com.example.service", second}});
  EXPECT_EQ(TFProcessIDOfLaunchdLabel("com.example.service", false, false), first) << "the kept list";
  EXPECT_EQ(TFProcessIDOfLaunchdLabel("com.example.service", true, false), second);
  EXPECT_EQ(runs(), 2);

  // A list that cannot be had leaves what was kept.
  fs::remove(hostPath("/sbin/launchctl"));
  EXPECT_EQ(TFProcessIDOfLaunchdLabel("com.example.service", true, false), second);
  znt::internal::forgetLaunchdList();
  EXPECT_EQ(TFProcessIDOfLaunchdLabel("com.example.service", true, false), 0);
}

// launchctl runs without the kept list's lock: a query that may use the kept
// list answers while another thread waits for launchctl.
TEST_F(ProcessQueries, TheKeptListIsReadWhileLaunchctlRuns) {
  const pid_t service = startProcess();
  setJobs({{"com.example.service", service}});
  ASSERT_EQ(TFProcessIDOfLaunchdLabel("com.example.service", false, false), service);

  // A launchctl that waits at a gate (a FIFO) until the case opens it.
  const std::string gate = hostPath("/var/tmp/gate"), started = hostPath("/var/tmp/started");
  fs::create_directories(hostPath("/var/tmp"));
  ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
  fs::remove(hostPath("/sbin/launchctl"));
  writeDeviceFile("/sbin/launchctl", "#!/bin/bash\n: > '" + started + "'\nread line < '" + gate + "'\nexec '" +
                                         znt::testing::buildPath("bin/launchctl") + "' \"$@\"\n");
  fs::permissions(hostPath("/sbin/launchctl"), fs::perms::owner_all);

  auto refreshing = std::async(std::launch::async, [] { return TFProcessIDOfLaunchdLabel("com.example.service", true, false); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!fs::exists(started) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  auto reading = std::async(std::launch::async, [] { return TFProcessIDOfLaunchdLabel("com.example.service", false, false); });
  const bool readMeanwhile = reading.wait_for(std::chrono::seconds(20)) == std::future_status::ready;

  // Open the gate: the waiting launchctl has it open for reading by now.
  int writer = -1;
  while ((writer = ::open(gate.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 &&
         std::chrono::steady_clock::now() < deadline + std::chrono::seconds(20)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_GE(writer, 0) << "launchctl never waited at the gate";
  EXPECT_EQ(::write(writer, "go\n", 3), 3);
  ::close(writer);

  EXPECT_TRUE(readMeanwhile) << "the kept list waited for launchctl";
  EXPECT_EQ(reading.get(), service);
  EXPECT_EQ(refreshing.get(), service);
}

TEST_F(ProcessQueries, ProcessesMatchingACommand) {
  const pid_t a = startProcess("4242.5");
  const pid_t b = startProcess("4242.5");
  const pid_t other = startProcess("4243.5");
  // Let both become sleep before ps looks.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));

  pid_t* ids = nullptr;
  EXPECT_EQ(TFProcessIDsMatchingCommand("sleep 4242", false, &ids), 2);
  auto found = takeList(ids);
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<pid_t>{std::min(a, b), std::max(a, b)}));

  EXPECT_EQ(TFProcessIDsMatchingCommand("no process's command is this", false, &ids), 0)
      << "the query's own shell is not counted";
  EXPECT_EQ(takeList(ids), std::vector<pid_t>{});

  // A pattern that begins with "-" is a pattern, never grep's options: as an
  // option "--regexp=sleep 4242" would find a and b, and "-- 4244" would be
  // refused by grep and find nothing.
  const pid_t dashed = children_.spawn({"sleep", "--", "4244.5"});
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const struct {
    const char* pattern;
    std::vector<pid_t> found;
  } dashes[] = {
      {"--regexp=sleep 4242", {}},
      {"-- 4244", {dashed}},
  };
  for (const auto& row : dashes) {
    SCOPED_TRACE(row.pattern);
    EXPECT_EQ(TFProcessIDsMatchingCommand(row.pattern, false, &ids), static_cast<int>(row.found.size()));
    EXPECT_EQ(takeList(ids), row.found);
  }

  EXPECT_EQ(TFProcessIDsMatchingCommand("sleep 4242", true, nullptr), 2);
  EXPECT_EQ(signalThatEnded(a), SIGKILL);
  EXPECT_EQ(signalThatEnded(b), SIGKILL);
  EXPECT_TRUE(stillRuns(other));

  // A command that cannot run finds nothing and leaves the list alone.
  fs::remove(hostPath("/bin/bash"));
  pid_t untouched = 7;
  pid_t* list = &untouched;
  EXPECT_EQ(TFProcessIDsMatchingCommand("sleep 4243", false, &list), 0);
  EXPECT_EQ(list, &untouched);
}

}  // namespace
