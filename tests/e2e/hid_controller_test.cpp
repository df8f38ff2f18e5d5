// The SpringBoard controller end to end: the real SpringBoard with
// libznthidrecorder injected, scripts run by the supervisor in the device's
// lua, recordings made by the device's eventrecorder, and a person's hands
// played by zntsim (HID events, alert taps, Activator events, defaults).
//
// The overlay library is taken out of these devices: what is watched here is
// the controller alone, and SpringBoard starts faster without it.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "recorder_process.h"
#include "test_tweak.h"
#include "znt/foundation/device_profile.h"
#include "znt/foundation/json.h"
#include "znt/foundation/mach_time.h"
#include "znt/procservice/proc_queue.h"
#include "znt/testing/commands.h"
#include "znt/testing/device_root_fixture.h"
#include "znt/testing/files.h"

namespace znt::testing {
namespace {

using namespace std::chrono_literals;

constexpr char kScripts[] = "/var/mobile/Media/7harbor/lua/scripts/";
constexpr int kVolumeUp = 233;
constexpr int kHome = 64;

// A script that notes how it was started (its entry type and Activator
// event) in /tmp/NAME.out of the device, then runs until told to stop or for
// a minute at most, so that nothing outlives a failed case for long.
std::string notingScript(const std::string& name) {
  return "local root = os.getenv('ZNT_DEVICE_ROOT') or ''\n"
         "local out = io.open(root .. '/tmp/" + name + ".out', 'a')\n"
         "out:write((os.getenv('ZNT_ENTRYTYPE') or 'nil') .. '\\t' .. (os.getenv('ZNT_ACTIVATOR_EVENT') or 'nil') .. '\\n')\n"
         "out:close()\n"
         "local deadline = sys.mtime() + 60000\n"
         "while sys.mtime() < deadline do sys.msleep(50) end\n";
}

// Ticks of the HID clock for a number of milliseconds.
std::uint64_t ticks(int ms) {
  mach_timebase_info_data_t scale{};
  mach_timebase_info(&scale);
  return static_cast<std::uint64_t>(ms) * 1'000'000 * scale.denom / scale.numer;
}

class HIDControllerTest : public DeviceRootTest {
 protected:
  void SetUp() override {
    DeviceRootTest::SetUp();
    ASSERT_EQ(runZntsim("device init " + shellQuoted(root_)).status, 0);
    removeOverlayLibrary(root_);
    writeDeviceFile(std::string(kScripts) + "demo.lua", notingScript("demo"));
    ASSERT_EQ(runZntsim("supervisor select demo.lua").status, 0);
  }
  void TearDown() override {
    if (started_) {
      // A task the case left running ends through the controller itself;
      // then SpringBoard goes.
      if (state() != 0) runZntsim("activator send ch.zenta.activator.stop >/dev/null 2>&1");
      runZntsim("springboard stop 2>/dev/null");
    }
    DeviceRootTest::TearDown();
  }

  void start() {
    const auto result = runZntsim("springboard start 2>&1");
    ASSERT_EQ(result.status, 0) << result.output;
    started_ = true;
  }
  void setDefault(const std::string& domain, const std::string& key, const std::string& json) {
    ASSERT_EQ(runZntsim("defaults write " + domain + " " + key + " " + shellQuoted(json)).status, 0);
  }
  void setProfile(const std::function<void(DeviceProfile&)>& change) {
    DeviceProfile profile = DeviceProfile::load();
    change(profile);
    ASSERT_TRUE(profile.save());
  }

  // A press of a consumer-page button and its release `ms` later, by the
  // events' own clock.
  void press(int usage, int ms) {
    const std::uint64_t t = mach_absolute_time();
    ASSERT_EQ(zntsimWithInput("hid post", keyEvent(t, 12, usage, true) + keyEvent(t + ticks(ms), 12, usage, false))
                  .status,
              0);
  }
  // One finger down and up again at a point (fractions of the screen).
  void tapAt(double x, double y) {
    const std::uint64_t t = mach_absolute_time();
    ASSERT_EQ(zntsimWithInput("hid post", touchEvent(t, {{1, true, x, y}}) + touchEvent(t + ticks(40), {{1, false, x, y}}))
                  .status,
              0);
  }

  Value screen() {
    const auto result = runZntsim("screen --compact");
    EXPECT_EQ(result.status, 0);
    const auto value = valueFromJson(result.output);
    return value ? *value : Value();
  }
  Value alert() { return *screen()["alert"]; }
  // The alert once one is shown (null when none came within the limit).
  Value shownAlert() {
    Value shown;
    waitUntil([&] { return !(shown = alert()).isNull(); });
    return shown;
  }

