// GeneratedDebugWindow through the runtime, as product code in other
// processes reaches it, and the launch hook in SpringBoard. Each case runs in
// a process of its own, so each has a fresh shared service object.
#include "runtime_class.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <future>

#include "generated_debug_window.h"
#include "znt/foundation/device_root.h"
#include "znt/runtime/readiness.h"
#include "znt/runtime/runtime.h"
#include "znt/testing/run_loop_fixture.h"

namespace znt::debugwindow {
namespace {

using namespace std::chrono_literals;

class RuntimeClassTest : public testing::MainRunLoopTest {
 protected:
  void SetUp() override {
    MainRunLoopTest::SetUp();
    registerGeneratedDebugWindowClass();
  }

  static Value send(const Value& receiver, std::string_view selector, const Array& arguments = {}) {
    std::string error;
    const auto result = runtime::sendMessage(receiver, selector, arguments, &error);
    EXPECT_TRUE(result) << error;
    return result ? *result : Value();
  }

  static Value classValue() { return objc_getClass("GeneratedDebugWindow")->value(); }
};

TEST_F(RuntimeClassTest, ProductCodeFindsTheClassAndItsSharedClient) {
  ASSERT_NE(objc_getClass("GeneratedDebugWindow"), nullptr);
  EXPECT_EQ(send(classValue(), "messagingCenterName"), Value("ch.zenta.DebugWindowService"));
  EXPECT_EQ(send(classValue(), "localizedString:", {"CANCEL"}), Value("Cancel"));
  EXPECT_EQ(send(classValue(), "localizedString:", {"Alert"}), Value("Alert"));
  const Value color = objc_getClass("UIColor")->value();
  EXPECT_EQ(send(color, "znte_colorWithHex:", {"#ff000080"}), Value(Array{1.0, 0.0, 0.0, 128 / 255.0}));
  EXPECT_EQ(send(color, "znte_colorWithHex:", {"#12345"}), Value::null());

  const Value client = send(classValue(), "sharedClient");
  ASSERT_TRUE(client.asObject());
  EXPECT_EQ(send(client, "role"), Value(0u));
  // Without a channel, strict sends fail and lenient ones vanish.
  EXPECT_EQ(send(client, "frameInfoOfWebViewWithIdentifier:", {3}), Value::null());
  EXPECT_EQ(send(client, "destroyAllWebViews"), Value(false));
  EXPECT_TRUE(send(client, "makeToast:duration:position:orientation:", {"hi", 1.0, "top", 1}).isAbsent());
  // The process's object has its role for good.
  EXPECT_EQ(send(classValue(), "sharedServer"), Value::null());
  EXPECT_EQ(send(classValue(), "sharedClient"), client) << "the same object";
}

// The server made at launch lives as long as its process, so the launch runs
// in a child process of its own; it exits 0 when every check held.
bool launchStartsTheServer() {
  bool ok = true;
  auto check = [&ok](bool condition, const char* what) {
    if (!condition) std::fprintf(stderr, "failed: %s\n", what);
    ok = ok && condition;
  };
  int launches = 0;
  runtime::Class& springBoard = runtime::registerClass("SpringBoard");
  springBoard.addMethod("applicationDidFinishLaunching:", [&](const Value&, const Array&) {
    ++launches;
    return Value();
  });
  runtime::Class& scene = runtime::registerClass("SBWindowScene", &UIWindowScene::sceneClass());
  const std::string socket = devicePath(CourierXpcMessagingCenter::socketPath(kMessagingCenterName));
  check(installSpringBoardHooks(), "the hooks are installed");
  check(runtime::pendingReadinessHolds() == std::vector<std::string>{"overlay server"}, "readiness is held");
  check(!std::filesystem::exists(socket), "no server before the launch");

  (void)runtime::sendMessage(runtime::makeInstanceValue(springBoard), "applicationDidFinishLaunching:",
                             {Value::null()});
  check(launches == 1, "SpringBoard's own work runs");
  check(runtime::pendingReadinessHolds().empty(), "readiness is released");
  check(std::filesystem::exists(socket), "the server listens");
  GeneratedDebugWindow* server = GeneratedDebugWindow::existingShared();
  check(server && server->role() == Role::Server, "the process's object is the server");
  check(server && server->loggingBar().text().plainText() == "Use `sys.log` to print logs here.", "idle text");

  // A window shown in a SpringBoard scene hands the scene to the overlay,
  // which moves the bar into it.
  const auto sbScene = runtime::makeInstance<UIWindowScene>(scene);
  const auto home = UIView::make<UIWindow>();
  home->setWindowScene(sbScene);
  home->makeKeyAndVisible();
  check(server && server->windowScene() == sbScene, "the scene is adopted");
  check(server && server->loggingBar().window()->windowScene() == sbScene, "the bar window is in the scene");
  check(server && server->loggingBar().label()->frame().origin.y == 4, "below the scene's top inset of 20 less 16");

  // A client in another thread is served by it.
  GeneratedDebugWindow client(Role::Client);
  client.runAsClient();
  auto reply = std::async(std::launch::async, [&] { return client.frameInfoOfWebViewWithIdentifier(5); });
  testing::runLoopUntil(RunLoop::main(), [&] { return reply.wait_for(0s) == std::future_status::ready; });
  const auto frame = reply.get();
  check(frame && frame->empty(), "an unknown web view's frame is an empty reply");
  return ok;
}

TEST_F(RuntimeClassTest, SpringBoardsLaunchStartsTheServerAndReleasesReadiness) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(launchStartsTheServer() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

TEST_F(RuntimeClassTest, WithoutSpringBoardNoHookIsInstalledAndNothingIsHeld) {
  EXPECT_FALSE(installSpringBoardHooks());
  (void)UIWindowScene::sceneClass();
  EXPECT_FALSE(installSpringBoardHooks()) << "a scene class alone is not SpringBoard";
  EXPECT_TRUE(runtime::pendingReadinessHolds().empty());
}

}  // namespace
}  // namespace znt::debugwindow
