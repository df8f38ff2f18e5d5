// MySupervisor with real processes: the stock lua5.3 as the device's
// interpreter and the built eventrecorder as its recorder.

#include "znt/supervisor/my_supervisor.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "znt/foundation/notifications.h"
#include "znt/iokit/hid_event.h"
#include "znt/testing/files.h"
#include "znt/testing/run_loop_fixture.h"

namespace {

using namespace std::chrono_literals;
using znt::Value;
using znt::testing::readFile;

class Supervisor : public znt::testing::RunLoopTest {
 protected:
  void SetUp() override {
    RunLoopTest::SetUp();
    std::filesystem::create_directories(hostPath("/tmp"));
    linkDeviceProgram(MySupervisor::kInterpreterPath, ZNT_LUA_INTERPRETER);
    linkDeviceProgram(MySupervisor::kRecorderPath, znt::testing::buildPath("bin/eventrecorder"));
    for (const char* name : {MySupervisor::kTaskBeginNotification, MySupervisor::kTaskEndNotification,
                             MySupervisor::kRecordBeginNotification, MySupervisor::kRecordEndNotification}) {
      observers_.push_back(znt::NotificationObserver::open(
          loop(), name, [this](const std::string& posted) { notifications_.push_back(posted); }));
    }
  }
  void TearDown() override {
    supervisor_.reset();  // ends what a failed case left running
    observers_.clear();
    RunLoopTest::TearDown();
  }

  void linkDeviceProgram(std::string_view devicePath, const std::string& target) {
    const std::filesystem::path link = hostPath(devicePath);
    std::filesystem::create_directories(link.parent_path());
    std::filesystem::create_symlink(target, link);
  }
  void writeScript(std::string_view name, std::string_view text) {
    writeDeviceFile(std::string(MySupervisor::kScriptsFolder) + std::string(name), text);
  }
  // A file the scripts write to tell the test what they saw.
  [[nodiscard]] std::string outputFile(std::string_view name) const { return hostPath("/tmp/" + std::string(name)); }
  bool waitForFile(const std::string& hostFile) {
    return runUntil([&] { return std::filesystem::exists(hostFile); });
  }
  bool waitForState(MySupervisorState state) {
    return runUntil([&] { return supervisor_->globalState() == state; });
  }
  bool waitForNotifications(std::size_t count) {
    return runUntil([&] { return notifications_.size() >= count; });
  }
  // The scheduler state letter of a process ('T' when stopped).
  static char processState(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
  }