  // The supervisor's published state number.
  int state() {
    const auto status = runZntsim("supervisor status");
    return status.output.starts_with("state: ") ? std::stoi(status.output.substr(7)) : -1;
  }
  // A line of `zntsim supervisor status`, e.g. "task".
  std::string statusLine(const std::string& key) {
    std::istringstream lines(runZntsim("supervisor status").output);
    for (std::string line; std::getline(lines, line);) {
      if (line.starts_with(key + ": ")) return line.substr(key.size() + 2);
    }
    return "";
  }

  // Polls (every 50 ms, each poll being a program run) until the condition
  // holds; false after a limit generous enough for a loaded machine.
  static bool waitUntil(const std::function<bool()>& condition, std::chrono::seconds limit = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(50ms);
    }
    return true;
  }

  std::string deviceText(const std::string& devicePath) {
    std::error_code error;
    if (!std::filesystem::exists(hostPath(devicePath), error)) return "";
    return readFile(hostPath(devicePath));
  }

  static Value alertOf(const char* title, const char* message, std::vector<std::pair<const char*, const char*>> buttons) {
    Array list;
    for (const auto& [buttonTitle, style] : buttons) list.push_back(Dictionary{{"title", buttonTitle}, {"style", style}});
    return Dictionary{{"title", title}, {"message", message}, {"buttons", std::move(list)}, {"textFields", Array{}}};
  }

  bool started_ = false;
};

TEST_F(HIDControllerTest, AVolumeClickLaunchesTheSelectedScriptAndTheSameClickStopsIt) {
  setDefault("ch.zenta.defaults.action", "click_volume_up", "1");
  start();

  press(kVolumeUp, 300);
  ASSERT_TRUE(waitUntil([&] { return !deviceText("/tmp/demo.out").empty(); }));
  EXPECT_EQ(deviceText("/tmp/demo.out"), "volume\tnil\n");
  EXPECT_EQ(state(), 2);
  EXPECT_EQ(statusLine("task"), "demo.lua");

  press(kVolumeUp, 300);
  EXPECT_TRUE(waitUntil([&] { return state() == 0; }));
  EXPECT_EQ(deviceText("/tmp/demo.out"), "volume\tnil\n") << "launched once";
  EXPECT_EQ(alert(), Value::null()) << "a stop shows nothing";
}

TEST_F(HIDControllerTest, TheChoiceAlertInEnglishAndChinese) {
  struct Case {
    const char* language;
    Value alert;
    const char* cancel;
  };
  const Case cases[] = {
      {"en", alertOf("Zentara", "Status: Not Running\nChoose an option below to continue.",
                     {{"Cancel", "cancel"}, {"▶️ Launch", "default"}, {"⏺ Record", "default"}}),
       "Cancel"},
      {"zh-Hans-CN", alertOf("Zentara", "状态：未运行任何任务\n请选择一个选项以继续。",
                             {{"取消", "cancel"}, {"▶️ 运行脚本", "default"}, {"⏺ 开始录制", "default"}}),
       "取消"},
  };
  setDefault("ch.zenta.defaults.action", "click_volume_up", "0");
  start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    setProfile([&](DeviceProfile& profile) { profile.preferredLanguages = {c.language, "en"}; });
    press(kVolumeUp, 300);
    EXPECT_EQ(shownAlert(), c.alert);
    ASSERT_EQ(runZntsim(std::string("ui tap ") + shellQuoted(c.cancel)).status, 0);
    EXPECT_EQ(alert(), Value::null());
  }
  EXPECT_EQ(state(), 0) << "Cancel runs nothing";
}

TEST_F(HIDControllerTest, TheHomeButtonDismissesAndADimScreenGetsNoChoiceAlert) {
  setDefault("ch.zenta.defaults.action", "click_volume_up", "0");
  start();
  press(kVolumeUp, 200);
  ASSERT_FALSE(shownAlert().isNull());
  press(kHome, 100);
  EXPECT_TRUE(waitUntil([&] { return alert().isNull(); }));

  const auto noAlert = runZntsim("ui tap Cancel 2>&1");
  EXPECT_EQ(noAlert.status, 1);
  EXPECT_NE(noAlert.output.find("no alert is on screen"), std::string::npos) << noAlert.output;

  ASSERT_EQ(runZntsim("screen dim on").status, 0);
  const Value before = *screen()["hidEventsHandled"];
  press(kVolumeUp, 200);
  // Once SpringBoard has seen both events, one more round trip covers the
  // alert's building, which would have been queued by then.
  ASSERT_TRUE(waitUntil([&] { return *screen()["hidEventsHandled"] != before; }));
  ASSERT_TRUE(waitUntil([&] { return screen()["hidEventsHandled"]->asNumber()->toInt64() >=
                                     before.asNumber()->toInt64() + 2; }));
  EXPECT_EQ(alert(), Value::null());

  ASSERT_EQ(runZntsim("screen dim off").status, 0);
  press(kVolumeUp, 200);
  const Value shown = shownAlert();
  EXPECT_FALSE(shown.isNull());
  const auto wrong = runZntsim("ui tap Nope 2>&1");
  EXPECT_EQ(wrong.status, 1);
  EXPECT_NE(wrong.output.find("the alert has no button \"Nope\""), std::string::npos) << wrong.output;
  EXPECT_EQ(runZntsim("screen dim maybe 2>/dev/null").status, 2);
}

