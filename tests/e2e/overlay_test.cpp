// The overlay in real processes: SpringBoard with the overlay library
// injected, its logging bar on the screen snapshot, preferences changed with
// zntsim prefs and the reload notification, scripts' logs through the FIFO,
// and product client programs that are served, not served, or refused.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "springboard_fixture.h"
#include "znt/testing/value_trees.h"

namespace znt::testing {
namespace {

constexpr char kDomain[] = "ch.zenta.DebugWindowService";
constexpr char kReload[] = "ch.zenta.notification.debugwindowservice.defaults-changed";
constexpr char kIdleHint[] = "Use `sys.log` to print logs here.";
constexpr char kProductBin[] = "/var/jb/usr/local/zentara/bin";

class OverlayTest : public SpringBoardTest {
 protected:
  void SetUp() override {
    SpringBoardTest::SetUp();
    const auto started = start();
    ASSERT_EQ(started.status, 0) << started.output;
  }

  static void setPreference(const std::string& key, const std::string& json) {
    ASSERT_EQ(runZntsim("prefs write " + std::string(kDomain) + " " + key + " " + shellQuoted(json)).status, 0);
  }
  static void post(const std::string& notification) {
    ASSERT_EQ(runZntsim("notify post " + notification).status, 0);
  }

  // The bar once its key holds the value (the last bar seen otherwise).
  Value barWhen(const char* key, const Value& expected) {
    return *screenUntil([&](const Value& s) { return *(*s["bar"])[key] == expected; })["bar"];
  }

  void enableTheBar() {
    setPreference("loggingBarEnabled", "true");
    post(kReload);
    ASSERT_EQ(*barWhen("visible", true)["visible"], Value(true));
  }

  // Installs the client program at a device path, and runs it there.
  void installClient(const std::string& devicePath) {
    std::filesystem::create_directories(std::filesystem::path(hostPath(devicePath)).parent_path());
    std::filesystem::copy_file(ZNT_OVERLAY_CLIENT, hostPath(devicePath),
                               std::filesystem::copy_options::overwrite_existing);
  }
  CommandResult runClient(const std::string& devicePath, const std::string& arguments) {
    return runShellCommand(shellQuoted(hostPath(devicePath)) + " " + arguments + " 2>&1");
  }
  // A client program in the product's bin folder, with the overlay's entitlement.
  std::string productClient() {
    const std::string path = std::string(kProductBin) + "/overlayclient";
    installClient(path);
    return path;
  }