  std::unique_ptr<MySupervisor> supervisor_ = std::make_unique<MySupervisor>();
  std::vector<std::unique_ptr<znt::NotificationObserver>> observers_;
  std::vector<std::string> notifications_;
};

TEST_F(Supervisor, ScriptRunsInItsOwnGroupWithTheAdditionalEnvironment) {
  const std::string seen = outputFile("seen");
  writeScript("env.lua", "local f = io.open('" + seen + "', 'w')\n"
                         "f:write(os.getenv('ZNT_ENTRYTYPE'), '|', os.getenv('ZNT_ACTIVATOR_EVENT'), '|', arg[0])\n"
                         "f:close()\n");
  MySupervisorError error;
  ASSERT_TRUE(supervisor_->launchScriptWithName("env.lua", {{"ZNT_ENTRYTYPE", "volume"}, {"ZNT_ACTIVATOR_EVENT", "{}"}},
                                                {}, &error))
      << error.localizedDescription << ": " << error.localizedFailureReason;
  ASSERT_TRUE(waitForState(MySupervisor::kStateIdle));
  EXPECT_EQ(readFile(seen), "volume|{}|" + hostPath("/var/mobile/Media/7harbor/lua/scripts/env.lua"));
  EXPECT_EQ(supervisor_->lastError(), std::nullopt);
  ASSERT_TRUE(waitForNotifications(2));
  std::sort(notifications_.begin(), notifications_.end());
  EXPECT_EQ(notifications_, (std::vector<std::string>{MySupervisor::kTaskBeginNotification,
                                                      MySupervisor::kTaskEndNotification}));
}

TEST_F(Supervisor, TheSelectedScriptIsTheSharedDefault) {
  const std::string seen = outputFile("selected");
  writeScript("sub/chosen.lua", "io.open('" + seen + "', 'w'):close()");
  ProcQueue store;
  ASSERT_TRUE(store.setObject(Value("sub/chosen.lua"), MySupervisor::kSelectedScriptKey));
  ASSERT_TRUE(supervisor_->launchSelectedScriptWithAdditionalEnvironmentVariables({}, {}, nullptr));
  EXPECT_TRUE(waitForFile(seen));
  EXPECT_TRUE(waitForState(MySupervisor::kStateIdle));
}

TEST_F(Supervisor, RefusedLaunchesSayWhy) {
  writeScript("ok.lua", "");
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::string script;  // empty: the selected script
    std::string key;
  };
  const Case cases[] = {
      {"nothing selected", [] {}, "", "FAILED_TO_READ_SCRIPT_FILE"},
      {"selection is not text", [] { ProcQueue().setObject(Value(3), MySupervisor::kSelectedScriptKey); }, "",
       "FAILED_TO_READ_SCRIPT_FILE"},
      {"missing file", [] {}, "missing.lua", "FAILED_TO_READ_SCRIPT_FILE"},
      {"a folder", [this] { writeScript("dir/x.lua", ""); }, "dir", "FAILED_TO_READ_SCRIPT_FILE"},
      {"leaves the scripts folder", [this] { writeDeviceFile("/var/mobile/Media/7harbor/lua/x.lua", ""); },
       "../x.lua", "FAILED_TO_READ_SCRIPT_FILE"},
      {"absolute elsewhere", [this] { writeDeviceFile("/tmp/x.lua", ""); }, "/tmp/x.lua",
       "FAILED_TO_READ_SCRIPT_FILE"},
      {"no interpreter", [this] { std::filesystem::remove(hostPath(MySupervisor::kInterpreterPath)); }, "ok.lua",
       "SERVICE_UNAVAILABLE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    MySupervisorError error;
    const bool launched = c.script.empty()
                              ? supervisor_->launchSelectedScriptWithAdditionalEnvironmentVariables({}, {}, &error)
                              : supervisor_->launchScriptWithName(c.script, {}, {}, &error);
    EXPECT_FALSE(launched);
    EXPECT_EQ(error.localizedDescription, c.key);
    EXPECT_FALSE(error.localizedFailureReason.empty());
    EXPECT_EQ(supervisor_->globalState(), MySupervisor::kStateIdle);
  }
  EXPECT_TRUE(notifications_.empty());
}

TEST_F(Supervisor, AFailedScriptLeavesTheKindAndTheLuaMessageAsLastError) {
  struct Case {
    const char* name;
    const char* script;
    const char* key;
    const char* messagePart;
  };
  const Case cases[] = {
      {"syntax", "local x = = 1\n", "SYNTAX_ERROR", "broken.lua:1: unexpected symbol near '='"},
      {"syntax after a first # line", "#!/usr/bin/lua\nlocal = 2\n", "SYNTAX_ERROR", "broken.lua:2:"},
      {"raised", "local t = nil\nerror('boom at the end')\n", "RUNTIME_ERROR", "broken.lua:2: boom at the end"},
      {"indexing nil", "local t\nreturn t.x\n", "RUNTIME_ERROR", "attempt to index"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeScript("broken.lua", c.script);
    ASSERT_TRUE(supervisor_->launchScriptWithName("broken.lua", {}, {}, nullptr));
    ASSERT_TRUE(waitForState(MySupervisor::kStateIdle));
    const auto error = supervisor_->lastError();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->localizedDescription, c.key);
    EXPECT_NE(error->localizedFailureReason.find(c.messagePart), std::string::npos) << error->localizedFailureReason;
  }
  // A good run clears it.
  writeScript("fine.lua", "return 1");
  ASSERT_TRUE(supervisor_->launchScriptWithName("fine.lua", {}, {}, nullptr));
  ASSERT_TRUE(waitForState(MySupervisor::kStateIdle));
  EXPECT_EQ(supervisor_->lastError(), std::nullopt);
}

TEST_F(Supervisor, PauseContinueAndStopActOnTheWholeGroup) {
  const std::string started = outputFile("started");
  // The file appears once the shell runs, so the interpreter is past its
  // fork and waiting: a stop then finds every process of the group stoppable.
  writeScript("long.lua", "os.execute([[: > '" + started + "'; exec sleep 60]])\n");
  ASSERT_TRUE(supervisor_->launchScriptWithName("long.lua", {}, {}, nullptr));
  EXPECT_EQ(supervisor_->globalState(), MySupervisor::kStateRunning);
  EXPECT_FALSE(supervisor_->isIdle());
  ASSERT_TRUE(waitForFile(started));
  const pid_t group = supervisor_->taskProcessGroup();
  ASSERT_GT(group, 1);
  EXPECT_EQ(::getpgid(group), group);

  MySupervisorError error;
  EXPECT_FALSE(supervisor_->launchScriptWithName("long.lua", {}, {}, &error));
  EXPECT_EQ(error.localizedDescription, "SERVICE_UNAVAILABLE");
  EXPECT_FALSE(supervisor_->beginRecordingAtDefaultPathWithError(&error));

  supervisor_->pausePlaying();
  EXPECT_EQ(supervisor_->globalState(), MySupervisor::kStateSuspended);
  EXPECT_TRUE(runUntil([&] { return processState(group) == 'T'; })) << processState(group);
  EXPECT_EQ(MySupervisor::readPublishedState(),
            Value(znt::Dictionary{{"state", 4}, {"processGroup", group}, {"owner", ::getpid()}, {"task", "long.lua"}}));
  supervisor_->continuePlaying();
  EXPECT_EQ(supervisor_->globalState(), MySupervisor::kStateRunning);
  EXPECT_TRUE(runUntil([&] { return processState(group) != 'T'; }));

  // Stopping a suspended script ends it and everything it started, and is
  // not an error.
  supervisor_->pausePlaying();
  supervisor_->endPlaying();
  EXPECT_EQ(supervisor_->globalState(), MySupervisor::kStateIdle);
  EXPECT_EQ(supervisor_->lastError(), std::nullopt);
  EXPECT_TRUE(runUntil([&] { return ::killpg(group, 0) != 0; })) << "the script's sleep outlived it";
  EXPECT_EQ((*MySupervisor::readPublishedState()["state"]), Value(0));
}

TEST_F(Supervisor, AScriptKilledFromOutsideEndsWithAnUncaughtSignal) {
  writeScript("victim.lua", "os.execute('sleep 60')");
  ASSERT_TRUE(supervisor_->launchScriptWithName("victim.lua", {}, {}, nullptr));
  const pid_t group = supervisor_->taskProcessGroup();
  ASSERT_GT(group, 1);
  ASSERT_EQ(::getpgid(group), group);  // our child's group, still running
  ::killpg(group, SIGKILL);
  ASSERT_TRUE(waitForState(MySupervisor::kStateIdle));
  const auto error = supervisor_->lastError();
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->localizedDescription, "UNCAUGHT_SIGNAL");
  EXPECT_NE(error->localizedFailureReason.find("signal 9"), std::string::npos);
  const Value published = MySupervisor::readPublishedState();
  ASSERT_NE(published["lastError"], nullptr);
  EXPECT_EQ(*(*published["lastError"])["description"], Value("UNCAUGHT_SIGNAL"));
}

