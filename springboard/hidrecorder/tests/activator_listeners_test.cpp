// The fourteen Activator listeners: registration, answers, what each event
// does and whether it is handled.

#include "activator_listeners.h"

#include <gtest/gtest.h>

#include "controller_doubles.h"
#include "znt/foundation/json.h"

namespace {

using namespace znt::hidrecorder;
using namespace znt::hidrecorder::testing;
using znt::Dictionary;
using znt::Value;

class ActivatorListeners : public ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    setLanguages({"en"});
    listeners_ = registerListeners(&activator_, *controller_, *store_);
  }
  void TearDown() override {
    listeners_.clear();
    ControllerTest::TearDown();
  }
  bool send(std::string_view listener, LAEvent event) { return activator_.sendEventToListener(event, listener); }

  LAActivator activator_{true, nullptr};
  std::vector<std::unique_ptr<HIDRecorderActivator>> listeners_;
};

TEST_F(ActivatorListeners, FourteenInTableOrderAndOnlyInsideSpringBoard) {
  EXPECT_EQ(activator_.registeredListenerNames(), listenerNames());
  ASSERT_EQ(listenerNames().size(), 14u);
  LAActivator elsewhere(false, nullptr);
  EXPECT_TRUE(registerListeners(&elsewhere, *controller_, *store_).empty());
  EXPECT_TRUE(elsewhere.registeredListenerNames().empty());
  EXPECT_TRUE(registerListeners(nullptr, *controller_, *store_).empty());

  LAListener& restart = *activator_.listenerForName("ch.zenta.activator.daemon.restart");
  EXPECT_EQ(restart.activatorRequiresLocalizedTitleForListenerName(activator_, "ch.zenta.activator.daemon.restart"),
            "Restart Daemon");
  EXPECT_EQ(restart.activatorRequiresLocalizedDescriptionForListenerName(activator_,
                                                                         "ch.zenta.activator.daemon.restart"),
            "Stop running scripts and restart all launchd services of “Zentara\u00a0Prime” immediately.");
  EXPECT_EQ(restart.activatorRequiresLocalizedTitleForListenerName(activator_, "ch.zenta.activator.unknown"), "");
  EXPECT_EQ(restart.activatorRequiresLocalizedGroupForListenerName(activator_, "x"), "Z.N.T.P.");
  EXPECT_EQ(restart.activatorRequiresCompatibleEventModesForListenerWithName(activator_, "x"),
            (std::vector<std::string>{"springboard", "lockscreen", "application"}));
  // The product's files are under the jailbreak root of a rootless device
  // (its marker file present).
  writeDeviceFile("/var/LIY", "");
  writeDeviceFile("/var/jb/Applications/ZNTExplorer.app/icon-small.png", "PNG!");
  EXPECT_EQ(restart.activatorRequiresSmallIconForListenerNameScale(activator_, "x", 3), "PNG!");
  std::filesystem::remove(hostPath("/var/jb/Applications/ZNTExplorer.app/icon-small.png"));
  EXPECT_EQ(restart.activatorRequiresSmallIconForListenerNameScale(activator_, "x", 2), std::nullopt);
}

TEST_F(ActivatorListeners, EachRowDoesItsDeedAndReportsItsHandledValue) {
  struct Case {
    const char* listener;
    int state;
    bool handled;
    std::vector<std::string> calls;  // supervisor calls, environment elided
  };
  const Case cases[] = {
      {"ch.zenta.activator.launch", 0, true, {"launchSelected"}},
      {"ch.zenta.activator.launch", 2, true, {"endPlaying"}},
      {"ch.zenta.activator.toggle", 0, true, {"launchSelected"}},
      {"ch.zenta.activator.pause", 2, true, {"pausePlaying"}},
      {"ch.zenta.activator.continue", 4, true, {"continuePlaying"}},
      {"ch.zenta.activator.record", 0, true, {"beginRecording"}},
      {"ch.zenta.activator.stop", 2, true, {"endPlaying"}},
      {"ch.zenta.activator.daemon.restart", 0, false, {}},
      {"ch.zenta.activator.not.in.the.table", 0, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.listener) + " in state " + std::to_string(c.state));
    supervisor_.calls.clear();
    supervisor_.state = c.state;
    if (!activator_.listenerForName(c.listener)) {
      // A name outside the table, registered by hand.
      listeners_.push_back(std::make_unique<HIDRecorderActivator>(c.listener, *controller_, *store_));
      activator_.registerListener(listeners_.back().get(), c.listener);
    }
    EXPECT_EQ(send(c.listener, LAEvent("e", "springboard")), c.handled);
    std::vector<std::string> calls;
    for (const auto& call : supervisor_.calls) calls.push_back(call.substr(0, call.find(' ')));
    EXPECT_EQ(calls, c.calls);
  }
}

