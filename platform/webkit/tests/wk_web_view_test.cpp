// The web view stand-in: pages, real JavaScript results and errors, the time
// limit, panels answered through the UI delegate, and destruction while a
// script is pending.
#include "znt/webkit/wk_web_view.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "javascript_engine.h"
#include "znt/foundation/run_loop.h"

namespace znt {
namespace {

using namespace std::chrono_literals;

// Runs the main run loop until done() or the limit (generous: a loaded
// two-core machine under sanitizers).
bool spinUntil(const std::function<bool()>& done, std::chrono::seconds limit = 20s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < end) (void)RunLoop::main().runOneFor(10ms);
  return done();
}

struct Evaluation {
  bool done = false;
  Value result;
  std::optional<NSError> error;
};

Evaluation evaluate(WKWebView& view, const std::string& script, std::chrono::seconds limit = 20s) {
  auto outcome = std::make_shared<Evaluation>();
  view.evaluateJavaScript(script, [outcome](const Value& result, const std::optional<NSError>& error) {
    outcome->done = true;
    outcome->result = result;
    outcome->error = error;
  });
  EXPECT_TRUE(spinUntil([&] { return outcome->done; }, limit)) << script;
  return *outcome;
}

std::string message(const NSError& error) {
  const Value* text = error.userInfo["WKJavaScriptExceptionMessage"];
  return text && text->asString() ? *text->asString() : std::string();
}

std::shared_ptr<WKWebView> makeWebView() {
  registerWebKitClasses();
  auto view = UIView::make<WKWebView>();
  view->initWithFrame(CGRect{{0, 0}, {300, 200}}, Value());
  return view;
}

TEST(WKWebView, ScriptResultsComeBackAsValueTrees) {
  auto view = makeWebView();
  const struct {
    const char* script;
    Value expected;
  } cases[] = {
      {"1+1", Value(std::int64_t{2})},
      {"0.5 * 3", Value(1.5)},
      {"'a' + 'b'", Value("ab")},
      {"3 > 2", Value(true)},
      {"null", Value::null()},
      {"[1, 'x', null, undefined]", Value(Array{std::int64_t{1}, "x", Value::null(), Value::null()})},
      {"({a: 1, b: {c: [false]}, skipped: undefined, f: function () {}})",
       Value(Dictionary{{"a", std::int64_t{1}}, {"b", Dictionary{{"c", Array{false}}}}})},
      {"undefined", Value()},
      {"var kept = 7; kept * 6", Value(std::int64_t{42})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    const Evaluation outcome = evaluate(*view, c.script);
    EXPECT_FALSE(outcome.error) << (outcome.error ? message(*outcome.error) : "");
    EXPECT_EQ(outcome.result, c.expected);
    EXPECT_EQ(outcome.result.isAbsent(), c.expected.isAbsent());
  }
}

TEST(WKWebView, FailuresAreErrorsOfTheirKind) {
  auto view = makeWebView();
  view->loadHTMLString("<p>page</p>", "http://127.0.0.1:46952/");
  const struct {
    const char* script;
    std::int64_t code;
    const char* message;
  } cases[] = {
      {"throw new Error('boom')", WKErrorJavaScriptExceptionOccurred, "Error: boom"},
      {"nothing.here", WKErrorJavaScriptExceptionOccurred, "ReferenceError: identifier 'nothing' undefined"},
      {"throw 5", WKErrorJavaScriptExceptionOccurred, "5"},
      {"(function () {})", WKErrorJavaScriptResultTypeIsUnsupported, ""},
      {"var o = {}; o.o = o; o", WKErrorJavaScriptResultTypeIsUnsupported, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    const Evaluation outcome = evaluate(*view, c.script);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->domain, WKErrorDomain);
    EXPECT_EQ(outcome.error->code, c.code);
    EXPECT_EQ(message(*outcome.error), c.message);
    EXPECT_TRUE(outcome.result.isAbsent());
  }
  const Evaluation thrown = evaluate(*view, "\n\nthrow new Error('line three')");
  ASSERT_TRUE(thrown.error);
  const Value* line = thrown.error->userInfo["WKJavaScriptExceptionLineNumber"];
  ASSERT_TRUE(line && line->asNumber());
  EXPECT_EQ(line->asNumber()->toInt64(), 3);
  EXPECT_EQ(thrown.error->userInfo["WKJavaScriptExceptionSourceURL"]->asString()[0], "http://127.0.0.1:46952/");
}

TEST(WKWebView, ARunawayScriptIsStoppedAndThePageGoesOn) {
  auto view = makeWebView();
  view->setScriptTimeLimit(300ms);
  // The second one catches the stop and tries again: it is stopped all the same.
  for (const char* script : {"for (;;) {}", "for (;;) { try { for (;;) {} } catch (e) {} }"}) {
    SCOPED_TRACE(script);
    const auto started = std::chrono::steady_clock::now();
    const Evaluation outcome = evaluate(*view, script);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->code, WKErrorJavaScriptExceptionOccurred);
    EXPECT_EQ(message(*outcome.error), "RangeError: execution timeout");
    EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
  }
  EXPECT_EQ(evaluate(*view, "2 * 3").result, Value(std::int64_t{6}));
}

TEST(WKWebView, APageThatEatsMemoryGetsAnErrorNotTheHost) {
  auto view = makeWebView();
  const Evaluation outcome =
      evaluate(*view, "var a = [], k = new Array(1 << 20).join('k'); for (;;) a.push(k + a.length);");
  ASSERT_TRUE(outcome.error);
  EXPECT_EQ(outcome.error->code, WKErrorJavaScriptExceptionOccurred);
  EXPECT_EQ(message(*outcome.error), "Error: alloc failed");
  EXPECT_EQ(evaluate(*view, "a = null; 1").result, Value(std::int64_t{1}));
}

TEST(WKWebView, APageRunsItsInlineScriptsAndAReloadStartsAfresh) {
  auto view = makeWebView();
  view->loadHTMLString("<html><script>var answer = 41;</script><script src='x.js'>var no = 1;</script>"
                       "<SCRIPT type='text/javascript'>answer += 1;</SCRIPT></html>",
                       std::nullopt);
  EXPECT_EQ(evaluate(*view, "answer").result, Value(std::int64_t{42}));
  EXPECT_EQ(evaluate(*view, "typeof no").result, Value("undefined"));
  view->loadHTMLString("<p>second</p>", std::nullopt);
  EXPECT_EQ(evaluate(*view, "typeof answer").result, Value("undefined"));
  EXPECT_EQ(view->html(), "<p>second</p>");
  EXPECT_EQ(view->loadCount(), 2u);
}

// A UI delegate of the runtime that keeps each panel's completion block.
struct PanelDelegate {
  PanelDelegate() {
    runtime::Class& cls = runtime::registerClass("TestPanelDelegate");
    auto keep = [this](const char* kind, std::size_t messageAt) {
      return [this, kind, messageAt](const Value&, const Array& a) {
        kinds.push_back(kind);
        messages.push_back(*a[messageAt].asString());
        block = a.back();
        return Value();
      };
    };
    cls.addMethod("webView:runJavaScriptAlertPanelWithMessage:initiatedByFrame:completionHandler:", keep("alert", 1));
    cls.addMethod("webView:runJavaScriptConfirmPanelWithMessage:initiatedByFrame:completionHandler:",
                  keep("confirm", 1));
    cls.addMethod("webView:runJavaScriptTextInputPanelWithPrompt:defaultText:initiatedByFrame:completionHandler:",
                  keep("prompt", 1));
    object = runtime::makeInstanceValue(cls);
  }
  void answer(const Array& arguments) {
    const Value taken = std::exchange(block, Value());
    (*runtime::blockCast(taken))(arguments);
  }
  Value object;
  Value block;
  std::vector<std::string> kinds, messages;
};

TEST(WKWebView, PanelsWaitForTheDelegatesAnswer) {
  auto view = makeWebView();
  PanelDelegate delegate;
  view->setUIDelegate(delegate.object);
  view->setScriptTimeLimit(300ms);  // waiting for a person does not count against it

  auto outcome = std::make_shared<Evaluation>();
  view->evaluateJavaScript("alert('hello'); var a = confirm('sure?'); var b = confirm('really?');"
                           "[a, b, prompt('name?', 'anon'), prompt('again?')]",
                           [outcome](const Value& result, const std::optional<NSError>& error) {
                             outcome->done = true;
                             outcome->result = result;
                             outcome->error = error;
                           });
  const std::vector<Array> answers = {{}, {true}, {false}, {"Ada"}, {Value::null()}};
  for (const auto& answer : answers) {
    ASSERT_TRUE(spinUntil([&] { return !delegate.block.isAbsent(); }));
    std::this_thread::sleep_for(400ms);  // longer than the limit, while the page waits
    EXPECT_FALSE(outcome->done);
    delegate.answer(answer);
  }
  ASSERT_TRUE(spinUntil([&] { return outcome->done; }));
  EXPECT_FALSE(outcome->error);
  EXPECT_EQ(outcome->result, Value(Array{true, false, "Ada", Value::null()}));
  EXPECT_EQ(delegate.kinds, (std::vector<std::string>{"alert", "confirm", "confirm", "prompt", "prompt"}));
  EXPECT_EQ(delegate.messages, (std::vector<std::string>{"hello", "sure?", "really?", "name?", "again?"}));
}

TEST(WKWebView, WithoutADelegatePanelsAreCancelled) {
  auto view = makeWebView();
  EXPECT_EQ(evaluate(*view, "alert('x'); [confirm('y'), prompt('z', 'd')]").result,
            Value(Array{false, Value::null()}));
}

TEST(WKWebView, DestroyingTheViewEndsWhatIsPending) {
  for (const char* script : {"for (;;) {}", "confirm('left waiting')"}) {
    SCOPED_TRACE(script);
    auto view = makeWebView();
    PanelDelegate delegate;
    view->setUIDelegate(delegate.object);
    auto outcome = std::make_shared<Evaluation>();
    view->evaluateJavaScript(script, [outcome](const Value&, const std::optional<NSError>& error) {
      outcome->done = true;
      outcome->error = error;
    });
    spinUntil([&] { return !delegate.block.isAbsent(); }, 1s);
    view.reset();
    ASSERT_TRUE(spinUntil([&] { return outcome->done; }));
    ASSERT_TRUE(outcome->error);
    EXPECT_EQ(outcome->error->code, WKErrorWebViewInvalidated);
    if (!delegate.block.isAbsent()) delegate.answer({true});  // too late: nobody listens
  }
}

TEST(InlineScripts, TakesTheTextOfScriptElementsWithoutSource) {
  const struct {
    const char* html;
    std::vector<std::string> scripts;
  } cases[] = {
      {"<p>none</p>", {}},
      {"<script>a()</script><script>b()</script>", {"a()", "b()"}},
      {"<Script type=\"module\">m()</Script>", {"m()"}},
      {"<script src=\"x.js\"></script><script>c()</script>", {"c()"}},
      {"<scripts>not one</scripts>", {}},
      {"<script>unclosed()", {"unclosed()"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.html);
    EXPECT_EQ(webkit::inlineScripts(c.html), c.scripts);
  }
}

}  // namespace
}  // namespace znt
