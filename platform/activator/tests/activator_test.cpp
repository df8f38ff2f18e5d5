// LAActivator: listeners, events, and the socket through which zntsim
// reaches them.

#include "znt/activator/activator.h"

#include <gtest/gtest.h>

#include <future>

#include "znt/foundation/run_loop.h"
#include "znt/testing/commands.h"
#include "znt/testing/run_loop_fixture.h"

namespace {

using namespace std::chrono_literals;
using znt::Dictionary;
using znt::Value;

// Remembers what it was sent, and handles events whose name is "handle me".
class RecordingListener : public LAListener {
 public:
  explicit RecordingListener(std::string title) : title_(std::move(title)) {}

  void activatorReceiveEvent(LAActivator&, LAEvent& event) override {
    received.push_back(Dictionary{{"name", event.name().value_or("(none)")},
                                  {"mode", event.mode().value_or("(none)")},
                                  {"userInfo", event.userInfo().isAbsent() ? Value("(none)") : event.userInfo()}});
    event.setHandled(event.name() == "handle me");
  }
  void activatorAbortEvent(LAActivator&, LAEvent& event) override { aborted.push_back(event.name().value_or("")); }
  std::string activatorRequiresLocalizedTitleForListenerName(LAActivator&, std::string_view) override {
    return title_;
  }
  std::string activatorRequiresLocalizedDescriptionForListenerName(LAActivator&, std::string_view name) override {
    return "about " + std::string(name);
  }
  std::string activatorRequiresLocalizedGroupForListenerName(LAActivator&, std::string_view) override {
    return "Group";
  }

  std::vector<Value> received;
  std::vector<std::string> aborted;

