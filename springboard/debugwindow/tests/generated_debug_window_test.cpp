// The service object in both roles, talking over a real messaging center:
// what clients send, what the server executes, preferences, notifications
// and the logging bar.
#include "generated_debug_window.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <set>
#include <thread>

#include "remote_operations.h"
#include "znt/foundation/device_profile.h"
#include "znt/foundation/property_list.h"
#include "znt/foundation/user_defaults.h"
#include "znt/testing/run_loop_fixture.h"
#include "znt/toast/toast.h"
#include "znt/uikit/ui_status_bar_server.h"

namespace znt::debugwindow {
namespace {

using namespace std::chrono_literals;

class DebugWindowTest : public testing::MainRunLoopTest {
 protected:
  void SetUp() override {
    MainRunLoopTest::SetUp();
    toast::ToastManager::shared() = toast::ToastManager{};
  }
  void TearDown() override {
    server_.reset();
    toast::ToastManager::shared() = toast::ToastManager{};
    recorder_.reset();
    RunLoop::main().runFor(10ms);
    MainRunLoopTest::TearDown();
  }


  // Runs fn on another thread (client sends block) while the main loop runs.
  template <typename F>
  auto onClientThread(F fn) {
    auto future = std::async(std::launch::async, fn);
    runMainUntil([&] { return future.wait_for(0s) == std::future_status::ready; });
    return future.get();
  }

  void startServer() {
    server_ = std::make_unique<GeneratedDebugWindow>(Role::Server);
    std::string error;
    ASSERT_TRUE(server_->startServer(&error)) << error;
  }

  // A stand-in server that records the requests it gets.
  void startRecorder() {
    recorder_ = CourierXpcMessagingCenter::centerNamed(kMessagingCenterName, DispatchQueue::main());
    for (const char* name : {kOneWayMessage, kTwoWayMessage}) {
      recorder_->registerForMessageName(name, [this](const std::string& message, const Dictionary& info) {
        requests_.emplace_back(message, info);
        return Value(Dictionary{{"recorded", true}});
      });
    }
    ASSERT_TRUE(recorder_->runServerProtectedByEntitlement(kDebugEntitlement));
  }

  static std::unique_ptr<GeneratedDebugWindow> connectedClient() {
    auto client = std::make_unique<GeneratedDebugWindow>(Role::Client);
    client->runAsClient();
    return client;
  }

  void setPreference(const char* key, Value value) {
    ASSERT_TRUE(NSUserDefaults::standardUserDefaults().setObject(value, key, kPreferencesDomain));
  }

  void notifyAndWait(const char* name, const std::function<bool()>& done) {
    ASSERT_TRUE(postNotification(name));
    ASSERT_TRUE(runMainUntil(done)) << name;
  }