// Record through the choice alert, with a touch that is recorded, a volume
// click whose alert pauses the recorder (the touch made meanwhile is not
// recorded), the stop button, the saved message, and the replay.
TEST_F(HIDControllerTest, ARecordingMadeThroughTheAlertsReplays) {
  setDefault("ch.zenta.defaults.action", "click_volume_up", "0");
  start();
  press(kVolumeUp, 300);
  ASSERT_FALSE(shownAlert().isNull());
  ASSERT_EQ(runZntsim("ui tap " + shellQuoted("⏺ Record")).status, 0);
  ASSERT_TRUE(waitUntil([&] { return state() == 3; }));
  const std::string saved = statusLine("task");
  ASSERT_TRUE(saved.starts_with(std::string(kScripts) + "rec/")) << saved;
  EXPECT_EQ(alert(), Value::null());
  // The recorder listens beside SpringBoard.
  ASSERT_TRUE(waitUntil([] { return hidListeners() >= 2; }));

  tapAt(0.5, 0.25);
  ASSERT_TRUE(waitUntil([&] { return deviceText(saved).find("touch.off") != std::string::npos; }))
      << deviceText(saved);

  press(kVolumeUp, 300);
  EXPECT_EQ(shownAlert(), alertOf("Zentara", "Status: Recording…\nChoose an option below to continue.",
                                  {{"Cancel", "cancel"}, {"⏹ Stop", "default"}}));
  std::this_thread::sleep_for(300ms);  // the recorder takes its pause signal
  tapAt(0.1, 0.9);
  std::this_thread::sleep_for(300ms);

  ASSERT_EQ(runZntsim("ui tap " + shellQuoted("⏹ Stop")).status, 0);
  EXPECT_EQ(state(), 0);
  const std::string relative = saved.substr(std::string(kScripts).size());
  EXPECT_EQ(shownAlert(), alertOf("Zentara", ("Recording saved at: " + relative).c_str(),
                                  {{"Dismiss", "cancel"}, {"Show in Z.N.T.P.", "default"}}));
  ASSERT_EQ(runZntsim("ui tap " + shellQuoted("Show in Z.N.T.P.")).status, 0);
  EXPECT_TRUE(waitUntil([&] { return alert().isNull(); }));
  EXPECT_EQ(*screen()["openedURLs"], Value(Array{"znt://"}));

  // One touch recorded: the one made while the alert was up is not.
  const std::string script = deviceText(saved);
  std::size_t touches = 0;
  for (auto at = script.find("touch.on"); at != std::string::npos; at = script.find("touch.on", at + 1)) ++touches;
  EXPECT_EQ(touches, 1u) << script;

  // The product's lua replays it: finger 1 goes down and up at the point
  // touched, in the touch injection service's unit (fractions of the screen).
  const std::string log = root_ + "/injected.jsonl";
  const auto replay = runShellCommand("ZNT_SIMULATETOUCH_LOG=" + shellQuoted(log) + " " +
                                      shellQuoted(buildPath("bin/zntsim")) + " lua " + shellQuoted(hostPath(saved)) +
                                      " 2>&1");
  ASSERT_EQ(replay.status, 0) << replay.output;
  std::vector<std::string> phases;
  std::istringstream calls(readFile(log));
  for (std::string line; std::getline(calls, line);) {
    const auto call = valueFromJson(line);
    ASSERT_TRUE(call) << line;
    const Value* events = (*(*call)["args"]).asArray()->at(0)["events"];
    for (const Value& event : *events->asArray()) {
      for (const Value& touch : *event["touches"]->asArray()) {
        char text[64];
        std::snprintf(text, sizeof text, "%s %.2f %.2f", touch["phase"]->asString()->c_str(),
                      touch["x"]->asNumber()->toDouble(), touch["y"]->asNumber()->toDouble());
        phases.push_back(text);
      }
    }
  }
  EXPECT_EQ(phases, (std::vector<std::string>{"began 0.50 0.25", "ended 0.50 0.25"}));
}

