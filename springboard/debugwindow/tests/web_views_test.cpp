// The overlay's web views on the server: the attribute rules and the
// animation decision as tables, then windows, levels, frames, hiding and
// destroying, JavaScript replies, panels and dragging in the UIKit model with
// the WebKit stand-in.
#include "web_views.h"

#include <gtest/gtest.h>

#include <numbers>

#include "generated_debug_window.h"
#include "runtime_class.h"
#include "znt/foundation/device_profile.h"
#include "znt/testing/run_loop_fixture.h"
#include "znt/testing/value_trees.h"
#include "znt/uikit/screen_snapshot.h"
#include "znt/uikit/ui_screen.h"
#include "znt/webkit/wk_web_view.h"

namespace znt::debugwindow {
namespace {

using znt::testing::json;

Dictionary dict(const char* text) { return *json(text).asDictionary(); }

TEST(WebViewAttributes, ValuesOfTheWrongTypeCountAsAbsent) {
  const struct {
    const char* attributes;
    bool accepted;
    std::function<void(const WebViewAttributes&)> check;
  } cases[] = {
      {R"({"html": "<p>no id</p>"})", false, nullptr},
      {R"({"id": "1"})", false, nullptr},
      {R"({"id": [1]})", false, nullptr},
      {R"([1])", false, nullptr},
      {R"({"id": 3})", true,
       [](const WebViewAttributes& a) {
         EXPECT_EQ(a.id, 3);
         EXPECT_FALSE(a.canDrag || a.animationDuration || a.animationType || a.ignoresHit || a.x || a.y || a.width ||
                      a.height || a.level || a.opaque || a.alpha || a.cornerRadius || a.rotate || a.html);
       }},
      {R"({"id": 2.0, "x": "50", "y": 10, "width": null, "alpha": "0.5", "html": 5, "animation_type": 1})", true,
       [](const WebViewAttributes& a) {
         EXPECT_EQ(a.id, 2);
         EXPECT_FALSE(a.x);
         EXPECT_EQ(a.y, 10);
         EXPECT_FALSE(a.width);
         EXPECT_FALSE(a.alpha);
         EXPECT_FALSE(a.html);
         EXPECT_FALSE(a.animationType);
       }},
      {R"({"id": 1, "can_drag": true, "ignores_hit": 0, "opaque": false, "alpha": true, "rotate": 90,
           "corner_radius": 8, "level": 2000, "animation_duration": 0.5, "animation_type": "linear", "html": "<p/>"})",
       true,
       [](const WebViewAttributes& a) {
         EXPECT_EQ(a.canDrag, true);
         EXPECT_EQ(a.ignoresHit, false);
         EXPECT_EQ(a.opaque, false);
         EXPECT_EQ(a.alpha, 1.0) << "a boolean is a number on the platform";
         EXPECT_EQ(a.rotate, 90);
         EXPECT_EQ(a.cornerRadius, 8);
         EXPECT_EQ(a.level, 2000);
         EXPECT_EQ(a.animationDuration, 0.5);
         EXPECT_EQ(a.animationType, "linear");
         EXPECT_EQ(a.html, "<p/>");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attributes);
    const auto parsed = parseWebViewAttributes(json(c.attributes));
    ASSERT_EQ(parsed.has_value(), c.accepted);
    if (c.check) c.check(*parsed);
  }
}

TEST(WebViewAttributes, TheAnimationDecision) {
  const struct {
    const char* attributes;
    bool animated;
  } cases[] = {
      {R"({"id": 1, "animation_duration": 0.5, "alpha": 0.5})", true},
      {R"({"id": 1, "animation_duration": 0.5, "level": 3000})", false},
      {R"({"id": 1, "animation_duration": 0.5, "html": "<p/>", "can_drag": true})", false},
      {R"({"id": 1, "animation_duration": 0, "x": 10})", false},
      {R"({"id": 1, "animation_duration": -1, "x": 10})", false},
      {R"({"id": 1, "animation_duration": "1", "x": 10})", false},
      {R"({"id": 1, "x": 10})", false},
      {R"({"id": 1, "animation_duration": 1, "x": "10"})", false},
      {R"({"id": 1, "animation_duration": 1, "opaque": true})", true},
      {R"({"id": 1, "animation_duration": 1, "corner_radius": 4})", true},
      {R"({"id": 1, "animation_duration": 1, "rotate": 45})", true},
      {R"({"id": 1, "animation_duration": 1, "height": 40})", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attributes);
    EXPECT_EQ(shouldAnimateWebView(*parseWebViewAttributes(json(c.attributes))), c.animated);
  }
}

TEST(WebViewAttributes, CurvesAndFrames) {
  const std::pair<std::optional<std::string>, CAMediaTimingFunction> curves[] = {
      {"linear", CAMediaTimingFunction::Linear},
      {"ease_in", CAMediaTimingFunction::EaseIn},
      {"ease_out", CAMediaTimingFunction::EaseOut},
      {"ease_in_ease_out", CAMediaTimingFunction::EaseInEaseOut},
      {"bounce", CAMediaTimingFunction::Default},
      {"LINEAR", CAMediaTimingFunction::Default},
      {std::nullopt, CAMediaTimingFunction::Default},
  };
  for (const auto& [type, curve] : curves) EXPECT_EQ(timingFunctionForAnimationType(type), curve) << type.value_or("-");

  const CGRect current{{10, 20}, {300, 200}};
  const struct {
    const char* attributes;
    CGRect frame;
    bool changed;
  } frames[] = {
      {R"({"id": 1})", current, false},
      {R"({"id": 1, "x": 50})", {{50, 20}, {300, 200}}, true},
      {R"({"id": 1, "x": 0, "y": 100, "width": 320, "height": 240})", {{0, 100}, {320, 240}}, true},
      {R"({"id": 1, "height": 1})", {{10, 20}, {300, 1}}, true},
  };
  for (const auto& f : frames) {
    SCOPED_TRACE(f.attributes);
    bool changed = !f.changed;
    EXPECT_EQ(webViewFrame(current, *parseWebViewAttributes(json(f.attributes)), &changed), f.frame);
    EXPECT_EQ(changed, f.changed);
  }
}

class WebViewServerTest : public testing::MainRunLoopTest {
 protected:
  void SetUp() override {
    MainRunLoopTest::SetUp();
    UIScreen::forgetScreens();
    registerWebKitClasses();
    registerGeneratedDebugWindowClass();
    server_ = std::make_unique<GeneratedDebugWindow>(Role::Server);
  }
  void TearDown() override {
    server_.reset();
    UIScreen::forgetScreens();
    MainRunLoopTest::TearDown();
  }