TEST_F(Supervisor, ARecordingSavesTheRecordersOutputUnderRec) {
  ASSERT_TRUE(supervisor_->beginRecordingAtDefaultPathWithError(nullptr));
  EXPECT_EQ(supervisor_->globalState(), MySupervisor::kStateRecording);
  EXPECT_EQ(supervisor_->endRecording().has_value(), true);
  EXPECT_EQ(supervisor_->globalState(), MySupervisor::kStateIdle);

  ASSERT_TRUE(supervisor_->beginRecordingAtDefaultPathWithError(nullptr));
  // Two recordings within one second get two files.
  const std::string hidFolder = hostPath(znt::channelDirectory(znt::iokit::kHIDChannel));
  ASSERT_TRUE(runUntil([&] { return std::filesystem::exists(hidFolder) && !std::filesystem::is_empty(hidFolder); }));
  znt::iokit::HIDEvent key(kIOHIDEventTypeKeyboard, 1000);
  key.setInteger(kIOHIDEventFieldKeyboardUsagePage, 12);
  key.setInteger(kIOHIDEventFieldKeyboardUsage, 48);
  key.setInteger(kIOHIDEventFieldKeyboardDown, 1);
  ASSERT_EQ(znt::iokit::postHIDEvent(key), 1);
  const auto path = supervisor_->endRecording();
  ASSERT_TRUE(path.has_value());
  EXPECT_TRUE(path->starts_with(MySupervisor::kRecordingsFolder)) << *path;
  EXPECT_TRUE(path->ends_with(".lua"));
  const std::string script = readFile(hostPath(*path));
  EXPECT_NE(script.find("key.down"), std::string::npos) << script;
  EXPECT_EQ(supervisor_->endRecording(), std::nullopt);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(hostPath(MySupervisor::kRecordingsFolder)),
                          std::filesystem::directory_iterator()),
            2);
  // Each name travels on its own channel, so only the counts are certain.
  ASSERT_TRUE(waitForNotifications(4));
  std::sort(notifications_.begin(), notifications_.end());
  EXPECT_EQ(notifications_,
            (std::vector<std::string>{MySupervisor::kRecordBeginNotification, MySupervisor::kRecordBeginNotification,
                                      MySupervisor::kRecordEndNotification, MySupervisor::kRecordEndNotification}));
  // A recording is not a script: no error is kept for it.
  EXPECT_EQ(supervisor_->lastError(), std::nullopt);
}

TEST_F(Supervisor, ARecordingThatCannotStartLeavesNoFile) {
  std::filesystem::remove(hostPath(MySupervisor::kRecorderPath));
  MySupervisorError error;
  EXPECT_FALSE(supervisor_->beginRecordingAtDefaultPathWithError(&error));
  EXPECT_EQ(error.localizedDescription, "SERVICE_UNAVAILABLE");
  EXPECT_TRUE(std::filesystem::is_empty(hostPath(MySupervisor::kRecordingsFolder)));
  EXPECT_EQ(supervisor_->globalState(), MySupervisor::kStateIdle);
}

TEST_F(Supervisor, SignalsReachOnlyARunningTask) {
  // Nothing runs: nothing is signalled, and nothing fails.
  supervisor_->sendSignalToGlobalProcessGroup(SIGUSR1);
  supervisor_->pausePlaying();
  supervisor_->continuePlaying();
  supervisor_->endPlaying();
  EXPECT_EQ(supervisor_->globalState(), MySupervisor::kStateIdle);
  EXPECT_EQ(supervisor_->taskProcessGroup(), 0);
}

}  // namespace
