// The overlay's web views in real processes: SpringBoard with the overlay
// injected and the WebKit stand-in, driven by zntsim as a product client and
// by the product's lua, looked at through zntsim screen.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "springboard_fixture.h"
#include "znt/testing/value_trees.h"

namespace znt::testing {
namespace {

using namespace std::chrono_literals;

class OverlayWebViewTest : public SpringBoardTest {
 protected:
  void SetUp() override {
    SpringBoardTest::SetUp();
    const auto started = start();
    ASSERT_EQ(started.status, 0) << started.output;
  }

  static void show(const std::string& attributes) {
    ASSERT_EQ(runZntsim("overlay webview show " + shellQuoted(attributes)).status, 0) << attributes;
  }
  // What zntsim printed for an overlay request that answers, as a value.
  static Value reply(const std::string& arguments) {
    const auto result = runZntsim("overlay webview " + arguments);
    EXPECT_EQ(result.status, 0) << arguments;
    return json(result.output);
  }
  static std::future<CommandResult> replyLater(const std::string& arguments) {
    return std::async(std::launch::async, [arguments] { return runZntsim("overlay webview " + arguments); });
  }

  static const Value* webView(const Value& snapshot, std::int64_t id) {
    for (const Value& view : *snapshot["webViews"]->asArray()) {
      if (*view["id"] == Value(id)) return &view;
    }
    return nullptr;
  }
  static bool hasPassWindow(const Value& snapshot) {
    for (const Value& window : *snapshot["windows"]->asArray()) {
      if (*window["class"] == Value("PassWindow") && *window["level"] != Value(1001)) return true;
    }
    return false;
  }
};

TEST_F(OverlayWebViewTest, APanelIsShownAndItsJavaScriptAnswers) {
  show(R"({"id": 1, "html": "<p>panel</p><script>var base = 40;</script>"})");
  EXPECT_EQ(reply("frame 1"), json(R"({"x": 0, "y": 0, "width": 0, "height": 0, "level": 1101})"))
      << "a page with no frame yet: there, but nothing to see";
  show(R"({"id": 1, "x": 0, "y": 100, "width": 300, "height": 200})");
  const Value snapshot = screen();
  const Value* panel = webView(snapshot, 1);
  ASSERT_TRUE(panel);
  EXPECT_EQ(*(*panel)["frame"], json("[0, 100, 300, 200]"));
  EXPECT_EQ(*(*panel)["visible"], Value(true));
  EXPECT_EQ(*(*panel)["html"], Value("<p>panel</p><script>var base = 40;</script>"));

  EXPECT_EQ(reply("eval 1 '1+1'"), json(R"({"reply": true, "result": 2})"));
  EXPECT_EQ(reply("eval 1 'base + 2'"), json(R"({"reply": true, "result": 42})"));
  EXPECT_EQ(reply("eval 1 \"({name: 'panel', sizes: [1, 2.5], on: true})\""),
            json(R"({"reply": true, "result": {"name": "panel", "sizes": [1, 2.5], "on": true}})"));
  EXPECT_EQ(reply("eval 1 \"throw new Error('boom')\""), json(R"({"reply": true, "error": {
      "domain": "WKErrorDomain", "code": 4,
      "userInfo": {"NSLocalizedDescription": "A JavaScript exception occurred", "WKJavaScriptExceptionMessage": "Error: boom",
                   "WKJavaScriptExceptionLineNumber": 1, "WKJavaScriptExceptionSourceURL": "http://127.0.0.1:46952/"}}})"));
  EXPECT_EQ(reply("eval 2 '1+1'"), json("{}")) << "no such web view";
}

TEST_F(OverlayWebViewTest, BadAttributesAndIdentifiersLeaveNothingBehind) {
  show(R"({"id": "3", "html": "<p/>", "x": 1, "y": 1, "width": 9, "height": 9})");
  show(R"({"html": "<p/>"})");
  show(R"({"id": 4, "x": "10", "width": 50, "height": true, "alpha": "half"})");
  EXPECT_EQ(reply("frame 4"), json(R"({"x": 0, "y": 0, "width": 50, "height": 1, "level": 1104})"))
      << "text is no number; a boolean is one";
  const auto client = runZntsim("overlay webview eval x '1' 2>/dev/null");
  EXPECT_EQ(client.status, 2) << "zntsim takes only numbers for ids";
  const Value snapshot = screen();
  EXPECT_EQ(snapshot["webViews"]->asArray()->size(), 1u);
  EXPECT_TRUE(webView(snapshot, 4));
}

TEST_F(OverlayWebViewTest, ARunawayScriptIsStoppedWhileSpringBoardGoesOnServing) {
  show(R"({"id": 1})");
  const auto started = std::chrono::steady_clock::now();
  auto runaway = replyLater("eval 1 'for (;;) {}'");
  // SpringBoard answers while the script runs.
  const Value snapshot = screen();
  EXPECT_TRUE(webView(snapshot, 1));
  EXPECT_EQ(runaway.wait_for(0s), std::future_status::timeout) << "the script is still running";
  EXPECT_EQ(reply("frame 1"), json(R"({"x": 0, "y": 0, "width": 0, "height": 0, "level": 1101})"));

  const CommandResult result = runaway.get();
  EXPECT_GE(std::chrono::steady_clock::now() - started, 3s) << "stopped at the time limit, not before";
  ASSERT_EQ(result.status, 0);
  const Value answer = json(result.output);
  EXPECT_EQ(*answer["reply"], Value(true));
  EXPECT_FALSE(answer["result"]);
  EXPECT_EQ(*(*(*answer["error"])["userInfo"])["WKJavaScriptExceptionMessage"], Value("RangeError: execution timeout"));
  EXPECT_EQ(reply("eval 1 '6*7'"), json(R"({"reply": true, "result": 42})")) << "the page goes on";
}

TEST_F(OverlayWebViewTest, PanelsAreAnsweredByTapsAndTyping) {
  show(R"({"id": 5, "x": 20, "y": 40, "width": 200, "height": 120})");
  auto asked = replyLater("eval 5 \"[confirm('Sure?') ? 'yes' : 'no', prompt('Name?', 'anon')]\"");

  Value snapshot = screenUntil([](const Value& s) { return !s["alert"]->isNull(); });
  EXPECT_EQ(*snapshot["alert"], json(R"({"title": "Confirm", "message": "Sure?", "textFields": [],
      "buttons": [{"title": "Cancel", "style": "cancel"}, {"title": "OK", "style": "default"}]})"));
  ASSERT_EQ(runZntsim("ui tap OK").status, 0);

  snapshot = screenUntil([](const Value& s) { return *(*s["alert"])["title"] == Value("Prompt"); });
  EXPECT_EQ(*(*snapshot["alert"])["textFields"], json(R"([{"text": "anon", "placeholder": "anon"}])"));
  ASSERT_EQ(runZntsim("ui type Ada").status, 0);
  ASSERT_EQ(runZntsim("ui tap OK").status, 0);

  const CommandResult result = asked.get();
  ASSERT_EQ(result.status, 0);
  EXPECT_EQ(json(result.output), json(R"({"reply": true, "result": ["yes", "Ada"]})"));
  EXPECT_TRUE(screen()["alert"]->isNull());
  EXPECT_EQ(runZntsim("ui type nobody 2>/dev/null").status, 1) << "no alert to type into";
}

TEST_F(OverlayWebViewTest, ADragMovesTheWindowByTheFingersTravel) {
  show(R"({"id": 2, "x": 10, "y": 100, "width": 200, "height": 100, "can_drag": true})");
  ASSERT_EQ(runZntsim("ui drag 2 30 20 70 80 5").status, 0);
  EXPECT_EQ(reply("frame 2"), json(R"({"x": 50, "y": 160, "width": 200, "height": 100, "level": 1102})"));
  ASSERT_EQ(runZntsim("ui drag 2 150 50 50 40").status, 0);
  EXPECT_EQ(reply("frame 2"), json(R"({"x": -50, "y": 150, "width": 200, "height": 100, "level": 1102})"));

  show(R"({"id": 2, "can_drag": false})");
  const auto refused = runZntsim("ui drag 2 30 20 70 80 2>&1");
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.output.find("cannot be dragged"), std::string::npos) << refused.output;
  EXPECT_EQ(*reply("frame 2")["x"], Value(-50.0));
}