 private:
  std::string title_;
};

using Activator = znt::testing::RunLoopTest;

TEST_F(Activator, InstalledOnlyWhereTheDeviceHasIt) {
  EXPECT_FALSE(LAActivator::isInstalled());
  const std::string init = "device init " + znt::testing::shellQuoted(root_);
  ASSERT_EQ(znt::testing::runZntsim(init + " --no-activator").status, 0);
  EXPECT_FALSE(LAActivator::isInstalled());
  EXPECT_EQ(LAActivator::sharedInstance(), nullptr);
  ASSERT_EQ(znt::testing::runZntsim(init).status, 0);
  EXPECT_TRUE(LAActivator::isInstalled());
  ASSERT_EQ(znt::testing::runZntsim(init + " --no-activator").status, 0);
  EXPECT_FALSE(LAActivator::isInstalled());
  writeDeviceFile(LAActivator::kInstalledMarkerPath, "");
  // This test program is not SpringBoard.
  ASSERT_NE(LAActivator::sharedInstance(), nullptr);
  EXPECT_FALSE(LAActivator::sharedInstance()->isRunningInsideSpringBoard());
}

TEST_F(Activator, EventsReachTheListenerOfTheirName) {
  LAActivator activator(true, nullptr);
  RecordingListener first("First"), second("Second"), replacement("Replacement");
  activator.registerListener(&first, "a");
  activator.registerListener(&second, "b");
  activator.registerListener(&replacement, "a");
  EXPECT_EQ(activator.registeredListenerNames(), (std::vector<std::string>{"a", "b"}));

  LAEvent handled("handle me", "lockscreen", Dictionary{{"k", 1}});
  EXPECT_TRUE(activator.sendEventToListener(handled, "a"));
  LAEvent unhandled(std::nullopt, std::nullopt);
  EXPECT_FALSE(activator.sendEventToListener(unhandled, "b"));
  LAEvent nobody("handle me", "springboard");
  EXPECT_FALSE(activator.sendEventToListener(nobody, "c"));
  activator.sendAbortToListener(handled, "b");

  EXPECT_TRUE(first.received.empty());
  EXPECT_EQ(replacement.received,
            (std::vector<Value>{Dictionary{{"name", "handle me"}, {"mode", "lockscreen"}, {"userInfo", Dictionary{{"k", 1}}}}}));
  EXPECT_EQ(second.received,
            (std::vector<Value>{Dictionary{{"name", "(none)"}, {"mode", "(none)"}, {"userInfo", "(none)"}}}));
  EXPECT_EQ(second.aborted, (std::vector<std::string>{"handle me"}));
}

TEST_F(Activator, RequestLinesGetOneAnswerEach) {
  LAActivator activator(true, nullptr);
  RecordingListener listener("Title");
  activator.registerListener(&listener, "x");
  struct Case {
    const char* request;
    const char* answer;
  };
  const Case cases[] = {
      {R"({"command": "send", "listener": "x", "event": "handle me", "mode": "springboard"})", R"({"handled":true})"},
      {R"({"command": "send", "listener": "x", "event": "other", "userInfo": {"a": [1]}})", R"({"handled":false})"},
      {R"({"command": "abort", "listener": "x", "event": "gone"})", "{}"},
      {R"({"command": "list"})", R"({"listeners":[["x","Title","about x","Group"]]})"},
      {R"({"command": "send", "listener": "y"})", R"({"error":"no listener \"y\" is registered"})"},
      {R"({"command": "send"})", R"({"error":"no listener named"})"},
      {R"({"command": "send", "listener": "x", "userInfo": [1]})", R"({"error":"the user info must be a JSON object"})"},
      {R"({"command": "dance"})", R"({"error":"unknown command"})"},
      {R"(not json)", R"({"error":"the request is not a JSON object"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    EXPECT_EQ(activator.answerRequest(c.request), c.answer);
  }
  EXPECT_EQ(listener.received.size(), 2u);
  EXPECT_EQ(listener.aborted, (std::vector<std::string>{"gone"}));
}

// zntsim in another process, answered on this process's main run loop.
TEST_F(Activator, ZntsimReachesTheListenersInSpringBoard) {
  auto activator = std::make_unique<LAActivator>(true, &loop());
  RecordingListener listener("Launch");
  activator->registerListener(&listener, "ch.zenta.activator.launch");
  const auto run = [&](const std::string& arguments) {
    auto result = std::async(std::launch::async, [arguments] { return znt::testing::runZntsim(arguments); });
    while (result.wait_for(0s) != std::future_status::ready) loop().runFor(5ms);
    return result.get();
  };
  auto sent = run("activator send ch.zenta.activator.launch --event 'handle me' --mode lockscreen --user-info '{\"n\": 2}'");
  EXPECT_EQ(sent.status, 0);
  EXPECT_EQ(sent.output, "handled\n");
  EXPECT_EQ(listener.received.back(),
            Value(Dictionary{{"name", "handle me"}, {"mode", "lockscreen"}, {"userInfo", Dictionary{{"n", 2}}}}));
  sent = run("activator send ch.zenta.activator.launch");
  EXPECT_EQ(sent.output, "not handled\n");
  EXPECT_EQ(listener.received.back(),
            Value(Dictionary{{"name", "zntsim"}, {"mode", "springboard"}, {"userInfo", "(none)"}}));
  EXPECT_EQ(run("activator abort ch.zenta.activator.launch --event e").status, 0);
  EXPECT_EQ(listener.aborted, (std::vector<std::string>{"e"}));
  EXPECT_EQ(run("activator list").output, "ch.zenta.activator.launch\tLaunch\tabout ch.zenta.activator.launch\tGroup\n");
  EXPECT_EQ(run("activator send nobody 2>/dev/null").status, 1);
  EXPECT_EQ(run("activator send x --user-info '[1]' 2>/dev/null").status, 2);
  EXPECT_EQ(run("activator send 2>/dev/null").status, 2);

  activator.reset();  // no one listens any more
  EXPECT_EQ(run("activator list 2>/dev/null").status, 1);
}

}  // namespace