  // Writes to the logging FIFO as a script does, then waits for the bar.
  void log(std::string_view text) {
    const int fd = ::open(hostPath(kLogFifoPath).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
  }

  // True once the reader has taken everything written so far.
  bool fifoIsDrained() {
    const int fd = ::open(hostPath(kLogFifoPath).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    int pending = -1;
    ::ioctl(fd, FIONREAD, &pending);
    ::close(fd);
    return pending == 0;
  }

  std::unique_ptr<GeneratedDebugWindow> server_;
  std::shared_ptr<CourierXpcMessagingCenter> recorder_;
  std::vector<std::pair<std::string, Dictionary>> requests_;
};

TEST_F(DebugWindowTest, ClientsSendThePrivateFormsRequests) {
  startRecorder();
  auto client = connectedClient();
  struct Case {
    const char* name;
    std::function<void(GeneratedDebugWindow&)> call;
    const char* message;
    const char* selector;
    Array arguments;
  };
  const Case cases[] = {
      {"toast", [](auto& c) { c.makeToast("hi", 1.5, "top", 3); }, kOneWayMessage,
       "_makeToast:duration:position:orientation:", Array{"hi", 1.5, "top", std::int64_t{3}}},
      {"toast without a message", [](auto& c) { c.makeToast(std::nullopt, 1.5, "top", 3); }, kOneWayMessage,
       "_makeToast:duration:position:orientation:", Array{}},
      {"hide web view", [](auto& c) { c.hideWebViewWithIdentifier(3); }, kOneWayMessage,
       "_hideWebViewWithIdentifier:destroy:", Array{std::int64_t{3}, false}},
      {"destroy web view", [](auto& c) { c.destroyWebViewWithIdentifier(3); }, kOneWayMessage,
       "_hideWebViewWithIdentifier:destroy:", Array{std::int64_t{3}, true}},
      {"touch", [](auto& c) { c.updateDebugIndicatorForTouch(2, {1.5, 2.5}, true); }, kOneWayMessage,
       "_updateDebugIndicatorForTouch:withPointInWindowCoordinates:isTouching:", Array{2u, Array{1.5, 2.5}, true}},
      {"bar colour", [](auto& c) { c.setLogBarColorInHexString("#f00"); }, kOneWayMessage,
       "setLogBarColorInHexString:", Array{"#f00"}},
      {"hide toasts", [](auto& c) { c.hideToasts(); }, kOneWayMessage, "hideToasts", Array{}},
      {"frame", [](auto& c) { (void)c.frameInfoOfWebViewWithIdentifier(7); }, kTwoWayMessage,
       "_frameInfoOfWebViewWithIdentifier:", Array{std::int64_t{7}}},
      {"eval", [](auto& c) { (void)c.evalJavaScript("1+1", 7); }, kTwoWayMessage,
       "_evalJavaScript:inWebViewWithIdentifier:", Array{"1+1", std::int64_t{7}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    requests_.clear();
    onClientThread([&] { c.call(*client); });
    ASSERT_TRUE(runMainUntil([&] { return !requests_.empty(); }));
    EXPECT_EQ(requests_[0].first, c.message);
    EXPECT_EQ(requests_[0].second, (Dictionary{{"selector", c.selector}, {"arguments", c.arguments}}));
  }
}

TEST_F(DebugWindowTest, TheServerExecutesTableOperationsAndAnswersTwoWayOnes) {
  startServer();
  auto client = connectedClient();
  const auto frame = onClientThread([&] { return client->frameInfoOfWebViewWithIdentifier(99); });
  ASSERT_TRUE(frame) << "an unknown web view is an empty reply, not an error";
  EXPECT_TRUE(frame->empty());

  onClientThread([&] { client->makeToast("hello", 30, toast::kPositionTop, 1); });
  ASSERT_TRUE(runMainUntil([&] { return !server_->toasts().empty(); }));
  EXPECT_EQ(server_->toasts()[0].message, "hello");
  EXPECT_EQ(server_->toasts()[0].position, "top");
  EXPECT_EQ(server_->toasts()[0].duration, 30);

  onClientThread([&] { client->makeToast(std::nullopt, 30, toast::kPositionTop, 1); });
  onClientThread([&] { client->setLogBarColorInHexString("#ff000080"); });
  ASSERT_TRUE(runMainUntil([&] { return server_->loggingBar().background() == colorWithHex("#ff000080"); }));
  EXPECT_EQ(server_->toasts().size(), 1u) << "a toast without a message shows nothing";

  // On the server itself the operation acts at once, without a message.
  server_->makeToast("direct", 30, toast::kPositionBottom, 1);
  EXPECT_EQ(server_->toasts().back().message, "direct");
}

TEST_F(DebugWindowTest, BadRequestsExecuteNothingAndTheServerGoesOn) {
  startServer();
  auto center = CourierXpcMessagingCenter::centerNamed(kMessagingCenterName);
  const Dictionary bad[] = {
      {{"selector", "setShouldShowTouches:"}, {"arguments", Array{true}}},
      {{"selector", "makeToast:duration:position:orientation:"}, {"arguments", Array{"public form"}}},
      {{"selector", "_makeToast:duration:position:orientation:"}, {"arguments", Array{"a", 1.0, "top", 1, "extra"}}},
      {{"selector", "_makeToast:duration:position:orientation:"}, {"arguments", Array{5, 1.0, "top", 1}}},
      {{"selector", "_makeToast:duration:position:orientation:"}, {"arguments", "not an array"}},
      {{"selector", 7}, {"arguments", Array{}}},
      {{"arguments", Array{"no selector"}}},
  };
  for (const auto& request : bad) {
    for (const char* message : {kOneWayMessage, kTwoWayMessage}) {
      SCOPED_TRACE(Value(request).description() + " as " + message);
      const auto reply = onClientThread([&]() -> std::optional<Value> {
        if (std::string(message) == kOneWayMessage) {
          return center->sendMessageName(message, request) ? std::optional<Value>(Value()) : std::nullopt;
        }
        return center->sendMessageAndReceiveReplyName(message, request);
      });
      ASSERT_TRUE(reply);
      if (std::string(message) == kTwoWayMessage) {
        EXPECT_EQ(*reply, Value(Dictionary{}));
      }
    }
  }
  const auto frame = onClientThread([&] {
    return center->sendMessageAndReceiveReplyName(
        kTwoWayMessage, Dictionary{{"selector", "_frameInfoOfWebViewWithIdentifier:"}, {"arguments", Array{1}}});
  });
  ASSERT_TRUE(frame) << "the server still serves";
  EXPECT_TRUE(server_->toasts().empty());
  EXPECT_FALSE(server_->shouldShowTouches());
}

TEST_F(DebugWindowTest, WithoutAChannelLenientSendsDoNothingAndStrictOnesFail) {
  GeneratedDebugWindow client(Role::Client);
  client.makeToast("lost", 1.0, "top", 1);
  EXPECT_FALSE(client.updateDebugIndicatorForTouch(0, {1, 1}, true));
  EXPECT_FALSE(client.destroyAllWebViews());
  EXPECT_FALSE(client.frameInfoOfWebViewWithIdentifier(1));

  // A channel but no server: the same.
  client.runAsClient();
  EXPECT_FALSE(client.showWebViewWithAttributes(Dictionary{}));
  EXPECT_FALSE(client.evalJavaScript("1", 1));
}

TEST_F(DebugWindowTest, TheWrongRoleIsAnAssertionFailure) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(GeneratedDebugWindow(Role::Client).runAsServer(), "must be server");
  EXPECT_DEATH(GeneratedDebugWindow(Role::Server).runAsClient(), "must be client");
}

TEST_F(DebugWindowTest, PreferencesDriveTheBarAndReloadOnTheirNotification) {
  startServer();
  EXPECT_FALSE(server_->loggingBar().visible());
  EXPECT_FALSE(server_->hasLogReader());
  EXPECT_EQ(server_->loggingBar().background(), colorWithHex("#00000099"));
  EXPECT_EQ(server_->loggingBar().text().plainText(), "Use `sys.log` to print logs here.");

  setPreference("loggingBarEnabled", true);
  setPreference("touchIndicatorEnabled", true);
  setPreference("backgroundColor", "#f00");
  notifyAndWait(kDefaultsChangedNotification, [&] { return server_->loggingBar().visible(); });
  EXPECT_TRUE(server_->hasLogReader());
  EXPECT_TRUE(server_->shouldShowTouches());
  EXPECT_EQ(server_->loggingBar().background(), colorWithHex("#ff0000ff"));

  // A colour without "#" is kept but never applied.
  setPreference("backgroundColor", "00000099");
  server_->reloadPreferences();
  EXPECT_EQ(server_->preferences().backgroundColor, "00000099");
  EXPECT_EQ(server_->loggingBar().background(), colorWithHex("#ff0000ff"));

  setPreference("loggingBarEnabled", false);
  server_->reloadPreferences();
  EXPECT_FALSE(server_->loggingBar().visible());
  EXPECT_FALSE(server_->hasLogReader());
}

TEST_F(DebugWindowTest, LogChunksBecomeColouredRunsUntilTheTaskEnds) {
  setPreference("loggingBarEnabled", true);
  startServer();
  log("\x1b[31mred \x1b[0mplain");
  ASSERT_TRUE(runMainUntil([&] { return server_->loggingBar().text().plainText() == "red plain"; }));
  const Value expected = Array{
      Dictionary{{"text", "red "}, {"color", "#ff0000ff"}, {"background", Value::null()}, {"bold", true},
                 {"underline", 0}},
      Dictionary{{"text", "plain"}, {"color", "#ffffffff"}, {"background", Value::null()}, {"bold", true},
                 {"underline", 0}},
  };
  EXPECT_EQ(*server_->loggingBar().snapshot()["runs"], expected);

  log("a\nb");
  ASSERT_TRUE(runMainUntil([&] { return server_->loggingBar().text().plainText() == "a b"; }));
  log("bad \xff chunk");
  ASSERT_TRUE(runMainUntil([&] { return fifoIsDrained(); }));
  RunLoop::main().runFor(50ms);
  EXPECT_EQ(server_->loggingBar().text().plainText(), "a b") << "a chunk that is not UTF-8 is dropped";
  log("hello\n");
  ASSERT_TRUE(runMainUntil([&] { return server_->loggingBar().text().plainText() == "hello "; }));

  server_->setLogBarColorInHexString("#12345");  // queued: the main loop is not running here
  EXPECT_TRUE(runMainUntil([&] { return !server_->loggingBar().background(); }))
      << "a wrong length clears the background";
  notifyAndWait("ch.zenta.notification.task.end",
                [&] { return server_->loggingBar().text().plainText() == "Use `sys.log` to print logs here."; });
  EXPECT_EQ(server_->loggingBar().background(), colorWithHex("#00000099"));
}

TEST_F(DebugWindowTest, VisualLabellingNamesTheDevice) {
  DeviceProfile profile;
  profile.deviceName = "Lab 7";
  profile.wifiInterface = "lo";
  ASSERT_TRUE(profile.save());
  setPreference("visualLabelingEnabled", true);
  startServer();
  EXPECT_EQ(server_->loggingBar().text().plainText(), "Lab 7 (127.0.0.1)");

  profile.wifiInterface.clear();
  ASSERT_TRUE(profile.save());
  server_->refreshIdleText();
  EXPECT_EQ(server_->loggingBar().text().plainText(), "Lab 7");
}

TEST_F(DebugWindowTest, NotificationsShowToastsAndIndicators) {
  DeviceProfile profile;
  profile.preferredLanguages = {"zh-Hans-CN"};
  ASSERT_TRUE(profile.save());
  setPreference("runningIndicatorEnabled", true);
  setPreference("recordingIndicatorEnabled", true);
  startServer();
  (void)UIStatusBarServer::serverClass();  // SpringBoard has one
  const auto overrides = [] {
    const auto in = UIStatusBarServer::styleOverrides();
    return std::set<int>(in.begin(), in.end());
  };

  // The event toasts stay their 2.4 s: look for each by its text.
  const auto shows = [&](const char* text) {
    const auto toasts = server_->toasts();
    return std::any_of(toasts.begin(), toasts.end(), [&](const Toast& t) {
      return t.message == text && t.position == "bottom" && t.orientation == 1 && t.duration == 2.0;
    });
  };
  notifyAndWait("ch.zenta.notification.task.end.hint", [&] { return shows("脚本已停止"); });

  notifyAndWait("ch.zenta.notification.task.begin", [&] { return overrides().count(kRunningStatusBarOverride); });
  notifyAndWait("ch.zenta.notification.task.end", [&] { return !overrides().count(kRunningStatusBarOverride); });

  // With the bar enabled, recording shows its toast but no indicator.
  setPreference("loggingBarEnabled", true);
  server_->reloadPreferences();
  notifyAndWait("ch.zenta.notification.record.begin", [&] { return shows("即将开始录制"); });
  EXPECT_TRUE(overrides().empty());

  setPreference("loggingBarEnabled", false);
  server_->reloadPreferences();
  notifyAndWait("ch.zenta.notification.record.begin", [&] { return overrides().count(kRecordingStatusBarOverride); });
  notifyAndWait("ch.zenta.notification.record.end", [&] { return overrides().empty() && shows("即将结束录制"); });

  server_->showToastActivity();
  notifyAndWait("ch.zenta.notification.dismissal.sys.toast", [&] { return !server_->toastActivity(); });

  setPreference("touchIndicatorEnabled", true);
  server_->reloadPreferences();
  server_->updateDebugIndicatorForTouch(4, {10, 20}, true);
  ASSERT_FALSE(server_->debugTouchViews()[4]->isHidden());
  notifyAndWait("ch.zenta.notification.dismissal.touch.show_pose",
                [&] { return server_->debugTouchViews()[4]->isHidden(); });
}

TEST(DictionaryRepresentationWithError, UserInfoMadeSafeForPropertyLists) {
  struct Case {
    const char* name;
    Value userInfo;
    Value expected;
  };
  const Case cases[] = {
      {"none", Value(), Dictionary{}},
      {"plain", Dictionary{{"reason", "x"}}, Dictionary{{"reason", "x"}}},
      {"not a dictionary", "text", Dictionary{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Dictionary record =
        GeneratedDebugWindow::dictionaryRepresentationWithError(NSError{"ch.zenta.error.test", 42, c.userInfo});
    EXPECT_EQ(record, (Dictionary{{"userInfo", c.expected}, {"domain", "ch.zenta.error.test"}, {"code", 42}}));
  }
}

}  // namespace
}  // namespace znt::debugwindow
