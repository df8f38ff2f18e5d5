#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "znt/launchd/job_table.h"
#include "znt/launchd/launch.h"
#include "znt/testing/child_processes.h"
#include "znt/testing/device_root_fixture.h"

namespace {

using znt::launchd::Job;
using znt::launchd::JobProcess;

// Owns a launch_data value for the length of a case.
struct Owned {
  explicit Owned(launch_data_t d) : data(d) {}
  ~Owned() {
    if (data) launch_data_free(data);
  }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  launch_data_t data;
};

std::vector<std::string> keysOf(launch_data_t dict) {
  std::vector<std::string> keys;
  launch_data_dict_iterate(
      dict, [](launch_data_t, const char* key, void* context) { static_cast<std::vector<std::string>*>(context)->push_back(key); },
      &keys);
  return keys;
}

TEST(LaunchData, DictionariesKeepOrderAndOwnTheirValues) {
  Owned dict(launch_data_alloc(LAUNCH_DATA_DICTIONARY));
  EXPECT_TRUE(launch_data_dict_insert(dict.data, launch_data_new_string("b"), "second"));
  EXPECT_TRUE(launch_data_dict_insert(dict.data, launch_data_new_integer(1), "first"));
  EXPECT_TRUE(launch_data_dict_insert(dict.data, launch_data_new_integer(2), "second"));  // replaced in place
  EXPECT_EQ(keysOf(dict.data), (std::vector<std::string>{"second", "first"}));
  EXPECT_EQ(launch_data_get_integer(launch_data_dict_lookup(dict.data, "second")), 2);
  EXPECT_EQ(launch_data_dict_lookup(dict.data, "third"), nullptr);
  EXPECT_TRUE(launch_data_dict_remove(dict.data, "second"));
  EXPECT_EQ(launch_data_dict_get_count(dict.data), 1u);

  // Wrong types read as nothing rather than as garbage.
  const launch_data_t first = launch_data_dict_lookup(dict.data, "first");
  EXPECT_EQ(launch_data_get_string(first), nullptr);
  EXPECT_EQ(launch_data_get_errno(first), 0);
  EXPECT_EQ(launch_data_dict_lookup(first, "x"), nullptr);
  const launch_data_t refused = launch_data_new_bool(true);
  EXPECT_FALSE(launch_data_dict_insert(first, refused, "x"));
  launch_data_free(refused);  // not taken

  Owned array(launch_data_alloc(LAUNCH_DATA_ARRAY));
  EXPECT_TRUE(launch_data_array_set_index(array.data, launch_data_new_string("z"), 2));
  EXPECT_EQ(launch_data_array_get_count(array.data), 3u);
  EXPECT_EQ(launch_data_array_get_index(array.data, 0), nullptr);
  EXPECT_STREQ(launch_data_get_string(launch_data_array_get_index(array.data, 2)), "z");
}

class LaunchMsg : public znt::testing::DeviceRootTest {
 protected:
  void TearDown() override {
    children_.endAll();
    DeviceRootTest::TearDown();
  }

  pid_t startProcess() { return children_.spawn({"sleep", "60"}); }

  static Owned send(launch_data_t request) {
    Owned owned(request);
    return Owned(launch_msg(request));
  }

  static Owned stopRequest(const char* label) {
    launch_data_t request = launch_data_alloc(LAUNCH_DATA_DICTIONARY);
    launch_data_dict_insert(request, launch_data_new_string(label), LAUNCH_KEY_STOPJOB);
    return send(request);
  }

