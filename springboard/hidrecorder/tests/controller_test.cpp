// The controller's core with a recording double of the supervisor and of
// SpringBoard's alert drawing: settings, gestures, actions, commands, alerts
// and the startup script.

#include "controller.h"
#include "controller_doubles.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>

#include "localization.h"
#include "znt/foundation/device_profile.h"
#include "znt/foundation/notifications.h"
#include "znt/testing/run_loop_fixture.h"

namespace {

using namespace znt::hidrecorder;
using namespace znt::hidrecorder::testing;
using znt::Dictionary;
using znt::Value;


// --- Texts ------------------------------------------------------------------------

TEST(Localization, TheFirstPreferredLanguagePicksTheColumn) {
  struct Case {
    std::vector<std::string> languages;
    const char* key;
    const char* text;
  };
  const Case cases[] = {
      {{"zh-Hans-CN", "en"}, "BTN_RECORD", "⏺ 开始录制"},
      {{"zh-Hans"}, "STATUS_RECORDING", "状态：录制事件中…\n"},
      {{"zh-Hant"}, "BTN_RECORD", "⏺ Record"},
      {{"en", "zh-Hans"}, "DISMISS", "Dismiss"},
      {{}, "CANCEL", "Cancel"},
      {{"zh-Hans-CN"}, "Zentara", "Zentara"},
      {{"zh-Hans-CN"}, "a plain message", "a plain message"},
      {{"zh-Hans-TW"}, "SYNTAX_ERROR", "语法错误"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(localizedString(c.key, c.languages), c.text);
  }
  EXPECT_EQ(formatted(localizedString("RECORDING_SAVED", {"en"}), "rec/a.lua"), "Recording saved at: rec/a.lua");
}

// --- Settings ----------------------------------------------------------------------

TEST(SettingsReload, FollowsTheTypeRulesOfEachSetting) {
  struct Case {
    const char* name;
    Value defaults;
    std::array<int, 4> actions;  // hold up, hold down, click up, click down
    bool noIdle;
  };
  const Value actions = Dictionary{{"hold_volume_up", 1}, {"hold_volume_down", 2}, {"click_volume_up", 0}};
  const Case cases[] = {
      {"no user domain: actions read", Dictionary{{"ch.zenta.defaults.action", actions}}, {1, 0, 6, 6}, false},
      {"toggle on", Dictionary{{"ch.zenta.defaults.user", Dictionary{{"device_control_toggle", true}, {"no_idle", true}}},
                               {"ch.zenta.defaults.action", actions}},
       {1, 0, 6, 6}, true},
      {"toggle off clears every action",
       Dictionary{{"ch.zenta.defaults.user", Dictionary{{"no_idle", true}}}, {"ch.zenta.defaults.action", actions}},
       {0, 0, 0, 0}, true},
      {"out of range and wrong types keep the earlier action",
       Dictionary{{"ch.zenta.defaults.action",
                   Dictionary{{"hold_volume_up", 7}, {"hold_volume_down", -1}, {"click_volume_up", "1"},
                              {"click_volume_down", 2}}}},
       {5, 5, 6, 0}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Settings settings;
    for (auto& action : settings.actions) action.store(5);  // a value no reload writes
    ASSERT_TRUE(applyDefaults(c.defaults, settings));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(settings.actions[i].load(), c.actions[i]) << "gesture " << i;
    EXPECT_EQ(settings.noIdle.load(), c.noIdle);
  }

  Settings settings;
  settings.noIdle.store(true);
  EXPECT_FALSE(applyDefaults(Value("not a dictionary"), settings));
  EXPECT_TRUE(settings.noIdle.load());
  ASSERT_TRUE(applyDefaults(Dictionary{{"ch.zenta.defaults.startup",
                                        Dictionary{{"startup_run", true}, {"startup_script", "boot.lua"}}}},
                            settings));
  EXPECT_TRUE(settings.startupRun.load());
  EXPECT_EQ(*settings.startupScript.load(), "boot.lua");
  ASSERT_TRUE(applyDefaults(Dictionary{{"ch.zenta.defaults.startup", Dictionary{{"startup_script", 3}}}}, settings));
  EXPECT_FALSE(settings.startupRun.load());
  EXPECT_EQ(settings.startupScript.load(), nullptr);
}

// --- Gestures -------------------------------------------------------------------------

struct Press {
  int usage;
  bool down;
  double seconds;  // event time
  bool alertShown = false;
};

std::shared_ptr<znt::iokit::HIDEvent> keyEvent(const Press& p) {
  // 24 MHz ticks, the simulated clock's rate.
  auto event = std::make_shared<znt::iokit::HIDEvent>(kIOHIDEventTypeKeyboard,
                                                      static_cast<std::uint64_t>(p.seconds * 24'000'000.0 + 0.5));
  event->setInteger(kIOHIDEventFieldKeyboardUsagePage, kConsumerPage);
  event->setInteger(kIOHIDEventFieldKeyboardUsage, p.usage);
  event->setInteger(kIOHIDEventFieldKeyboardDown, p.down ? 1 : 0);
  return event;
}

TEST(ButtonGesturesTest, ClicksHoldsAndWhatStopsThem) {
  constexpr int up = kUsageVolumeUp, down = kUsageVolumeDown, lock = kUsageLock, home = kUsageHome;
  struct Case {
    const char* name;
    std::vector<Press> presses;
    std::vector<std::string> outcomes;  // one per event: "", "dismiss" or "action N"
  };
  const Case cases[] = {
      {"0.3 s click", {{up, true, 1.0}, {up, false, 1.3}}, {"", "action 1"}},
      {"exactly 0.6 s is a click", {{down, true, 1.0}, {down, false, 1.6}}, {"", "action 6"}},
      {"0.61 s is a hold", {{down, true, 1.0}, {down, false, 1.61}}, {"", "action 4"}},
      {"lock held while clicking, then a clean click",
       {{lock, true, 1.0}, {down, true, 1.1}, {down, false, 1.2}, {lock, false, 1.3}, {down, true, 2.0},
        {down, false, 2.1}},
       {"", "", "", "", "", "action 6"}},
      {"pressed under an alert, released after it closed",
       {{up, true, 1.0, true}, {up, false, 1.2}, {up, true, 2.0}, {up, false, 2.2}},
       {"", "", "", "action 1"}},
      {"both volume buttons: one action each",
       {{up, true, 1.0}, {down, true, 1.1}, {up, false, 1.2}, {down, false, 1.3}},
       {"", "", "action 1", "action 6"}},
      {"home dismisses only a shown alert",
       {{home, true, 1.0, true}, {home, false, 1.1, true}, {home, true, 2.0}},
       {"dismiss", "dismiss", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Settings settings;
    settings.actions[kClickVolumeUp].store(kActionLaunchOrStop);
    settings.actions[kClickVolumeDown].store(kActionAskBoth);
    settings.actions[kHoldVolumeDown].store(kActionAskRecord);
    ButtonGestures gestures;
    std::vector<std::string> outcomes;
    for (const auto& press : c.presses) {
      const auto outcome = gestures.handle(keyEvent(press).get(), press.alertShown, settings);
      outcomes.push_back(outcome.kind == ButtonOutcome::Kind::DismissAlert    ? "dismiss"
                         : outcome.kind == ButtonOutcome::Kind::PerformAction ? "action " + std::to_string(outcome.action)
                                                                              : "");
    }
    EXPECT_EQ(outcomes, c.outcomes);
  }
}

// --- Actions, commands and alerts ----------------------------------------------------

TEST_F(ControllerTest, ChoiceOfBothWithNothingRunningLaunchesWithTheEnvironment) {
  setLanguages({"en"});
  controller_->performAction(kActionAskBoth, nullptr);
  EXPECT_FALSE(host_.shown.has_value()) << "built later, on the main queue";
  settle();
  ASSERT_TRUE(host_.shown.has_value());
  EXPECT_EQ(host_.shown->title, "Zentara");
  EXPECT_EQ(host_.shown->message, "Status: Not Running\nChoose an option below to continue.");
  EXPECT_EQ(host_.buttons(), (std::vector<std::string>{"Cancel", "▶️ Launch", "⏺ Record"}));
  EXPECT_EQ(host_.shown->buttons[0].style, AlertButton::Style::Cancel);
  EXPECT_TRUE(controller_->alertShown());

  // Further requests are dropped while it is up.
  controller_->performAction(kActionLaunchOrStop, nullptr);
  EXPECT_TRUE(supervisor_.calls.empty());

  host_.tap("▶️ Launch");
  EXPECT_EQ(supervisor_.calls, (std::vector<std::string>{"launchSelected ZNT_ENTRYTYPE=volume"}));
  EXPECT_FALSE(controller_->alertShown());
  EXPECT_EQ(host_.events, (std::vector<std::string>{"tearDown"}));
  ASSERT_TRUE(runUntil([&] { return notifications_.size() >= 3; }));
  std::sort(notifications_.begin(), notifications_.end());
  EXPECT_EQ(notifications_, (std::vector<std::string>{kDismissSchedulerNotification, kDismissSchedulerNotification,
                                                      kDismissSystemAlertNotification}));
}

TEST_F(ControllerTest, ChoiceMessagesAndButtonsFollowStateAndKind) {
  ASSERT_TRUE(store_->setObject(Value("demo.lua"), "ch.zenta.defaults.selected-script"));
  struct Case {
    std::vector<std::string> languages;
    int kind, state;
    std::string message;
    std::vector<std::string> buttons;
  };
  const Case cases[] = {
      {{"en"}, kChoiceLaunch, 0, "Status: Not Running\nWill launch selected script: “demo.lua”, continue?",
       {"Cancel", "⏯ Continue"}},
      {{"zh-Hans-CN"}, kChoiceLaunch, 1, "状态：未运行任何任务\n即将运行选中的脚本：“demo.lua”，是否继续？",
       {"取消", "⏯ 继续运行"}},
      {{"en"}, kChoiceRecord, 0, "Status: Not Running\nWill begin event recording, continue?", {"Cancel", "⏯ Continue"}},
      {{"en"}, kChoiceBoth, 2, "Status: Running…\nChoose an option below to continue.", {"Cancel", "⏸ Pause", "⏹ Stop"}},
      {{"zh-Hans"}, kChoiceLaunch, 3, "状态：录制事件中…\n请选择一个选项以继续。", {"取消", "⏹ 停止录制"}},
      {{"en"}, kChoiceRecord, 4, "Status: Suspended…\nChoose an option below to continue.",
       {"Cancel", "⏯ Continue", "⏹ Stop"}},
      {{"en"}, kChoiceBoth, 7, "Choose an option below to continue.", {"Cancel", "⏹ Stop"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    setLanguages(c.languages);
    controller_->displayChoiceAlert(c.kind, c.state, nullptr);
    settle();
    ASSERT_TRUE(host_.shown.has_value());
    EXPECT_EQ(host_.shown->message, c.message);
    EXPECT_EQ(host_.buttons(), c.buttons);
    host_.tap(c.buttons[0]);  // Cancel closes without a command
  }
  EXPECT_EQ(supervisor_.calls, (std::vector<std::string>{kPause, kResume}));
}

TEST_F(ControllerTest, AChoiceDuringARecordingPausesTheRecorderAndStopSavesIt) {
  setLanguages({"en"});
  supervisor_.state = MySupervisor::kStateRecording;
  supervisor_.savedPath = "/var/mobile/Media/7harbor/lua/scripts/rec/a.lua";
  controller_->performAction(kActionAskBoth, nullptr);
  settle();
  EXPECT_EQ(supervisor_.calls, (std::vector<std::string>{kPause}));
  host_.tap("⏹ Stop");
  // The stop's own message alert, built later, pauses again until closed.
  EXPECT_EQ(supervisor_.calls, (std::vector<std::string>{kPause, "endRecording", kResume}));
  settle();
  ASSERT_TRUE(host_.shown.has_value());
  EXPECT_EQ(host_.shown->message, "Recording saved at: rec/a.lua");
  EXPECT_EQ(host_.buttons(), (std::vector<std::string>{"Dismiss", "Show in Z.N.T.P."}));
  supervisor_.state = MySupervisor::kStateIdle;
  host_.tap("Show in Z.N.T.P.");
  EXPECT_EQ(host_.events, (std::vector<std::string>{"tearDown", "open znt://", "tearDown"}));
  EXPECT_EQ(supervisor_.calls,
            (std::vector<std::string>{kPause, "endRecording", kResume, kPause, kResume}));
}

TEST_F(ControllerTest, CommandsFallBackAsTheStateRequires) {
  struct Case {
    const char* name;
    int command;
    int state;
    std::optional<std::string> savedPath;
    std::vector<std::string> calls;
    std::string message;  // of an alert that follows, if any
  };
  const Case cases[] = {
      {"launch while suspended stops", kCommandLaunch, 4, std::nullopt, {"endPlaying"}, ""},
      {"record while running stops", kCommandRecord, 2, std::nullopt, {"endPlaying"}, ""},
      {"stop with nothing running pauses", kCommandStop, 0, std::nullopt, {"pausePlaying"}, ""},
      {"stop of a recording without a path shows nothing", kCommandStop, 3, std::nullopt, {"endRecording"}, ""},
      {"a recording outside the scripts folder is named whole", kCommandStop, 3, "/tmp/x.lua",
       {"endRecording", kPause}, "Recording saved at: /tmp/x.lua"},
      {"pause", kCommandPause, 2, std::nullopt, {"pausePlaying"}, ""},
      {"continue", kCommandContinue, 4, std::nullopt, {"continuePlaying"}, ""},
      {"record", kCommandRecord, 0, std::nullopt, {"beginRecording"}, ""},
  };
  setLanguages({"en"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    supervisor_.calls.clear();
    supervisor_.state = c.state;
    supervisor_.savedPath = c.savedPath;
    controller_->performCommand(c.command, nullptr);
    settle();
    EXPECT_EQ(supervisor_.calls, c.calls);
    EXPECT_EQ(host_.shown ? host_.shown->message : "", c.message);
    if (host_.shown) controller_->dismissAlert();
  }
}

TEST_F(ControllerTest, RefusalsAndScriptErrorsShowTheErrorAlert) {
  setLanguages({"zh-Hans-CN"});
  supervisor_.accept = false;
  const Environment activator{{"ZNT_ENTRYTYPE", "activator"}, {"ZNT_ACTIVATOR_EVENT", "{}"}};
  controller_->performCommand(kCommandLaunch, &activator);
  EXPECT_EQ(supervisor_.calls,
            (std::vector<std::string>{"launchSelected ZNT_ACTIVATOR_EVENT={} ZNT_ENTRYTYPE=activator"}));
  settle();
  ASSERT_TRUE(host_.shown.has_value());
  EXPECT_EQ(host_.shown->title, "无法读取脚本文件");
  EXPECT_EQ(host_.shown->message, "No script is selected.");
  EXPECT_EQ(host_.buttons(), (std::vector<std::string>{"忽略"}));
  host_.tap("忽略");
  EXPECT_FALSE(controller_->alertShown());

  // The last error after a task ends; nothing without both texts or while
  // an alert is up.
  setLanguages({"en"});
  supervisor_.error = MySupervisorError{"RUNTIME_ERROR", ""};
  controller_->displayLastError();
  settle();
  EXPECT_FALSE(host_.shown.has_value());
  supervisor_.error = MySupervisorError{"SYNTAX_ERROR", "demo.lua:1: unexpected symbol"};
  controller_->displayLastError();
  settle();
  ASSERT_TRUE(host_.shown.has_value());
  EXPECT_EQ(host_.shown->title, "Syntax Error");
  EXPECT_EQ(host_.shown->message, "demo.lua:1: unexpected symbol");
  EXPECT_EQ(std::count(supervisor_.calls.begin(), supervisor_.calls.end(), kPause), 0)
      << "an error alert never pauses the recorder";
}

TEST_F(ControllerTest, DismissingFromOutsideResumesARecordingRecorder) {
  supervisor_.state = MySupervisor::kStateRecording;
  controller_->displayChoiceAlert(kChoiceRecord, MySupervisor::kStateRecording, nullptr);
  settle();
  controller_->dismissAlert();
  EXPECT_EQ(host_.events, (std::vector<std::string>{"dismissAnimated"}));
  EXPECT_FALSE(controller_->alertShown());
  EXPECT_EQ(supervisor_.calls, (std::vector<std::string>{kPause, kResume}));

  // With nothing shown, an abort still resumes a recording recorder.
  controller_->dismissAlert();
  EXPECT_EQ(supervisor_.calls.back(), kResume);
}

TEST_F(ControllerTest, NoChoiceAlertWhileTheScreenIsDim) {
  host_.dim = true;
  controller_->performAction(kActionAskLaunch, nullptr);
  settle();
  EXPECT_FALSE(host_.shown.has_value());
  loop().runFor(std::chrono::milliseconds(100));
  EXPECT_TRUE(notifications_.empty());
}

TEST_F(ControllerTest, TwoRequestsBeforeBuildingShowOneAlert) {
  controller_->displayAlertMessage("first", 1);
  controller_->displayAlertMessage("second", 1);
  settle();
  ASSERT_TRUE(host_.shown.has_value());
  EXPECT_EQ(host_.shown->message, "first");
  EXPECT_EQ(host_.buttons().size(), 1u) << "a message alert below state 2 has only Dismiss";
}

TEST_F(ControllerTest, TheStartupScriptStartsOnceWhenTheSupervisorIsIdle) {
  ASSERT_TRUE(store_->setDefaultsValue("ch.zenta.defaults.startup", "startup_run", true));
  ASSERT_TRUE(store_->setDefaultsValue("ch.zenta.defaults.startup", "startup_script", "boot.lua"));
  std::filesystem::create_directories(hostPath("/var/tmp"));
  supervisor_.state = MySupervisor::kStateRunning;
  controller_->reloadDefaults();  // off the main queue's turn: the check follows on it
  ASSERT_TRUE(runUntil([&] { return std::filesystem::exists(hostPath(kStartupMarkPath)); }));
  struct stat mark {};
  ASSERT_EQ(::stat(hostPath(kStartupMarkPath).c_str(), &mark), 0);
  EXPECT_EQ(mark.st_uid, 501u);
  EXPECT_EQ(mark.st_gid, 501u);
  EXPECT_EQ(mark.st_size, 0);
  loop().runFor(std::chrono::milliseconds(200));
  EXPECT_TRUE(supervisor_.calls.empty()) << "busy: the timer waits";
  supervisor_.state = MySupervisor::kStateIdle;
  ASSERT_TRUE(runUntil([&] { return !supervisor_.calls.empty(); }));
  loop().runFor(std::chrono::milliseconds(200));
  EXPECT_EQ(supervisor_.calls, (std::vector<std::string>{"launch boot.lua ZNT_ENTRYTYPE=startup"}));

  // Later reloads and a new controller (a SpringBoard restart, mark present)
  // start nothing more.
  controller_->reloadDefaults();
  Controller restarted(ControllerPlatform{&supervisor_, store_.get(), &host_, &loop(), std::chrono::milliseconds(50)});
  restarted.reloadDefaults();
  loop().runFor(std::chrono::milliseconds(200));
  EXPECT_EQ(supervisor_.calls.size(), 1u);
}

TEST_F(ControllerTest, NoIdleFollowsTheUserDomain) {
  EXPECT_TRUE(controller_->idleSleepMayBeAllowed());
  ASSERT_TRUE(store_->setDefaultsValue("ch.zenta.defaults.user", "no_idle", true));
  controller_->reloadDefaults();
  EXPECT_FALSE(controller_->idleSleepMayBeAllowed());
  ASSERT_TRUE(store_->setDefaultsValue("ch.zenta.defaults.user", "no_idle", false));
  controller_->reloadDefaults();
  EXPECT_TRUE(controller_->idleSleepMayBeAllowed());
}

}  // namespace
