// Hostile strings through every text that reaches a shell command, an SQL
// statement, a path or a property-list key outside the Lua modules (whose
// arguments the Lua fuzzer covers): process patterns and launchd labels of
// the process queries, channel names, queue keys and defaults keys of the
// process queue, launchd job labels, and the recorder's queue key.
//
// The strings come from the categories of the well-known lists of naughty
// strings: quotes, backticks, command substitution, separators, newlines,
// parent folders, format directives, right-to-left marks, emoji, overlong and
// broken UTF-8, SQL fragments. Those that would run a command ask it to create
// a canary file outside the device; it must never appear. Paths must stay in
// the device, SQL must take the text as a value, and nothing may crash.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "znt/foundation/channel.h"
#include "znt/foundation/device_root.h"
#include "znt/foundation/run_loop.h"
#include "znt/foundation/utf8.h"
#include "znt/launchd/job_table.h"
#include "znt/procservice/proc_queue.h"
#include "recorder_process.h"
#include "znt/shared/process_queries.h"
#include "znt/testing/commands.h"
#include "znt/testing/device_root_fixture.h"
#include "znt/testing/files.h"

namespace znt::testing {
namespace {

std::vector<std::string> naughtyStrings(const std::string& canary) {
  const std::string touch = "touch " + canary;
  std::vector<std::string> strings = {
      // quotes and escapes
      "'", "\"", "''", "\\", "\\'", "'\\''", "\"'\"'", "\\\"",
      // command substitution and separators
      "$(" + touch + ")", "`" + touch + "`", "; " + touch, "| " + touch, "&& " + touch, "|| " + touch,
      "\n" + touch, "\r\n" + touch, "'; " + touch + "; '", "\"; " + touch + "; \"", "$(" + touch + ")'\"",
      "${IFS}" + touch, "a & " + touch + " &", "> " + canary, ">> " + canary, "< /etc/passwd",
      // paths
      "..", "../", "../../../../../../../../tmp", "/", "//", "/..", "./.", "a/../../b", std::string(300, '/'),
      "~", "~root", "*", "?", "[", "[a-z]*", "{a,b}", "-", "--", "-rf", "--help",
      // format directives
      "%s", "%n%n%n%n", "%x%x%x%x", "%@", "%1$s", "{0}", "%%", "%c%c%c",
      // SQL
      "x' OR '1'='1", "'; DROP TABLE queue; --", "\"; DROP TABLE defaults; --", "1; SELECT 1", "%' --",
      "'||(SELECT sqlite_version())||'",
      // Unicode: right-to-left marks, joiners, emoji, replacement, BOM
      "\u202egnp.exe", "\u200f\u200e", "\u200d", "\ufeff", "\U0001f600\U0001f469\u200d\U0001f4bb", "\ufffd",
      "\u0130", "\u00df", "\U0001d54b\U0001d552\U0001d563",
      // broken and overlong UTF-8, control characters
      "\xc0\xaf", "\xe0\x80\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xff\xfe", "\x80",
      std::string("a\0b", 3), std::string(1, '\0'), "\x1b[31m", "\x07\x08\x7f",
      // lengths
      "", " ", std::string(256, 'a'), std::string(4096, 'x'),
  };
  return strings;
}

class HostileStrings : public DeviceRootTest {
 protected:
  void SetUp() override {
    DeviceRootTest::SetUp();
    ASSERT_EQ(runZntsim("device init " + shellQuoted(root_)).status, 0);
    outside_ = makeTempDirectory("znt-hostile-outside");
    canary_ = outside_ + "/created";
    strings_ = naughtyStrings(canary_);
  }
  void TearDown() override {
    EXPECT_FALSE(std::filesystem::exists(canary_)) << "a string ran a command";
    removeTree(outside_);
    DeviceRootTest::TearDown();
  }