TEST_F(OverlayWebViewTest, HidingKeepsTheFrameAndDestroyingRemovesIt) {
  show(R"({"id": 6, "x": 5, "y": 6, "width": 70, "height": 80, "html": "<p/>"})");
  show(R"({"id": 7, "x": 1, "y": 1, "width": 10, "height": 10})");
  ASSERT_EQ(runZntsim("overlay webview hide 6").status, 0);
  EXPECT_EQ(reply("frame 6"), json(R"({"x": 5, "y": 6, "width": 70, "height": 80, "level": 1106})"));
  EXPECT_EQ(*(*webView(screen(), 6))["visible"], Value(false));

  ASSERT_EQ(runZntsim("overlay webview destroy 6").status, 0);
  EXPECT_EQ(reply("frame 6"), json("{}"));
  EXPECT_FALSE(webView(screen(), 6));
  EXPECT_EQ(reply("eval 6 '1'"), json("{}"));

  ASSERT_EQ(runZntsim("overlay webview destroy-all").status, 0);
  EXPECT_EQ(reply("frame 7"), json("{}"));
  show(R"({"id": 8})");
  ASSERT_EQ(runZntsim("notify post ch.zenta.notification.dismissal.webview").status, 0);
  const Value cleared = screenUntil([](const Value& s) { return s["webViews"]->asArray()->empty(); });
  EXPECT_TRUE(cleared["webViews"]->asArray()->empty());
  EXPECT_FALSE(hasPassWindow(cleared)) << "no window left behind";
}

TEST_F(OverlayWebViewTest, TheProductsLuaHelpersReachTheWebViews) {
  writeDeviceFile("/tmp/panel.lua", R"lua(
webview.show({id = 9, html = "<script>var k = 21</script>", x = 1, y = 2, width = 30, height = 40})
local r = webview.eval(9, "k * 2")
print(r.reply, r.result)
local e = webview.eval(9, "k()")
print(e.reply, e.result, e.error.domain, e.error.code, e.error.userInfo.WKJavaScriptExceptionMessage)
local f = webview.frame(9)
print(f.x, f.y, f.width, f.height, f.level)
webview.hide(9)
print(webview.frame(9).width)
webview.destroy(9)
print(next(webview.frame(9)), next(webview.eval(9, "1")))
)lua");
  const auto result = runZntsim("lua " + shellQuoted(hostPath("/tmp/panel.lua")));
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(result.output,
            "true\t42\n"
            "true\tnil\tWKErrorDomain\t4\tTypeError: 21 not callable\n"
            "1.0\t2.0\t30.0\t40.0\t1109.0\n"
            "30.0\n"
            "nil\tnil\n");
}

}  // namespace
}  // namespace znt::testing