TEST_F(HIDControllerTest, ActivatorLaunchPassesTheEventAsJson) {
  start();
  const auto sent = runZntsim("activator send ch.zenta.activator.launch --event libactivator.volume.both.press "
                              "--mode springboard --user-info " + shellQuoted(R"({"count": 2, "tags": ["a"]})"));
  EXPECT_EQ(sent.output, "handled\n");
  ASSERT_TRUE(waitUntil([&] { return !deviceText("/tmp/demo.out").empty(); }));
  const std::string line = deviceText("/tmp/demo.out");
  ASSERT_TRUE(line.starts_with("activator\t")) << line;
  auto event = valueFromJson(line.substr(10, line.size() - 11));
  ASSERT_TRUE(event && event->asDictionary()) << line;
  ASSERT_TRUE((*event)["time"] && (*event)["time"]->asNumber()) << line;
  event->asDictionary()->erase("time");
  EXPECT_EQ(*event, *valueFromJson(R"({"name": "libactivator.volume.both.press", "mode": "springboard",
      "listener": "ch.zenta.activator.launch", "userInfo": {"count": 2, "tags": ["a"]}})"));

  // The same listener stops what runs.
  EXPECT_EQ(runZntsim("activator send ch.zenta.activator.launch").output, "handled\n");
  EXPECT_TRUE(waitUntil([&] { return state() == 0; }));

  // The callback listener hands the event to the running script's queue and
  // leaves the event to others.
  EXPECT_EQ(runZntsim("activator send ch.zenta.activator.callback.script --event e").output, "not handled\n");
  ProcQueue store;
  const Value queued = store.procQueuePopHeadObject("zentara.callback.activator");
  ASSERT_TRUE(queued.asString()) << "the event travels as JSON text: " << queued.description();
  const auto callback = valueFromJson(*queued.asString());
  ASSERT_TRUE(callback);
  EXPECT_EQ(*(*callback)["listener"], Value("ch.zenta.activator.callback.script"));
}

TEST_F(HIDControllerTest, AScriptThatFailsShowsItsErrorWhenItEnds) {
  writeDeviceFile(std::string(kScripts) + "broken.lua", "this is not lua\n");
  ASSERT_EQ(runZntsim("supervisor select broken.lua").status, 0);
  setDefault("ch.zenta.defaults.action", "click_volume_up", "1");
  start();
  press(kVolumeUp, 200);
  const Value shown = shownAlert();
  ASSERT_FALSE(shown.isNull());
  EXPECT_EQ(*shown["title"], Value("Syntax Error"));
  EXPECT_NE(shown["message"]->asString()->find("broken.lua"), std::string::npos) << shown.description();
  EXPECT_EQ(*shown["buttons"], *valueFromJson(R"([{"title": "Dismiss", "style": "cancel"}])"));
}

TEST_F(HIDControllerTest, NoIdleKeepsTheDeviceAwakeWhileItIsSet) {
  setProfile([](DeviceProfile& profile) { profile.idleTimeSeconds = 1; });
  start();
  setDefault("ch.zenta.defaults.user", "no_idle", "true");
  EXPECT_TRUE(waitUntil([&] { return *screen()["idleSleepAllowed"] == Value(false); }));
  setDefault("ch.zenta.defaults.user", "no_idle", "false");
  EXPECT_TRUE(waitUntil([&] { return *screen()["idleSleepAllowed"] == Value(true); }));
}

TEST_F(HIDControllerTest, WithoutActivatorNoListenerIsRegisteredAndTheButtonsStillWork) {
  std::filesystem::remove(hostPath("/var/jb/usr/lib/libactivator.dylib"));  // as --no-activator leaves a device
  setDefault("ch.zenta.defaults.action", "click_volume_up", "1");
  start();
  EXPECT_NE(runZntsim("activator list 2>/dev/null").status, 0);
  press(kVolumeUp, 300);
  EXPECT_TRUE(waitUntil([&] { return deviceText("/tmp/demo.out") == "volume\tnil\n"; }));
  press(kVolumeUp, 300);
  EXPECT_TRUE(waitUntil([&] { return state() == 0; }));
}

// The startup script waits its 15 s after the first settings load; this case
// simply waits with it.
TEST_F(HIDControllerTest, TheStartupScriptStartsOnceFifteenSecondsAfterLaunch) {
  setDefault("ch.zenta.defaults.startup", "startup_run", "true");
  setDefault("ch.zenta.defaults.startup", "startup_script", "\"demo.lua\"");
  const auto before = std::chrono::steady_clock::now();
  start();
  ASSERT_TRUE(waitUntil([&] { return !deviceText("/tmp/demo.out").empty(); }, 60s));
  EXPECT_GE(std::chrono::steady_clock::now() - before, 15s);
  EXPECT_EQ(deviceText("/tmp/demo.out"), "startup\tnil\n");

  struct stat mark {};
  ASSERT_EQ(::stat(hostPath("/var/tmp/.ch.zenta.hid.mark-startup").c_str(), &mark), 0);
  EXPECT_EQ(mark.st_uid, 501u);
  EXPECT_EQ(mark.st_gid, 501u);
  EXPECT_EQ(mark.st_size, 0);
}

}  // namespace
}  // namespace znt::testing