  std::string outside_, canary_;
  std::vector<std::string> strings_;
};

TEST_F(HostileStrings, ProcessPatternsAndLaunchdLabelsAreOnlySearchedFor) {
  for (const std::string& text : strings_) {
    if (text.find('\0') != std::string::npos) continue;  // a C string ends there: nothing to test
    SCOPED_TRACE(text);
    pid_t* ids = nullptr;
    (void)TFProcessIDsMatchingCommand(text.c_str(), false, &ids);
    std::free(ids);
    (void)TFProcessIDOfLaunchdLabel(text.c_str(), true, false);
    (void)TFProcessIDOfApplicationXPC(text.c_str(), false);
  }
  std::cout << "process queries: " << strings_.size() << " strings\n";
}

TEST_F(HostileStrings, ChannelNamesStayInTheChannelsFolder) {
  const std::string channels = devicePath("/var/run/channels");
  RunLoop loop;
  for (const std::string& name : strings_) {
    SCOPED_TRACE(name);
    const std::string folder = std::filesystem::path(devicePath(channelDirectory(name))).lexically_normal();
    EXPECT_TRUE(folder.starts_with(channels + "/")) << folder;
    std::string error;
    auto subscription = ChannelSubscription::open(loop, name, [](const Value&) {}, &error);
    if (!subscription) continue;  // a name too long for a socket path is refused, with a reason
    EXPECT_EQ(postToChannel(name, Value("hello"), &error), 1) << error;
  }
  // Every folder made lies directly in the channels folder.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(channels)) {
    const auto relative = std::filesystem::relative(entry.path(), channels);
    EXPECT_LE(std::distance(relative.begin(), relative.end()), 2) << entry.path();
  }
}

TEST_F(HostileStrings, QueueAndDefaultsKeysAreOnlyValues) {
  ProcQueue queue;
  ASSERT_TRUE(queue.unsafeProcQueuePushTailObject(Value("bystander"), "plain"));
  ASSERT_TRUE(queue.setObject(Value("kept"), "plain-default"));
  for (const std::string& key : strings_) {
    SCOPED_TRACE(key);
    // The key, as the value it keys: text when it is UTF-8, else bytes.
    const Value value = isValidUtf8(key) ? Value(key) : Value(Bytes(key.begin(), key.end()));
    if (!queue.unsafeProcQueuePushTailObject(value, key)) {
      // Refused (a key with a NUL character): then nothing was stored.
      EXPECT_NE(key.find('\0'), std::string::npos) << "only a NUL is a reason to refuse";
      continue;
    }
    const auto objects = queue.procQueueObjects(key);
    ASSERT_TRUE(objects);
    ASSERT_FALSE(objects->empty());
    EXPECT_EQ(objects->back(), value);
    EXPECT_EQ(queue.procQueuePopHeadObject(key), value);
    std::string error;
    if (queue.setObject(value, key, &error)) {
      EXPECT_EQ(queue.objectForKey(key), value);
    }
  }
  EXPECT_EQ(*queue.procQueueObjects("plain"), std::vector<Value>{Value("bystander")});
  EXPECT_EQ(queue.objectForKey("plain-default"), Value("kept"));
}

TEST_F(HostileStrings, LaunchdLabelsRoundTripThroughTheJobTable) {
  std::vector<std::string> kept;
  for (const std::string& label : strings_) {
    SCOPED_TRACE(label);
    const bool saved = launchd::updateJobs(
        [&](std::vector<launchd::Job>& jobs) { jobs.push_back(launchd::Job{label, std::nullopt, 0, {}}); });
    // A label that is no text cannot be written; the table stays as it was.
    if (!saved) {
      EXPECT_TRUE(!isValidUtf8(label) || label.find('\0') != std::string::npos);
    } else {
      kept.push_back(label);
    }
    auto jobs = launchd::loadJobs();
    ASSERT_TRUE(jobs);
    for (const std::string& earlier : kept) EXPECT_NE(launchd::findJob(*jobs, earlier), nullptr) << earlier;
  }
  // And the device's launchctl takes them as words, never as a command.
  for (const std::string& label : strings_) {
    if (label.find('\0') != std::string::npos) continue;
    (void)runShellCommand(shellQuoted(devicePath("/bin/launchctl")) + " kill SIGTERM " +
                          shellQuoted("system/" + label) + " >/dev/null 2>&1");
  }
}

TEST_F(HostileStrings, TheRecordersQueueKeyIsOnlyAKey) {
  ProcQueue queue;
  int tried = 0;
  for (const std::string& key : strings_) {
    // The recorder takes one argument; one that begins with "-" is an option.
    if (key.empty() || key.starts_with("-") || key.find('\0') != std::string::npos) continue;
    SCOPED_TRACE(key);
    RecorderProcess recorder({key});
    ASSERT_TRUE(recorder.waitUntilListening());
    ASSERT_TRUE(postTouch(0.5, 0.5, true));
    EXPECT_TRUE(eventually([&] {
      const auto records = queue.procQueueObjects(key);
      return records && !records->empty();
    })) << "the touch record never reached the queue";
    recorder.signal(SIGINT);
    EXPECT_EQ(recorder.wait(), 0);
    ++tried;
  }
  std::cout << "recorder: " << tried << " queue keys\n";
}

}  // namespace
}  // namespace znt::testing
