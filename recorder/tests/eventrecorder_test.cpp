// The real eventrecorder in a temporary device root, fed through
// `zntsim hid post`, signalled as the supervisor signals it, its whole output
// checked.

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <sstream>

#include "recorder_process.h"
#include "znt/foundation/json.h"
#include "znt/foundation/mach_time.h"
#include "znt/procservice/proc_queue.h"
#include "znt/testing/device_root_fixture.h"

namespace znt::testing {
namespace {

// The frame of a recorded script, as scripts saved by the product have it.
const std::string kHeadStart =
    ";(function(old_init_orien)  -- record begin\n\n"
    "local play_speed = 1.0  -- Speed\n"
    "local play_times = 1    -- Repeat Times\n\n";
const std::string kNormalHead = kHeadStart +
                                "local actions = {}\n"
                                "local function RA(ms, action, ...)\n"
                                "actions[#actions + 1] = {ms, action, ...}\n"
                                "end\n\n";
const std::string kLegacyHead = kHeadStart +
                                "local sys_ = {}\n"
                                "for k, v in pairs(sys) do\n"
                                "\tif k == 'msleep' or k == 'sleep' then\n"
                                "\t\tsys_[k] = function(s) v(s / play_speed) end\n"
                                "\telse\n"
                                "\t\tsys_[k] = v\n"
                                "\tend\n"
                                "end\n\n"
                                "local sys = sys_\n"
                                "local mSleep = sys.msleep\n"
                                "local function actions()\n\n\n";
const std::string kTailEnd =
    "end\n\n"
    "touch.init(old_init_orien)\n"
    "end)(touch.init(0));  -- record end\n";
const std::string kNormalTail =
    "\n\n"
    "local function play_recorded_actions(cutoff_ms, user_recorded_actions)\n"
    "    local clock_ms = get_elapsed_ms or sys.mtime\n"
    "    local start_time_ms = clock_ms()\n"
    "    local function wait(target)\n"
    "        target = math.floor(target/play_speed)\n"
    "        while 1 do\n"
    "            local distance = target - (clock_ms() - start_time_ms)\n"
    "            distance = distance - cutoff_ms\n"
    "            if distance <= 0 then\n"
    "                break\n"
    "            end\n"
    "            if distance > 1100 then\n"
    "                sys.msleep(1000)\n"
    "            elseif distance > 100 then\n"
    "                sys.msleep(distance - 10)\n"
    "            else\n"
    "                sys.msleep(1)\n"
    "            end\n"
    "        end\n"
    "    end\n"
    "    for _, l in ipairs(user_recorded_actions) do\n"
    "        wait(l[1])\n"
    "        local op = l[2]\n"
    "        if type(op) == 'function' then\n"
    "            op(table.unpack(l, 3))\n"
    "        end\n"
    "    end\n"
    "end\n\n"
    "for l____________i = 1, play_times do\n"
    "play_recorded_actions(0, actions)\n" +
    kTailEnd;
const std::string kLegacyTail =
    "\n\n"
    "end\n\n"
    "for l____________i = 1, play_times do\n"
    "actions()\n" +
    kTailEnd;

constexpr std::uint64_t kTicksPerMs = 24'000;

std::uint64_t nowTicks() { return mach_absolute_time(); }
double ticksToMs(std::int64_t ticks) { return static_cast<double>(ticks) / kTicksPerMs; }

std::string press(std::uint64_t time, int page, int usage) {
  return keyEvent(time, page, usage, true) + keyEvent(time + kTicksPerMs, page, usage, false);
}

void post(const std::string& events) {
  const auto result = zntsimWithInput("hid post", events);
  ASSERT_EQ(result.status, 0) << events;
}

class EventRecorder : public DeviceRootTest {
 protected:
  void SetUp() override {
    DeviceRootTest::SetUp();
    ASSERT_EQ(runZntsim("device init '" + root_ + "'").status, 0);
  }
};

// The first event is stamped 1000 ms after the recorder listens; its first
// wait counts from the recorder's start, which follows the listening by the
// rest of its start-up: a few ms, or a few hundred on a loaded machine.
constexpr long long kStartSlackMs = 500;

TEST_F(EventRecorder, NormalFormatFromHeadToTail) {
  RecorderProcess recorder({});
  ASSERT_TRUE(recorder.waitUntilListening());
  const std::uint64_t t0 = nowTicks() + 1000 * kTicksPerMs;  // after the recorder's start for sure
  post(touchEvent(t0, {{1, true, 0.5, 0.25}}) +
       touchEvent(t0 + 100 * kTicksPerMs, {{1, true, 0.6, 0.3, 600, 90}}) +
       touchEvent(t0 + 200 * kTicksPerMs, {{1, false, 0.6, 0.3}}) + press(t0 + 300 * kTicksPerMs, 12, 48));
  ASSERT_TRUE(eventually([&] { return recorder.output().find("key.up") != std::string::npos; }));
  recorder.signal(SIGINT);
  EXPECT_EQ(recorder.wait(), 0);

  std::vector<long long> ms;
  EXPECT_EQ(withoutTimes(recorder.output(), &ms),
            kNormalHead +
                "RA(ms,touch.on,1,375,334)\n"
                "RA(ms,touch.move,1,450,400,10000,50)\n"
                "RA(ms,touch.off,1,450,400)\n\n"
                "RA(ms,key.down,12,48)\n  -- LOCK\n"
                "RA(ms,key.up,12,48)\n  -- LOCK\n\n" +
                kNormalTail);
  ASSERT_EQ(ms.size(), 5u);
  EXPECT_GE(ms[0], kStartSlackMs);
  EXPECT_LT(ms[0], 60000);
  const long long offsets[] = {0, 100, 200, 300, 301};
  for (std::size_t i = 1; i < ms.size(); ++i) EXPECT_EQ(ms[i] - ms[0], offsets[i]) << i;
}

TEST_F(EventRecorder, LegacyFormatFromHeadToTail) {
  for (const char* flag : {"-l", "-legacy"}) {
    SCOPED_TRACE(flag);
    RecorderProcess recorder({flag});
    ASSERT_TRUE(recorder.waitUntilListening());
    const std::uint64_t t0 = nowTicks() + 1000 * kTicksPerMs;
    post(touchEvent(t0, {{1, true, 0.5, 0.25}, {2, true, 0.1, 0.1}}) +
         touchEvent(t0 + 16 * kTicksPerMs, {{1, true, 0.6, 0.3}, {2, false, 0.1, 0.1}}) +
         touchEvent(t0 + 32 * kTicksPerMs, {{1, false, 0.6, 0.3}}) + press(t0 + 100 * kTicksPerMs, 7, 4));
    ASSERT_TRUE(eventually([&] { return recorder.output().find("key.up") != std::string::npos; }));
    recorder.signal(SIGTERM);
    EXPECT_EQ(recorder.wait(), 0);

    std::string text = recorder.output();
    // The first wait is from the recorder's start, which the test cannot know to the millisecond.
    const long long startGap = delayBefore(text, "touch.on(1,");
    EXPECT_GE(startGap, kStartSlackMs);
    EXPECT_LT(startGap, 60000);
    const std::string firstDelay = "sys.msleep(" + std::to_string(startGap) + ")\ntouch.on(1,";
    const auto at = text.find(firstDelay);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, firstDelay.size(), "sys.msleep(G)\ntouch.on(1,");
    EXPECT_EQ(text, kLegacyHead +
                        "sys.msleep(G)\ntouch.on(1, 375, 334)\n"
                        "sys.msleep(" + std::to_string(startGap) + ")\ntouch.on(2, 75, 133)\n"
                        "sys.msleep(16)\ntouch.move(1, 450, 400, 5000, 50)\n"
                        "touch.off(2, 75, 133)\n"
                        "touch.off(1, 450, 400)\n\n"
                        "key.down(7,4)\n\n"
                        "key.up(7,4)\n\n\n" +
                        kLegacyTail);
  }
}

TEST_F(EventRecorder, QuitWritesNothingAndOnlyASingleArgumentCounts) {
  for (const char* flag : {"-q", "-quit"}) {
    RecorderProcess recorder({flag});
    EXPECT_EQ(recorder.wait(), 0) << flag;
    EXPECT_EQ(recorder.output(), "") << flag;
  }
  // Two arguments are ignored altogether: normal format, no push.
  RecorderProcess recorder({"-q", "-l"});
  ASSERT_TRUE(recorder.waitUntilListening());
  recorder.signal(SIGTERM);
  EXPECT_EQ(recorder.wait(), 0);
  EXPECT_EQ(recorder.output(), kNormalHead + kNormalTail);
}

TEST_F(EventRecorder, AnUnknownOptionRecordsNormallyWithoutPushing) {
  RecorderProcess recorder({"-x"});
  ASSERT_TRUE(recorder.waitUntilListening());
  post(press(nowTicks() + 1000 * kTicksPerMs, 12, 48));
  ASSERT_TRUE(eventually([&] { return recorder.output().find("key.up") != std::string::npos; }));
  recorder.signal(SIGINT);
  EXPECT_EQ(recorder.wait(), 0);
  EXPECT_EQ(withoutTimes(recorder.output()),
            kNormalHead + "RA(ms,key.down,12,48)\n  -- LOCK\nRA(ms,key.up,12,48)\n  -- LOCK\n\n" + kNormalTail);
  EXPECT_EQ(runZntsim("queue list -x").output, "");
}

// The key records of a queue: "event_name key_name" per record.
std::vector<std::string> keyRecords(const std::string& key) {
  std::vector<std::string> records;
  std::istringstream lines(runZntsim("queue list " + key).output);
  for (std::string line; std::getline(lines, line);) {
    const auto record = valueFromJson(line);
    if (!record || !(*record)["key_name"]) {
      ADD_FAILURE() << "not a key record: " << line;
      continue;
    }
    records.push_back(*(*record)["event_name"]->asString() + " " + *(*record)["key_name"]->asString());
  }
  return records;
}

TEST_F(EventRecorder, VolumeButtonsFollowTheRecordingDefaultsLive) {
  RecorderProcess recorder({"rec.volume"});
  ASSERT_TRUE(recorder.waitUntilListening());
  const auto lockLines = [&] {
    const std::string text = recorder.output();
    std::size_t n = 0;
    for (auto at = text.find("key.up,12,48"); at != std::string::npos; at = text.find("key.up,12,48", at + 1)) ++n;
    return n;
  };
  // No defaults published: both volume buttons are dropped. The power button
  // marks how far the recorder got.
  std::uint64_t t = nowTicks() + 1000 * kTicksPerMs;
  post(press(t, 12, 233) + press(t + 10 * kTicksPerMs, 12, 234) + press(t + 20 * kTicksPerMs, 12, 48));
  ASSERT_TRUE(eventually([&] { return lockLines() == 1; }));

  ASSERT_EQ(runZntsim("defaults write ch.zenta.defaults.recording record_volume_up true").status, 0);
  post(press(t + 30 * kTicksPerMs, 12, 233) + press(t + 40 * kTicksPerMs, 12, 234) +
       press(t + 50 * kTicksPerMs, 12, 48));
  ASSERT_TRUE(eventually([&] { return lockLines() == 2; }));

  ASSERT_EQ(runZntsim("defaults write ch.zenta.defaults.recording record_volume_down 1").status, 0);
  post(press(t + 60 * kTicksPerMs, 12, 234));
  ASSERT_TRUE(eventually([&] { return recorder.output().find("key.up,12,234") != std::string::npos; }));
  recorder.signal(SIGINT);
  EXPECT_EQ(recorder.wait(), 0);

  EXPECT_EQ(withoutTimes(recorder.output()),
            kNormalHead +
                "RA(ms,key.down,12,48)\n  -- LOCK\nRA(ms,key.up,12,48)\n  -- LOCK\n\n"
                "RA(ms,key.down,12,233)\n  -- VOLUMEUP\nRA(ms,key.up,12,233)\n  -- VOLUMEUP\n\n"
                "RA(ms,key.down,12,48)\n  -- LOCK\nRA(ms,key.up,12,48)\n  -- LOCK\n\n"
                "RA(ms,key.down,12,234)\n  -- VOLUMEDOWN\nRA(ms,key.up,12,234)\n  -- VOLUMEDOWN\n\n" +
                kNormalTail);
  EXPECT_EQ(keyRecords("rec.volume"),
            (std::vector<std::string>{"key.down LOCK", "key.up LOCK", "key.down VOLUMEUP", "key.up VOLUMEUP",
                                      "key.down LOCK", "key.up LOCK", "key.down VOLUMEDOWN", "key.up VOLUMEDOWN"}));
}

TEST_F(EventRecorder, DefaultsPublishedBeforeTheStartApplyFromTheStart) {
  ASSERT_EQ(runZntsim("defaults write ch.zenta.defaults.recording record_volume_down true").status, 0);
  RecorderProcess recorder({});
  ASSERT_TRUE(recorder.waitUntilListening());
  const std::uint64_t t = nowTicks() + 1000 * kTicksPerMs;
  post(press(t, 12, 233) + press(t + 10 * kTicksPerMs, 12, 234));
  ASSERT_TRUE(eventually([&] { return recorder.output().find("key.up,12,234") != std::string::npos; }));
  recorder.signal(SIGINT);
  EXPECT_EQ(recorder.wait(), 0);
  EXPECT_EQ(withoutTimes(recorder.output()),
            kNormalHead + "RA(ms,key.down,12,234)\n  -- VOLUMEDOWN\nRA(ms,key.up,12,234)\n  -- VOLUMEDOWN\n\n" +
                kNormalTail);
}

TEST_F(EventRecorder, TouchRecordsReachTheQueue) {
  RecorderProcess recorder({"rec.touch"});
  ASSERT_TRUE(recorder.waitUntilListening());
  const std::uint64_t t = nowTicks() + 1000 * kTicksPerMs;
  post(touchEvent(t, {{4, true, 0.5, 0.25}}) + touchEvent(t + 5 * kTicksPerMs, {{4, false, 0.5, 0.25, 0, 0}}));
  ASSERT_TRUE(eventually([&] { return recorder.output().find("touch.off") != std::string::npos; }));
  recorder.signal(SIGINT);
  EXPECT_EQ(recorder.wait(), 0);
  const auto first = runZntsim("queue pop rec.touch");
  ASSERT_EQ(first.status, 0);
  const auto record = valueFromJson(first.output);
  ASSERT_TRUE(record) << first.output;
  const Value expected = Dictionary{{"type", "touch"},       {"time", t},         {"index", 4},
                                    {"touch", true},         {"range", true},     {"x", 375.0},
                                    {"y", 333.5},            {"pressure", 300.0}, {"twist", 90.0},
                                    {"smsk", 0},             {"emsk", 2},         {"event_type", "touch"},
                                    {"event_name", "touch.on"}};
  EXPECT_EQ(*record, expected);
  const auto second = valueFromJson(runZntsim("queue pop rec.touch").output);
  ASSERT_TRUE(second);
  EXPECT_EQ(*(*second)["event_name"], Value("touch.off"));
  EXPECT_EQ(runZntsim("queue pop rec.touch").status, 1) << "two records, no more";
}

// A pause of about a second between two touches.
struct PausedRecording {
  std::string output;
  double eventGapMs;   // between the two events' timestamps
  double minPauseMs;   // the recorder's pause lasted at least this long...
  double maxPauseMs;   // ...and at most this long
};

PausedRecording recordAroundAPause(const std::vector<std::string>& arguments, int finishSignal) {
  PausedRecording result{};
  RecorderProcess recorder(arguments);
  EXPECT_TRUE(recorder.waitUntilListening());
  // Not paused: nothing happens. Sent before the first event, so that the
  // recorder has taken it by the time that event's line is out: two signals
  // pending at once would reach it lowest number first, SIGUSR1 before SIGUSR2.
  recorder.signal(SIGUSR2);
  const std::uint64_t tA = nowTicks() + 200 * kTicksPerMs;
  post(touchEvent(tA, {{1, true, 0.5, 0.25}}));
  EXPECT_TRUE(eventually([&] { return recorder.output().find("touch.on") != std::string::npos; }));

  const std::uint64_t pauseSent = nowTicks();
  recorder.signal(SIGUSR1);
  EXPECT_TRUE(recorder.waitUntilListening(false));
  const std::uint64_t pauseSeen = nowTicks();
  std::this_thread::sleep_for(500ms);
  recorder.signal(SIGUSR1);  // already paused: the pause start stays
  std::this_thread::sleep_for(500ms);
  const std::uint64_t resumeSent = nowTicks();
  recorder.signal(SIGUSR2);
  EXPECT_TRUE(recorder.waitUntilListening());
  const std::uint64_t resumeSeen = nowTicks();

  const std::uint64_t tB = nowTicks();
  post(touchEvent(tB, {{1, true, 0.5, 0.25}}));
  EXPECT_TRUE(eventually([&] { return recorder.output().find("touch.move") != std::string::npos; }));
  recorder.signal(finishSignal);
  EXPECT_EQ(recorder.wait(), 0);
  result.output = recorder.output();
  result.eventGapMs = ticksToMs(static_cast<std::int64_t>(tB - tA));
  result.minPauseMs = ticksToMs(static_cast<std::int64_t>(resumeSent - pauseSeen));
  result.maxPauseMs = ticksToMs(static_cast<std::int64_t>(resumeSeen - pauseSent));
  return result;
}

TEST_F(EventRecorder, APauseMovesTheTimeOrigin) {
  const auto r = recordAroundAPause({}, SIGINT);
  std::vector<long long> ms;
  EXPECT_EQ(withoutTimes(r.output, &ms),
            kNormalHead + "RA(ms,touch.on,1,375,334)\nRA(ms,touch.move,1,375,334,5000,50)\n" + kNormalTail);
  ASSERT_EQ(ms.size(), 2u);
  const double relative = static_cast<double>(ms[1] - ms[0]);
  EXPECT_GE(r.minPauseMs, 900);
  EXPECT_GE(relative, r.eventGapMs - r.maxPauseMs - 1);
  EXPECT_LE(relative, r.eventGapMs - r.minPauseMs + 1);
}

TEST_F(EventRecorder, ALegacyDelayStillCountsThePause) {
  const auto r = recordAroundAPause({"-l"}, SIGTERM);
  const long long delay = delayBefore(r.output, "touch.move(");
  EXPECT_NEAR(static_cast<double>(delay), r.eventGapMs, 1.0);
  EXPECT_GE(r.eventGapMs, 900);
  EXPECT_TRUE(r.output.ends_with(kLegacyTail));
}

TEST_F(EventRecorder, SigtermWhilePausedStillWritesTheTail) {
  RecorderProcess recorder({});
  ASSERT_TRUE(recorder.waitUntilListening());
  recorder.signal(SIGUSR1);
  ASSERT_TRUE(recorder.waitUntilListening(false));
  recorder.signal(SIGTERM);
  EXPECT_EQ(recorder.wait(), 0);
  EXPECT_EQ(recorder.output(), kNormalHead + kNormalTail);
}

TEST_F(EventRecorder, EveryLineQueuedBeforeTheSignalPrecedesTheTail) {
  RecorderProcess recorder({});
  ASSERT_TRUE(recorder.waitUntilListening());
  // A stream of moves, finished while it is still flowing.
  const std::uint64_t t = nowTicks() + 1000 * kTicksPerMs;
  std::string events = touchEvent(t, {{1, true, 0.5, 0.5}});
  constexpr int kMoves = 2000;
  for (int i = 1; i <= kMoves; ++i) {
    events += touchEvent(t + static_cast<std::uint64_t>(i) * kTicksPerMs, {{1, true, 0.5, 0.5}});
  }
  std::thread poster([&] { zntsimWithInput("hid post", events); });
  ASSERT_TRUE(eventually([&] { return recorder.output().find("touch.move") != std::string::npos; }));
  recorder.signal(SIGINT);
  EXPECT_EQ(recorder.wait(), 0);
  poster.join();

  std::vector<long long> ms;
  const std::string text = withoutTimes(recorder.output(), &ms);
  ASSERT_TRUE(text.starts_with(kNormalHead));
  ASSERT_TRUE(text.ends_with(kNormalTail)) << "the tail comes last";
  std::string lines = text.substr(kNormalHead.size(), text.size() - kNormalHead.size() - kNormalTail.size());
  // Lines form an unbroken prefix of the stream: nothing lost, nothing after the tail.
  const std::string move = "RA(ms,touch.move,1,375,667,5000,50)\n";
  ASSERT_TRUE(lines.starts_with("RA(ms,touch.on,1,375,667)\n"));
  lines.erase(0, std::string("RA(ms,touch.on,1,375,667)\n").size());
  ASSERT_EQ(lines.size() % move.size(), 0u);
  for (std::size_t at = 0; at < lines.size(); at += move.size()) ASSERT_EQ(lines.compare(at, move.size(), move), 0);
  for (std::size_t i = 1; i < ms.size(); ++i) ASSERT_EQ(ms[i] - ms[i - 1], 1) << i;
  EXPECT_GE(ms.size(), 2u);
}

// Signals that come while the recorder finishes, or before its run loop
// runs, change nothing: the whole script, status 0, no channel socket left.
TEST_F(EventRecorder, EveryFinishEndsWithTheWholeScriptStatusZeroAndNoSocket) {
  struct Case {
    const char* name;
    int finish;  // sent once the recorder listens (0: none)...
    int after;   // ...then sent again and again until it has ended
  };
  const Case cases[] = {
      {"two finishing signals", SIGINT, SIGTERM},
      {"a finish, then pauses", SIGTERM, SIGUSR1},
      {"a finish, then resumes", SIGINT, SIGUSR2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecorderProcess recorder({});
    ASSERT_TRUE(recorder.waitUntilListening());
    recorder.signal(c.finish);
    EXPECT_EQ(recorder.signalUntilEnded(c.after), 0);
    EXPECT_EQ(recorder.output(), kNormalHead + kNormalTail);
    EXPECT_EQ(channelSockets(), std::vector<std::string>{});
  }
}

TEST_F(EventRecorder, AFinishDuringStartUpWaitsForTheLoop) {
  RecorderProcess recorder({"-l"});
  ASSERT_GT(recorder.pid(), 0);
  // As soon as the recorder holds the signals back, well before it listens.
  ASSERT_TRUE(eventually([&] { return hasSignal(procSignals(recorder.pid(), "SigBlk"), SIGTERM); }, 20s));
  recorder.signal(SIGTERM);
  EXPECT_EQ(recorder.wait(), 0);
  EXPECT_EQ(recorder.output(), kLegacyHead + kLegacyTail);
  EXPECT_EQ(channelSockets(), std::vector<std::string>{});
}

// Pause, resume, pause while the main thread would be busy: the recorder
// ends paused. The queue's database is locked meanwhile, so a push waits on it
// (up to its busy time-out) for as long as the test holds the lock.
TEST_F(EventRecorder, SignalsActInArrivalOrderWhileAPushWaits) {
  (void)runZntsim("queue list rec.order 2>/dev/null");  // makes the database: the queue is empty
  ASSERT_TRUE(std::filesystem::exists(devicePath(ProcQueue::kDatabasePath)));
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(devicePath(ProcQueue::kDatabasePath).c_str(), &db), SQLITE_OK);
  RecorderProcess recorder({"rec.order"});
  ASSERT_TRUE(recorder.waitUntilListening());
  ASSERT_EQ(sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  const std::uint64_t t = nowTicks();
  post(press(t, 7, 4));
  // The key's lines are out while its records wait for the database.
  EXPECT_TRUE(eventually([&] { return recorder.output().find("key.up,7,4") != std::string::npos; }, 3s))
      << "the push holds up the event handler";
  for (const int signal : {SIGUSR1, SIGUSR2, SIGUSR1}) {
    recorder.signal(signal);
    // Each one taken before the next is sent: none merges with another.
    EXPECT_TRUE(eventually([&] {
      return !hasSignal(procSignals(recorder.pid(), "ShdPnd") | procSignals(recorder.pid(), "SigPnd"), signal);
    }));
  }
  ASSERT_EQ(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  EXPECT_TRUE(recorder.waitUntilListening(false));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(hidListeners(), 0u) << "resumed by signals acted on out of order";
  recorder.signal(SIGTERM);
  EXPECT_EQ(recorder.wait(), 0);
  // Both records made it, in order, once the database was free.
  const auto down = valueFromJson(runZntsim("queue pop rec.order").output);
  const auto up = valueFromJson(runZntsim("queue pop rec.order").output);
  ASSERT_TRUE(down && up);
  EXPECT_EQ(*(*down)["event_name"], Value("key.down"));
  EXPECT_EQ(*(*up)["event_name"], Value("key.up"));
}

TEST_F(EventRecorder, ExportsThePluginMarker) {
  const auto nm = runShellCommand("nm -D --defined-only " + shellQuoted(buildPath("bin/eventrecorder")));
  ASSERT_EQ(nm.status, 0);
  const std::string& symbols = nm.output;
  EXPECT_NE(symbols.find(" T plugin_i_love_zentara\n"), std::string::npos) << symbols.substr(0, 500);
}

}  // namespace
}  // namespace znt::testing