TEST_F(ActivatorListeners, LaunchPassesTheEventAsJsonInTheEnvironment) {
  ASSERT_TRUE(send("ch.zenta.activator.launch", LAEvent("libactivator.volume.up", "lockscreen",
                                                        Dictionary{{"count", 2}, {"names", znt::Array{"a"}}})));
  ASSERT_EQ(supervisor_.calls.size(), 1u);
  const std::string& call = supervisor_.calls[0];
  const std::string prefix = "launchSelected ZNT_ACTIVATOR_EVENT=";
  ASSERT_TRUE(call.starts_with(prefix)) << call;
  const auto typeAt = call.find(" ZNT_ENTRYTYPE=activator");
  ASSERT_NE(typeAt, std::string::npos) << call;
  const auto event = znt::valueFromJson(call.substr(prefix.size(), typeAt - prefix.size()));
  ASSERT_TRUE(event.has_value());
  EXPECT_EQ((*event)["name"]->description(), "libactivator.volume.up");
  EXPECT_EQ(*(*event)["mode"], Value("lockscreen"));
  EXPECT_EQ(*(*event)["listener"], Value("ch.zenta.activator.launch"));
  EXPECT_EQ(*(*event)["userInfo"], Value(Dictionary{{"count", 2}, {"names", znt::Array{"a"}}}));
  const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  ASSERT_NE((*event)["time"]->asNumber(), nullptr);
  EXPECT_NEAR((*event)["time"]->asNumber()->toDouble(), now, 60);
}

TEST_F(ActivatorListeners, UserInfoThatJsonCannotHoldGivesAnEmptyEventText) {
  ASSERT_TRUE(send("ch.zenta.activator.launch", LAEvent("e", std::nullopt, Dictionary{{"blob", znt::Bytes{1, 2}}})));
  EXPECT_EQ(supervisor_.calls, (std::vector<std::string>{"launchSelected ZNT_ACTIVATOR_EVENT= ZNT_ENTRYTYPE=activator"}));

  // The callback listener pushes nothing then, and never consumes the event.
  EXPECT_FALSE(send("ch.zenta.activator.callback.script", LAEvent("e", "m", Dictionary{{"blob", znt::Bytes{1}}})));
  EXPECT_EQ(store_->procQueueObjects(kActivatorCallbackQueue), (std::vector<Value>{}));
  EXPECT_FALSE(send("ch.zenta.activator.callback.script", LAEvent("e", std::nullopt)));
  const auto pushed = store_->procQueueObjects(kActivatorCallbackQueue);
  ASSERT_TRUE(pushed.has_value());
  ASSERT_EQ(pushed->size(), 1u);
  const auto event = znt::valueFromJson(*(*pushed)[0].asString());
  ASSERT_TRUE(event.has_value());
  EXPECT_EQ(*(*event)["mode"], Value(""));
  EXPECT_EQ(*(*event)["userInfo"], Value(Dictionary{}));
  EXPECT_EQ(*(*event)["listener"], Value("ch.zenta.activator.callback.script"));
}

TEST_F(ActivatorListeners, RemoteAccessIsStoredOnOffAndToggled) {
  struct Step {
    const char* listener;
    bool stored;
  };
  // No stored value counts as false, so the first toggle stores true.
  const Step steps[] = {{"ch.zenta.activator.remote.toggle", true},
                        {"ch.zenta.activator.remote.toggle", false},
                        {"ch.zenta.activator.remote.on", true},
                        {"ch.zenta.activator.remote.on", true},
                        {"ch.zenta.activator.remote.off", false}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.listener);
    EXPECT_TRUE(send(step.listener, LAEvent("e", "springboard")));
    EXPECT_EQ(store_->objectForKey(kRemoteAccessKey), Value(step.stored));
  }
}

TEST_F(ActivatorListeners, AskingListenersShowAlertsAndTheirAbortsDismissThem) {
  EXPECT_TRUE(send("ch.zenta.activator.ask.record", LAEvent("e", "springboard")));
  settle();
  ASSERT_TRUE(host_.shown.has_value());
  EXPECT_EQ(host_.buttons(), (std::vector<std::string>{"Cancel", "⏯ Continue"}));

  // An action while the alert is up does nothing, yet the event is handled.
  EXPECT_TRUE(send("ch.zenta.activator.toggle", LAEvent("e", "springboard")));
  EXPECT_TRUE(supervisor_.calls.empty());

  LAEvent abort("e", "springboard");
  activator_.sendAbortToListener(abort, "ch.zenta.activator.stop");  // not an asking listener
  EXPECT_TRUE(controller_->alertShown());
  activator_.sendAbortToListener(abort, "ch.zenta.activator.ask.record");
  EXPECT_FALSE(controller_->alertShown());
  EXPECT_EQ(host_.events, (std::vector<std::string>{"dismissAnimated"}));

  // With no alert, an abort during a recording still resumes the recorder.
  supervisor_.state = MySupervisor::kStateRecording;
  activator_.sendAbortToListener(abort, "ch.zenta.activator.ask.both");
  EXPECT_EQ(supervisor_.calls, (std::vector<std::string>{kResume}));
}

}  // namespace