  znt::testing::ChildProcesses children_;
};

TEST_F(LaunchMsg, GetJobsAnswersFromTheDevicesTable) {
  {
    Owned empty = send(launch_data_new_string(LAUNCH_KEY_GETJOBS));
    ASSERT_NE(empty.data, nullptr) << "a device without a table has no jobs";
    EXPECT_EQ(launch_data_dict_get_count(empty.data), 0u);
  }
  const pid_t pid = startProcess();
  ASSERT_TRUE(znt::launchd::updateJobs([&](std::vector<Job>& jobs) {
    jobs.push_back({"com.example.running", znt::launchd::runningProcess(pid), 0, {"sleep", "60"}});
    jobs.push_back({"com.example.idle", std::nullopt, -9, {}});
  }));
  Owned reply = send(launch_data_new_string(LAUNCH_KEY_GETJOBS));
  ASSERT_NE(reply.data, nullptr);
  EXPECT_EQ(keysOf(reply.data), (std::vector<std::string>{"com.example.running", "com.example.idle"}));
  const launch_data_t running = launch_data_dict_lookup(reply.data, "com.example.running");
  EXPECT_STREQ(launch_data_get_string(launch_data_dict_lookup(running, LAUNCH_JOBKEY_LABEL)), "com.example.running");
  EXPECT_EQ(launch_data_get_integer(launch_data_dict_lookup(running, LAUNCH_JOBKEY_PID)), pid);
  EXPECT_EQ(launch_data_array_get_count(launch_data_dict_lookup(running, LAUNCH_JOBKEY_PROGRAMARGUMENTS)), 2u);
  const launch_data_t idle = launch_data_dict_lookup(reply.data, "com.example.idle");
  EXPECT_EQ(launch_data_dict_lookup(idle, LAUNCH_JOBKEY_PID), nullptr);
  EXPECT_EQ(launch_data_get_integer(launch_data_dict_lookup(idle, LAUNCH_JOBKEY_LASTEXITSTATUS)), -9);
}

TEST_F(LaunchMsg, StopJobSignalsTheProcessAndMarksTheJob) {
  const pid_t pid = startProcess();
  ASSERT_TRUE(znt::launchd::updateJobs(
      [&](std::vector<Job>& jobs) { jobs.push_back({"com.example.app", znt::launchd::runningProcess(pid), 0, {}}); }));
  {
    Owned reply = stopRequest("com.example.app");
    ASSERT_NE(reply.data, nullptr);
    EXPECT_EQ(launch_data_get_type(reply.data), LAUNCH_DATA_ERRNO);
    EXPECT_EQ(launch_data_get_errno(reply.data), 0);
  }
  EXPECT_EQ(children_.signalThatEnded(pid), SIGTERM);
  const auto jobs = znt::launchd::loadJobs();
  ASSERT_TRUE(jobs.has_value());
  EXPECT_EQ(jobs->at(0), (Job{"com.example.app", std::nullopt, -SIGTERM, {}}));

  Owned unknown = stopRequest("com.example.none");
  EXPECT_EQ(launch_data_get_errno(unknown.data), ESRCH);
  Owned nonsense = send(launch_data_new_string("Bogus"));
  EXPECT_EQ(launch_data_get_errno(nonsense.data), EINVAL);
}

// A stop request signals a process only while it is still the job's: a
// recorded id that another process has by now, a record without the start
// time, and a process that has ended are all left alone.
TEST_F(LaunchMsg, StopJobSignalsOnlyTheJobsOwnProcess) {
  const pid_t stranger = startProcess();
  const auto strangerNow = znt::launchd::runningProcess(stranger);
  ASSERT_TRUE(strangerNow.has_value());
  EXPECT_GT(strangerNow->startTime, 0u);
  const pid_t ended = startProcess();
  const auto endedThen = znt::launchd::runningProcess(ended);
  ASSERT_TRUE(endedThen.has_value());
  ASSERT_TRUE(children_.signal(ended, SIGKILL));
  ASSERT_TRUE(children_.awaitZombie(ended));
  EXPECT_EQ(znt::launchd::runningProcess(ended), std::nullopt) << "a zombie has ended";
  EXPECT_FALSE(znt::launchd::isRunning(*endedThen));

  const struct {
    const char* what;
    JobProcess recorded;
  } records[] = {
      {"the id, given later to another process", {stranger, strangerNow->startTime + 1}},
      {"no start time", {stranger, 0}},
      {"a process that has ended, not reaped", *endedThen},
  };
  for (const auto& row : records) {
    SCOPED_TRACE(row.what);
    ASSERT_TRUE(znt::launchd::updateJobs([&](std::vector<Job>& jobs) { jobs = {{"com.example.app", row.recorded, 0, {}}}; }));
    Owned reply = stopRequest("com.example.app");
    EXPECT_EQ(launch_data_get_errno(reply.data), 0);
    const auto jobs = znt::launchd::loadJobs();
    ASSERT_TRUE(jobs.has_value());
    EXPECT_EQ(jobs->at(0), (Job{"com.example.app", std::nullopt, 0, {}})) << "not running, and no signal sent";
    EXPECT_TRUE(children_.stillRuns(stranger));
  }
  EXPECT_EQ(children_.signalThatEnded(ended), SIGKILL) << "only the test's own signal reached it";
}

// Numbers in a record that do not fit what they stand for are not read, never
// cut down to fit: 2^32 + 1 as a 32-bit pid would be 1.
TEST_F(LaunchMsg, RecordsKeepOnlyNumbersThatFit) {
  auto job = [](const char* label, const char* fields) {
    return std::string("<key>") + label + "</key><dict><key>Label</key><string>" + label + "</string>" + fields +
           "</dict>";
  };
  writeDeviceFile(znt::launchd::kJobTablePath,
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>" +
                      job("zero", "<key>PID</key><integer>0</integer>") +
                      job("minus-one", "<key>PID</key><integer>-1</integer>") +
                      job("wraps-to-one", "<key>PID</key><integer>4294967297</integer>") +
                      job("above-int", "<key>PID</key><integer>2147483648</integer>") +
                      job("real", "<key>PID</key><real>3.5</real>") +
                      job("text", "<key>PID</key><string>12</string>") +
                      job("kept", "<key>PID</key><integer>77</integer><key>ProcessStartTime</key><integer>-5</integer>"
                                  "<key>LastExitStatus</key><integer>4294967297</integer>") +
                      "</dict></plist>");
  auto jobs = znt::launchd::loadJobs();
  ASSERT_TRUE(jobs.has_value());
  ASSERT_EQ(jobs->size(), 7u);
  for (std::size_t i = 0; i + 1 < jobs->size(); ++i) {
    SCOPED_TRACE(jobs->at(i).label);
    EXPECT_EQ(jobs->at(i).process, std::nullopt);
  }
  EXPECT_EQ(jobs->back().process, (JobProcess{77, 0})) << "a start time below 1 is unknown";
  EXPECT_EQ(jobs->back().lastExitStatus, 0);
  EXPECT_EQ(znt::launchd::stopJob(jobs->back(), SIGTERM), ESRCH) << "an unknown start time matches no process";
}

TEST_F(LaunchMsg, AnUnreadableTableGivesNoReply) {
  writeDeviceFile(znt::launchd::kJobTablePath, "<plist><array/></plist>");
  errno = 0;
  Owned reply = send(launch_data_new_string(LAUNCH_KEY_GETJOBS));
  EXPECT_EQ(reply.data, nullptr);
  EXPECT_EQ(errno, EINVAL);
  Owned stop = stopRequest("com.example.app");
  EXPECT_EQ(stop.data, nullptr);
}

}  // namespace