  // The touch dot of an index in a snapshot (absent when there is none).
  static Value dot(const Value& snapshot, std::size_t index) {
    const Array& touches = *snapshot["touches"]->asArray();
    return index < touches.size() ? touches[index] : Value();
  }
  static bool anyDotVisible(const Value& snapshot) {
    for (const Value& dot : *snapshot["touches"]->asArray()) {
      if (*dot["visible"] == Value(true)) return true;
    }
    return false;
  }
};

TEST_F(OverlayTest, TheBarShowsItsIdleTextInItsWindowInSpringBoardsScene) {
  const Value snapshot = screen();
  EXPECT_EQ(*snapshot["bar"], json(R"({"visible": false, "text": "Use `sys.log` to print logs here.",
                                       "background": "#00000099",
                                       "runs": [{"text": "Use `sys.log` to print logs here.", "color": "#ffffffff",
                                                 "background": null, "bold": true, "underline": 0, "size": 13}]})"))
      << "hidden until the preferences enable it";
  const Value* window = windowNamed(snapshot, "ZNTLoggingBarWindow");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(*(*window)["class"], Value("PassWindow"));
  EXPECT_EQ(*(*window)["level"], Value(1001));
  EXPECT_EQ(*(*window)["scene"], Value("SBWindowScene")) << "adopted when SpringBoard showed its home screen";
  EXPECT_EQ(*(*window)["ignoresHitTest"], Value(true));
  EXPECT_EQ(firstLabelText(*window), kIdleHint);
}

TEST_F(OverlayTest, PreferenceChangesTakeEffectOnTheReloadNotification) {
  setPreference("loggingBarEnabled", "true");
  setPreference("backgroundColor", R"("#f00")");
  EXPECT_EQ(*(*screen()["bar"])["visible"], Value(false)) << "nothing changes before the notification";
  post(kReload);
  Value bar = barWhen("visible", true);
  EXPECT_EQ(*bar["visible"], Value(true));
  EXPECT_EQ(*bar["background"], Value("#ff0000ff"));

  setPreference("visualLabelingEnabled", "true");
  post(kReload);
  EXPECT_EQ(*barWhen("text", "iPhone")["text"], Value("iPhone")) << "the device's name, without a Wi-Fi address";

  // Without "loggingBarEnabled" in the domain the preference file decides.
  ASSERT_EQ(runZntsim(std::string("prefs delete ") + kDomain).status, 0);
  writeDeviceFile("/var/mobile/Library/Preferences/ch.zenta.DebugWindowService.plist",
                  R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
                  R"(<key>loggingBarEnabled</key><false/><key>backgroundColor</key><string>#00ff00</string>)"
                  R"(</dict></plist>)");
  post(kReload);
  bar = barWhen("visible", false);
  EXPECT_EQ(*bar["visible"], Value(false));
  EXPECT_EQ(*bar["background"], Value("#00ff00ff"));
  EXPECT_EQ(*bar["text"], Value(kIdleHint)) << "visual labelling went with the domain";
}

TEST_F(OverlayTest, ALogFromAScriptBecomesColouredRunsOnTheBar) {
  enableTheBar();
  writeFile(root_ + "/log.lua", R"(sys.log("\27[31mred\27[0m plain"))");
  const auto result = runZntsim("lua " + shellQuoted(root_ + "/log.lua") + " 2>&1");
  ASSERT_EQ(result.status, 0) << result.output;
  const Value bar = barWhen("text", "red plain");
  EXPECT_EQ(*bar["runs"], json(R"([{"text": "red", "color": "#ff0000ff", "background": null, "bold": true,
                                     "underline": 0, "size": 13},
                                    {"text": " plain", "color": "#ffffffff", "background": null, "bold": true,
                                     "underline": 0, "size": 13}])"));

  // A script's end brings the idle text back.
  post("ch.zenta.notification.task.end");
  EXPECT_EQ(*barWhen("text", kIdleHint)["text"], Value(kIdleHint));
}

TEST_F(OverlayTest, AClientsTouchesShowAsDotsWhileTheIndicatorsAreOn) {
  const std::string client = productClient();
  EXPECT_EQ(runClient(client, "-client touch 0 0.5 0.5 on").output, "true\n");
  setPreference("touchIndicatorEnabled", "true");
  post(kReload);
  // Updates are dropped while the indicators are off: wait for one that shows.
  Value snapshot = screenUntil([&](const Value& s) {
    if (!s["touches"]->asArray()->empty()) return true;
    (void)runClient(client, "-client touch 0 0.5 0.5 on");
    return false;
  });
  ASSERT_EQ(snapshot["touches"]->asArray()->size(), 30u);
  EXPECT_EQ(dot(snapshot, 0), json(R"({"index": 0, "visible": true, "center": [187.5, 333.5], "color": "#e74c3cff"})"));

  EXPECT_EQ(runClient(client, "-client touch 29 0.25 0.75 on").output, "true\n");
  EXPECT_EQ(runClient(client, "-client touch 30 0.1 0.1 on").output, "true\n") << "sent, and ignored";
  snapshot = screenUntil([](const Value& s) { return *dot(s, 29)["visible"] == Value(true); });
  EXPECT_EQ(dot(snapshot, 29),
            json(R"({"index": 29, "visible": true, "center": [93.75, 500.25], "color": "#1abc9cff"})"));
  EXPECT_EQ(snapshot["touches"]->asArray()->size(), 30u);

  post("ch.zenta.notification.dismissal.touch.show_pose");
  snapshot = screenUntil([](const Value& s) { return !anyDotVisible(s); });
  EXPECT_FALSE(anyDotVisible(snapshot));
  EXPECT_EQ(*dot(snapshot, 0)["center"], json("[187.5, 333.5]")) << "hidden where they were";
}

// A script's touches travel as HID events to SpringBoard, which reports the
// fingers it receives to the overlay: finger n is dot n - 1, at the native
// position whatever the script's orientation.
TEST_F(OverlayTest, AScriptsInjectedTouchesShowAsDots) {
  setPreference("touchIndicatorEnabled", "true");
  post(kReload);
  writeFile(root_ + "/two.lua", "touch.on(1, 375, 667) touch.on(2, 150.9, 1000)");
  // Touches are dropped until the reload is read: run until they show.
  Value snapshot = screenUntil([&](const Value& s) {
    if (!s["touches"]->asArray()->empty() && *dot(s, 1)["visible"] == Value(true)) return true;
    const auto result = runZntsim("lua " + shellQuoted(root_ + "/two.lua") + " 2>&1");
    EXPECT_EQ(result.status, 0) << result.output;
    return false;
  });
  EXPECT_EQ(dot(snapshot, 0), json(R"({"index": 0, "visible": true, "center": [187.5, 333.5], "color": "#e74c3cff"})"));
  // Finger 2 at the truncated (150, 1000) of 750 x 1334 pixels: (75, 500) points, to rounding.
  const Value second = dot(snapshot, 1);
  EXPECT_EQ(*second["visible"], Value(true));
  EXPECT_EQ(*second["color"], Value("#e67e22ff"));
  const Array& center = *second["center"]->asArray();
  EXPECT_NEAR(center.at(0).asNumber()->toDouble(), 75, 1e-9);
  EXPECT_NEAR(center.at(1).asNumber()->toDouble(), 500, 1e-9);

  // In landscape (home on the right) the point (667, 375) is the native centre.
  writeFile(root_ + "/lift.lua", "touch.init(1) touch.on(1, 600, 100) touch.move(1, 667, 375) touch.off(1)");
  const auto result = runZntsim("lua " + shellQuoted(root_ + "/lift.lua") + " 2>&1");
  ASSERT_EQ(result.status, 0) << result.output;
  snapshot = screenUntil([](const Value& s) { return *dot(s, 0)["visible"] == Value(false); });
  EXPECT_EQ(dot(snapshot, 0), json(R"({"index": 0, "visible": false, "center": [187.5, 333.5], "color": "#e74c3cff"})"))
      << "lifted where it was moved to";
  EXPECT_EQ(*dot(snapshot, 1)["visible"], Value(true)) << "finger 2 of the first script is still down";
}

TEST_F(OverlayTest, TheStatusBarMarksARunningScriptWhileTheBarIsOff) {
  setPreference("runningIndicatorEnabled", "true");
  setPreference("recordingIndicatorEnabled", "true");
  post(kReload);
  const auto overrides = [&](const char* expected) {
    return *(*screenUntil([&](const Value& s) { return *(*s["statusBar"])["overrides"] == json(expected); })
                  ["statusBar"])["overrides"];
  };
  // The reload is asynchronous too: repeat the begin until its marker shows.
  const Value running = *(*screenUntil([&](const Value& s) {
                             if (!(*s["statusBar"])["overrides"]->asArray()->empty()) return true;
                             post("ch.zenta.notification.task.begin");
                             return false;
                           })["statusBar"])["overrides"];
  EXPECT_EQ(running, json("[32768]"));
  post("ch.zenta.notification.record.begin");
  EXPECT_EQ(overrides("[1024, 32768]"), json("[1024, 32768]"));
  post("ch.zenta.notification.task.end");
  post("ch.zenta.notification.record.end");
  EXPECT_EQ(overrides("[]"), json("[]"));

  // With the bar on, a script's start is not marked.
  enableTheBar();
  post("ch.zenta.notification.task.begin");
  // A change posted after it shows that SpringBoard has had it.
  setPreference("backgroundColor", R"("#0000ff")");
  post(kReload);
  EXPECT_EQ(*barWhen("background", "#0000ffff")["background"], Value("#0000ffff"));
  EXPECT_EQ(*(*screen()["statusBar"])["overrides"], json("[]"));
}

TEST_F(OverlayTest, ZntsimOverlaySendsAsAProductClient) {
  setPreference("touchIndicatorEnabled", "true");
  post(kReload);
  const Value snapshot = screenUntil([](const Value& s) {
    return runZntsim("overlay touch 3 0.2 0.4 on").status == 0 && !s["touches"]->asArray()->empty();
  });
  EXPECT_EQ(dot(snapshot, 3), json(R"({"index": 3, "visible": true, "center": [75, 266.8], "color": "#3498dbff"})"));
  EXPECT_EQ(runZntsim("overlay color '#00ff00'").status, 0);
  EXPECT_EQ(*barWhen("background", "#00ff00ff")["background"], Value("#00ff00ff"));
  const auto frame = runZntsim("overlay webview frame 12");
  EXPECT_EQ(frame.status, 0);
  EXPECT_EQ(frame.output, "{}\n") << "no such web view";
  EXPECT_EQ(runZntsim("overlay touch 3 0.2 on 2>/dev/null").status, 2);

  ASSERT_EQ(runZntsim("springboard stop").status, 0);
  started_ = false;
  const auto refused = runZntsim("overlay touch 3 0.2 0.4 on 2>&1");
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.output.find("the overlay server did not take the message"), std::string::npos) << refused.output;
  EXPECT_EQ(runZntsim("overlay color '#00ff00'").status, 0) << "lenient: lost without a word";
}

TEST_F(OverlayTest, OnlyTheProductsProgramsGetAClient) {
  struct Case {
    const char* path;
    const char* arguments;
    const char* reply;  // of a strict two-way send: {} when served, null without a client channel
  } cases[] = {
      {"/var/jb/usr/local/zentara/bin/overlayclient", "-client frame 7", "{}"},
      {"/var/jb/usr/local/zentara/bin/overlayclient", "frame 7 -client", "{}"},
      {"/var/jb/usr/local/zentara/bin/zntengined", "frame 7", "{}"},
      {"/var/jb/usr/local/zentara/bin/overlayclient", "frame 7", "null"},
      {"/var/jb/usr/bin/overlayclient", "-client frame 7", "null"},
      {"/usr/bin/overlayclient", "-client frame 7", "null"},
      // The product's folder is compared without its jailbreak root.
      {"/usr/local/zentara/bin/overlayclient", "-client frame 7", "{}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + c.arguments);
    installClient(c.path);
    const auto result = runClient(c.path, c.arguments);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, std::string(c.reply) + "\n");
  }
}

TEST_F(OverlayTest, AnUnentitledProgramsMessagesAreRefused) {
  const std::string client = productClient();
  writeFile(root_ + "/denied.plist",
            R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
            R"(<key>ch.zenta.zentara.debug.allowed</key><false/></dict></plist>)");
  ASSERT_EQ(runZntsim("sign " + shellQuoted(root_ + "/denied.plist") + " " + shellQuoted(hostPath(client))).status, 0);

  EXPECT_EQ(runClient(client, "-client color '#ff0000'").output, "sent\n") << "lenient: the caller is not told";
  EXPECT_EQ(runClient(client, "-client frame 7").output, "null\n") << "strict: the send fails";
  EXPECT_EQ(runClient(client, R"(send TWO '{"selector": "_frameInfoOfWebViewWithIdentifier:", "arguments": [7]}')")
                .output.rfind("failed: ", 0),
            0u);

  // An entitled program is served after it, and the refused colour never arrived.
  const std::string entitled = std::string(kProductBin) + "/overlayclient2";
  installClient(entitled);
  EXPECT_EQ(runClient(entitled, "-client frame 7").output, "{}\n");
  EXPECT_EQ(*(*screen()["bar"])["background"], Value("#00000099"));
  EXPECT_EQ(runClient(entitled, "-client color '#0000ff'").output, "sent\n");
  EXPECT_EQ(*barWhen("background", "#0000ffff")["background"], Value("#0000ffff"));
}

TEST_F(OverlayTest, BadRequestsExecuteNothingAndTheServerGoesOn) {
  const std::string client = productClient();
  struct Case {
    const char* kind;
    const char* request;
    const char* output;
  } cases[] = {
      {"TWO", R"({"selector": "_frameInfoOfWebViewWithIdentifier:", "arguments": [424242]})", "{}"},
      {"TWO", R"({"selector": "frameInfoOfWebViewWithIdentifier:", "arguments": [1]})", "{}"},
      {"TWO", R"({"selector": "dealloc", "arguments": []})", "{}"},
      {"TWO", R"({"arguments": ["#ff0000"]})", "{}"},
      {"TWO", R"({"selector": "setLogBarColorInHexString:", "arguments": ["#ff0000", 1]})", "{}"},
      {"TWO", R"({"selector": "setLogBarColorInHexString:", "arguments": [255]})", "{}"},
      {"TWO", R"({"selector": "setLogBarColorInHexString:", "arguments": "#ff0000"})", "{}"},
      {"ONE", R"({"selector": "setLogBarColorInHexString:", "arguments": [["#ff0000"]]})", "sent"},
      {"ONE", R"({"selector": 7, "arguments": ["#ff0000"]})", "sent"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    const auto result = runClient(client, std::string("send ") + c.kind + " " + shellQuoted(c.request));
    EXPECT_EQ(result.output, std::string(c.output) + "\n");
  }
  EXPECT_EQ(runClient(client, "garbage").output, "closed\n") << "a malformed frame closes its connection";

  // None of them coloured the bar, and the server still serves.
  EXPECT_EQ(*(*screen()["bar"])["background"], Value("#00000099"));
  EXPECT_EQ(runClient(client, R"(send ONE '{"selector": "setLogBarColorInHexString:", "arguments": ["#0f0"]}')").output,
            "sent\n");
  EXPECT_EQ(*barWhen("background", "#00ff00ff")["background"], Value("#00ff00ff"));
  EXPECT_EQ(runClient(client, R"(send TWO '{"selector": "_frameInfoOfWebViewWithIdentifier:"}')").output, "{}\n")
      << "a missing argument is null: no such web view";
}

}  // namespace
}  // namespace znt::testing