  void show(const char* attributes) { ASSERT_TRUE(server_->showWebViewWithAttributes(json(attributes))); }
  Dictionary frame(std::int64_t id) { return *server_->frameInfoOfWebViewWithIdentifier(id); }
  Dictionary eval(const std::string& script, std::int64_t id) { return *server_->evalJavaScript(script, id); }

  std::shared_ptr<PassWindow> window(double id) {
    const auto* record = server_->webViews() ? server_->webViews()->record(id) : nullptr;
    return record ? record->passWindow : nullptr;
  }
  std::shared_ptr<WKWebView> webView(double id) {
    const auto* record = server_->webViews() ? server_->webViews()->record(id) : nullptr;
    return record ? std::static_pointer_cast<WKWebView>(record->wkWebView.lock()) : nullptr;
  }

  std::unique_ptr<GeneratedDebugWindow> server_;
};

TEST_F(WebViewServerTest, AWebViewIsAWindowOfItsOwnAboveTheStatusBar) {
  show(R"({"id": 1, "html": "<p>hello</p>"})");
  ASSERT_TRUE(window(1));
  EXPECT_EQ(frame(1), dict(R"({"x": 0, "y": 0, "width": 0, "height": 0, "level": 1101})"));
  EXPECT_EQ(window(1)->rootViewController()->objectClass().name(), "UIApplicationRotationFollowingController");
  EXPECT_TRUE(window(1)->wkUsesHitTest);
  EXPECT_FALSE(window(1)->isHidden());
  ASSERT_TRUE(webView(1));
  EXPECT_EQ(webView(1)->html(), "<p>hello</p>");
  EXPECT_EQ(webView(1)->baseURL(), "http://127.0.0.1:46952/");
  const auto* configuration = webView(1)->configuration();
  ASSERT_TRUE(configuration);
  EXPECT_FALSE(configuration->allowsAirPlayForMediaPlayback);
  EXPECT_TRUE(configuration->allowsInlineMediaPlayback);
  EXPECT_FALSE(configuration->allowsPictureInPictureMediaPlayback);
  EXPECT_EQ(configuration->mediaTypesRequiringUserActionForPlayback, 0);

  show(R"({"id": 1, "x": 0, "y": 100, "width": 300, "height": 200})");
  EXPECT_EQ(frame(1), dict(R"({"x": 0, "y": 100, "width": 300, "height": 200, "level": 1101})"));
  EXPECT_EQ(webView(1)->frameOnScreen(), (CGRect{{0, 100}, {300, 200}})) << "the page fills its window";
  EXPECT_EQ(webView(1)->loadCount(), 1u) << "no html: no reload";
  const Value snapshot = screenSnapshot(true);
  const Value& listed = snapshot["webViews"]->asArray()->at(0);
  EXPECT_EQ(*listed["id"], Value(1));
  EXPECT_EQ(*listed["visible"], Value(true));
  EXPECT_EQ(*listed["html"], Value("<p>hello</p>"));

  show(R"({"id": 1, "x": 50})");
  EXPECT_EQ(frame(1), dict(R"({"x": 50, "y": 100, "width": 300, "height": 200, "level": 1101})"));

  show(R"({"id": 7})");
  EXPECT_EQ(*frame(7).find(Value("level")), Value(1107.0));
  show(R"({"id": 7.0, "level": 5})");
  EXPECT_EQ(*frame(7).find(Value("level")), Value(5.0)) << "5 and 5.0 are one identifier";
  EXPECT_EQ(server_->webViews()->size(), 2u);
}

TEST_F(WebViewServerTest, TouchesOpacityAndTheSceneFollowTheRequest) {
  show(R"({"id": 1, "ignores_hit": true, "opaque": false})");
  EXPECT_TRUE(window(1)->_ignoresHitTest()) << "touches pass through";
  EXPECT_FALSE(webView(1)->isOpaque());
  show(R"({"id": 1, "ignores_hit": false})");
  EXPECT_FALSE(window(1)->_ignoresHitTest());
  EXPECT_FALSE(webView(1)->isOpaque()) << "absent: unchanged";
  EXPECT_EQ(webView(1)->UIDelegate(), serviceObjectValue(server_.get()));

  runtime::Class& sbScene = runtime::registerClass("SBTestWindowScene", &UIWindowScene::sceneClass());
  const struct {
    const char* version;
    bool inScene;
  } cases[] = {{"16.0", true}, {"15.7", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    DeviceProfile profile;
    profile.systemVersion = c.version;
    ASSERT_TRUE(profile.save());
    const auto scene = runtime::makeInstance<UIWindowScene>(sbScene);
    server_->setWindowScene(scene);
    show(R"({"id": 2})");
    EXPECT_EQ(window(2)->windowScene() == scene, c.inScene);
    EXPECT_TRUE(server_->destroyWebViewWithIdentifier(2));
  }
}

TEST_F(WebViewServerTest, AnimationsAreDecidedAndRecorded) {
  show(R"({"id": 2, "animation_duration": 0.5, "level": 3000})");
  EXPECT_EQ(window(2)->windowLevel(), 3000);
  EXPECT_FALSE(window(2)->animation());

  show(R"({"id": 2, "animation_duration": 0.5, "alpha": 0.5, "animation_type": "ease_in"})");
  EXPECT_EQ(webView(2)->alpha(), 0.5);
  EXPECT_EQ(webView(2)->animation(), (UIViewAnimation{0.5, CAMediaTimingFunction::EaseIn}));

  show(R"({"id": 2, "animation_duration": 1.5, "corner_radius": 12, "rotate": 90, "animation_type": "bounce"})");
  EXPECT_EQ(window(2)->cornerRadius(), 12);
  EXPECT_DOUBLE_EQ(window(2)->rotation(), std::numbers::pi / 2);
  EXPECT_EQ(window(2)->animation(), (UIViewAnimation{1.5, CAMediaTimingFunction::Default}));

  show(R"({"id": 2, "x": 5, "y": 6})");
  EXPECT_EQ(window(2)->frame().origin, (CGPoint{5, 6}));
  EXPECT_EQ(window(2)->animation(), (UIViewAnimation{1.5, CAMediaTimingFunction::Default}))
      << "a change at once adds no animation";
  EXPECT_EQ(CATransaction::current(), nullptr);
}

TEST_F(WebViewServerTest, BadRequestsChangeNothing) {
  show(R"({"id": "1", "html": "<p/>"})");
  show(R"({"x": 1})");
  EXPECT_FALSE(server_->webViews() && server_->webViews()->size() > 0);
  EXPECT_TRUE(server_->hideWebViewWithIdentifier(9));
  EXPECT_TRUE(server_->destroyWebViewWithIdentifier(9));
  EXPECT_EQ(frame(9), Dictionary{});
  EXPECT_EQ(eval("1+1", 9), Dictionary{});
  // Over the wire: identifiers that are not numbers are not taken.
  EXPECT_EQ(server_->receiveAndReplyMessageName(
                "TwoWayMessage", Dictionary{{"selector", "_frameInfoOfWebViewWithIdentifier:"}, {"arguments", Array{"1"}}}),
            Dictionary{});
  EXPECT_TRUE(UIApplication::windows().empty() ||
              std::none_of(UIApplication::windows().begin(), UIApplication::windows().end(),
                           [](const auto& w) { return dynamic_cast<PassWindow*>(w.get()); }));
}

TEST_F(WebViewServerTest, HidingKeepsTheWindowAndDestroyingTakesItAway) {
  show(R"({"id": 3, "x": 10, "y": 10, "width": 100, "height": 100, "html": "<p/>"})");
  show(R"({"id": 4, "x": 20, "y": 20, "width": 100, "height": 100})");
  std::weak_ptr<PassWindow> shown = window(3);
  std::weak_ptr<WKWebView> page = webView(3);

  EXPECT_TRUE(server_->hideWebViewWithIdentifier(3));
  EXPECT_TRUE(webView(3)->isHidden());
  EXPECT_EQ(*frame(3).find(Value("width")), Value(100.0)) << "hidden, not gone";
  show(R"({"id": 3})");
  EXPECT_FALSE(webView(3)->isHidden()) << "showing again makes it visible";

  EXPECT_TRUE(server_->destroyWebViewWithIdentifier(3));
  EXPECT_EQ(frame(3), Dictionary{});
  EXPECT_TRUE(shown.expired()) << "the window is gone";
  EXPECT_TRUE(page.expired()) << "and the page with it";
  EXPECT_FALSE(frame(4).empty());

  show(R"({"id": 5})");
  EXPECT_TRUE(server_->destroyAllWebViews());
  EXPECT_EQ(frame(4), Dictionary{});
  EXPECT_EQ(frame(5), Dictionary{});
  EXPECT_EQ(server_->webViews()->size(), 0u);
  EXPECT_TRUE(screenSnapshot(true)["webViews"]->asArray()->empty());
}

TEST_F(WebViewServerTest, JavaScriptRepliesCarryResultsOrErrorRecords) {
  show(R"({"id": 1, "html": "<script>var base = 40;</script>"})");
  EXPECT_EQ(Value(eval("1+1", 1)), json(R"({"reply": true, "result": 2})"));
  EXPECT_EQ(Value(eval("base + 2", 1)), json(R"({"reply": true, "result": 42})"));
  EXPECT_EQ(Value(eval("({a: [1, null, 'x'], b: null})", 1)), json(R"({"reply": true, "result": {"a": [1, "x"]}})"))
      << "property lists hold no null";
  EXPECT_EQ(Value(eval("null", 1)), json(R"({"reply": true})"));
  EXPECT_EQ(Value(eval("undefined", 1)), json(R"({"reply": true})"));

  const Dictionary thrown = eval("throw new Error('boom')", 1);
  EXPECT_EQ(*thrown.find(Value("reply")), Value(true));
  EXPECT_FALSE(thrown.find(Value("result")));
  const Value& error = *thrown.find(Value("error"));
  EXPECT_EQ(*error["domain"], Value("WKErrorDomain"));
  EXPECT_EQ(*error["code"], Value(4));
  EXPECT_EQ(*(*error["userInfo"])["WKJavaScriptExceptionMessage"], Value("Error: boom"));
  EXPECT_EQ(*(*error["userInfo"])["WKJavaScriptExceptionSourceURL"], Value("http://127.0.0.1:46952/"));
}

TEST_F(WebViewServerTest, APanelIsAnAlertOfTheWebViewsWindowAndThePageWaitsForIt) {
  show(R"({"id": 1, "x": 0, "y": 0, "width": 200, "height": 200})");
  // Answers each panel once it is on screen, as a person would.
  std::vector<std::string> seen;
  std::vector<std::function<void(UIAlertController&)>> answers = {
      [](UIAlertController& a) { a.tapButton("OK"); },
      [](UIAlertController& a) { a.tapButton("Cancel"); },
      [](UIAlertController& a) {
        a.textFields().at(0)->text = "Ada";
        a.tapButton("OK");
      },
  };
  std::size_t next = 0;
  Timer person(RunLoop::main(), std::chrono::milliseconds(5), std::chrono::milliseconds(5), [&] {
    const auto alert = UIApplication::visibleAlert();
    if (!alert || next >= answers.size()) return;
    std::string buttons;
    for (const auto& action : alert->actions()) buttons += "/" + action->title();
    seen.push_back(alert->title() + ": " + alert->message() + " " + buttons +
                   (alert->textFields().empty() ? "" : " [" + alert->textFields()[0]->placeholder + "]"));
    answers[next++](*alert);
  });
  EXPECT_EQ(Value(eval("[confirm('sure?'), confirm('really?'), prompt('name?', 'anon')]", 1)),
            json(R"({"reply": true, "result": [true, false, "Ada"]})"));
  EXPECT_EQ(seen, (std::vector<std::string>{"Confirm: sure? /Cancel/OK", "Confirm: really? /Cancel/OK",
                                            "Prompt: name? /Cancel/OK [anon]"}));
  EXPECT_FALSE(UIApplication::visibleAlert());
}

TEST_F(WebViewServerTest, DraggingMovesTheWindowByTheFingersTravel) {
  show(R"({"id": 1, "x": 10, "y": 100, "width": 200, "height": 100, "can_drag": true})");
  auto pan = server_->webViews()->record(1)->panGesture.lock();
  ASSERT_TRUE(pan);
  // Finger at (30, 20) of the window, then 40 right and 60 down on the screen, in three steps.
  const CGPoint start{10 + 30, 100 + 20};
  EXPECT_TRUE(pan->play(UIGestureRecognizerState::Began, start));
  for (int step = 1; step <= 3; ++step) {
    EXPECT_TRUE(pan->play(step == 3 ? UIGestureRecognizerState::Ended : UIGestureRecognizerState::Changed,
                          {start.x + 40.0 * step / 3, start.y + 60.0 * step / 3}));
  }
  EXPECT_EQ(frame(1), dict(R"({"x": 50, "y": 160, "width": 200, "height": 100, "level": 1101})"));
  EXPECT_EQ(window(1)->lastPoint, (CGPoint{})) << "the grab point is let go";

  show(R"({"id": 1, "can_drag": false})");
  EXPECT_FALSE(pan->play(UIGestureRecognizerState::Began, {60, 170}));
  EXPECT_EQ(*frame(1).find(Value("x")), Value(50.0));
}

}  // namespace
}  // namespace znt::debugwindow
