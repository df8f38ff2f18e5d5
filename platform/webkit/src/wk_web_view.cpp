#include "znt/webkit/wk_web_view.h"

#include <mutex>

#include "javascript_engine.h"
#include "znt/foundation/dispatch_queue.h"

namespace znt {

namespace {

using webkit::PanelAnswer;
using webkit::PanelRequest;

NSError scriptError(const webkit::ScriptOutcome& outcome, const std::optional<std::string>& baseURL) {
  NSError error;
  error.domain = WKErrorDomain;
  if (*outcome.failure == webkit::ScriptFailure::UnsupportedResult) {
    error.code = WKErrorJavaScriptResultTypeIsUnsupported;
    error.userInfo = Dictionary{{"NSLocalizedDescription", outcome.message}};
    return error;
  }
  error.code = WKErrorJavaScriptExceptionOccurred;
  const bool timedOut = *outcome.failure == webkit::ScriptFailure::TimedOut;
  Dictionary info{
      {"NSLocalizedDescription", timedOut ? "The script ran too long and was stopped" : "A JavaScript exception occurred"},
      {"WKJavaScriptExceptionMessage", outcome.message},
  };
  if (outcome.lineNumber > 0) info.set("WKJavaScriptExceptionLineNumber", outcome.lineNumber);
  if (baseURL) info.set("WKJavaScriptExceptionSourceURL", *baseURL);
  error.userInfo = std::move(info);
  return error;
}

NSError invalidated() {
  return NSError{WKErrorDomain, WKErrorWebViewInvalidated,
                 Dictionary{{"NSLocalizedDescription", "The WKWebView was invalidated"}}};
}

CGRect rectOf(const Value& value) {
  const Array* a = value.asArray();
  if (!a || a->size() != 4) return {};
  auto n = [&](std::size_t i) { return (*a)[i].asNumber() ? (*a)[i].asNumber()->toDouble() : 0.0; };
  return CGRect{{n(0), n(1)}, {n(2), n(3)}};
}

// A boolean argument: a boolean, or a number other than 0.
bool truthOf(const Value& value) {
  if (const bool* b = value.asBoolean()) return *b;
  if (const Number* n = value.asNumber()) return n->toDouble() != 0;
  return false;
}

bool flag(const Array& arguments) { return !arguments.empty() && truthOf(arguments[0]); }

std::int64_t integer(const Array& arguments) {
  return !arguments.empty() && arguments[0].asNumber() ? arguments[0].asNumber()->toInt64() : 0;
}

// The delegate's call for a panel, and what its completion block answers.
void askDelegate(WKWebView& view, const PanelRequest& request, const webkit::AnswerPanel& answer) {
  const Value& delegate = view.UIDelegate();
  const Value self(std::shared_ptr<const Object>(view.shared_from_this()));
  const char* selector = nullptr;
  Array arguments;
  Value block;
  switch (request.kind) {
    case PanelRequest::Kind::Alert:
      selector = "webView:runJavaScriptAlertPanelWithMessage:initiatedByFrame:completionHandler:";
      block = runtime::makeBlock([answer](const Array&) {
        answer(PanelAnswer{true, {}});
        return Value();
      });
      arguments = {self, request.message, Value::null(), block};
      break;
    case PanelRequest::Kind::Confirm:
      selector = "webView:runJavaScriptConfirmPanelWithMessage:initiatedByFrame:completionHandler:";
      block = runtime::makeBlock([answer](const Array& a) {
        answer(PanelAnswer{!a.empty() && truthOf(a[0]), {}});
        return Value();
      });
      arguments = {self, request.message, Value::null(), block};
      break;
    case PanelRequest::Kind::Prompt:
      selector = "webView:runJavaScriptTextInputPanelWithPrompt:defaultText:initiatedByFrame:completionHandler:";
      block = runtime::makeBlock([answer](const Array& a) {
        const std::string* text = a.empty() ? nullptr : a[0].asString();
        answer(text ? PanelAnswer{true, *text} : PanelAnswer{false, {}});
        return Value();
      });
      arguments = {self, request.message, request.defaultText, Value::null(), block};
      break;
  }
  if (!runtime::respondsToSelector(delegate, selector) || !runtime::sendMessage(delegate, selector, arguments)) {
    answer(PanelAnswer{false, {}});
  }
}

}  // namespace

// ---- Classes --------------------------------------------------------------------------

runtime::Class& WKWebViewConfiguration::configurationClass() {
  static runtime::Class& cls = runtime::registerClass("WKWebViewConfiguration");
  return cls;
}

runtime::Class& WKWebView::webViewClass() {
  static runtime::Class& cls = runtime::registerClass("WKWebView", &UIView::viewClass());
  return cls;
}

void registerWebKitClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    using Setter = void (*)(WKWebViewConfiguration&, const Array&);
    runtime::Class& configuration = WKWebViewConfiguration::configurationClass();
    configuration.addClassMethod("new", [](const Value&, const Array&) {
      return Value(std::shared_ptr<const Object>(runtime::makeInstance<WKWebViewConfiguration>(
          WKWebViewConfiguration::configurationClass())));
    });
    const std::pair<const char*, Setter> setters[] = {
        {"setAllowsAirPlayForMediaPlayback:",
         [](WKWebViewConfiguration& c, const Array& a) { c.allowsAirPlayForMediaPlayback = flag(a); }},
        {"setMediaTypesRequiringUserActionForPlayback:",
         [](WKWebViewConfiguration& c, const Array& a) { c.mediaTypesRequiringUserActionForPlayback = integer(a); }},
        {"setAllowsInlineMediaPlayback:",
         [](WKWebViewConfiguration& c, const Array& a) { c.allowsInlineMediaPlayback = flag(a); }},
        {"setAllowsPictureInPictureMediaPlayback:",
         [](WKWebViewConfiguration& c, const Array& a) { c.allowsPictureInPictureMediaPlayback = flag(a); }},
        {"setDataDetectorTypes:", [](WKWebViewConfiguration& c, const Array& a) { c.dataDetectorTypes = integer(a); }},
        {"setIgnoresViewportScaleLimits:",
         [](WKWebViewConfiguration& c, const Array& a) { c.ignoresViewportScaleLimits = flag(a); }},
    };
    for (const auto& [selector, set] : setters) {
      configuration.addMethod(selector, [set](const Value& self, const Array& arguments) {
        if (auto* c = runtime::instanceCast<WKWebViewConfiguration>(self)) set(*c, arguments);
        return Value();
      });
    }

    runtime::Class& webView = WKWebView::webViewClass();
    webView.addClassMethod("alloc", [](const Value&, const Array&) {
      return Value(std::shared_ptr<const Object>(UIView::make<WKWebView>()));
    });
    webView.addMethod("initWithFrame:configuration:", [](const Value& self, const Array& a) {
      auto* view = runtime::instanceCast<WKWebView>(self);
      if (!view) return Value::null();
      view->initWithFrame(a.empty() ? CGRect{} : rectOf(a[0]), a.size() > 1 ? a[1] : Value());
      return self;
    });
    webView.addMethod("configuration", [](const Value& self, const Array&) {
      auto* view = runtime::instanceCast<WKWebView>(self);
      return view ? view->configurationValue() : Value::null();
    });
    webView.addMethod("loadHTMLString:baseURL:", [](const Value& self, const Array& a) {
      auto* view = runtime::instanceCast<WKWebView>(self);
      const std::string* html = a.empty() ? nullptr : a[0].asString();
      if (!view || !html) return Value();
      const std::string* base = a.size() > 1 ? a[1].asString() : nullptr;
      view->loadHTMLString(*html, base ? std::optional<std::string>(*base) : std::nullopt);
      return Value();
    });
    webView.addMethod("evaluateJavaScript:completionHandler:", [](const Value& self, const Array& a) {
      auto* view = runtime::instanceCast<WKWebView>(self);
      const std::string* script = a.empty() ? nullptr : a[0].asString();
      if (!view || !script) return Value();
      const Value block = a.size() > 1 ? a[1] : Value();
      view->evaluateJavaScript(*script, [block](const Value& result, const std::optional<NSError>& error) {
        if (const runtime::Block* handler = runtime::blockCast(block)) {
          (*handler)({result.isAbsent() ? Value::null() : result, error ? errorValue(*error) : Value::null()});
        }
      });
      return Value();
    });
    webView.addMethod("setUIDelegate:", [](const Value& self, const Array& a) {
      if (auto* view = runtime::instanceCast<WKWebView>(self)) view->setUIDelegate(a.empty() ? Value() : a[0]);
      return Value();
    });
    webView.addMethod("UIDelegate", [](const Value& self, const Array&) {
      auto* view = runtime::instanceCast<WKWebView>(self);
      return view && !view->UIDelegate().isAbsent() ? view->UIDelegate() : Value::null();
    });
    webView.addMethod("setOpaque:", [](const Value& self, const Array& a) {
      if (auto* view = runtime::instanceCast<WKWebView>(self)) view->setOpaque(flag(a));
      return Value();
    });
    webView.addMethod("isOpaque", [](const Value& self, const Array&) {
      auto* view = runtime::instanceCast<WKWebView>(self);
      return Value(view && view->isOpaque());
    });
  });
}

// ---- The web view -------------------------------------------------------------------------

WKWebView::WKWebView(runtime::Class& cls) : UIView(cls) {
  // The panel handler runs on the engine's thread; the view is reached, if
  // it still exists, on the main queue.
  engine_ = std::make_unique<webkit::JavaScriptEngine>(
      [self = self_](const PanelRequest& request, webkit::AnswerPanel answer) {
        DispatchQueue::main().async([self, request, answer = std::move(answer)] {
          const auto view = std::static_pointer_cast<WKWebView>(self->lock());
          if (!view) {
            answer(PanelAnswer{false, {}});
            return;
          }
          askDelegate(*view, request, answer);
        });
      });
}

void WKWebView::didMake() { *self_ = weak_from_this(); }

WKWebView::~WKWebView() {
  engine_.reset();  // joins the page's thread; what it had sent to the main queue finds no view
  for (auto& [id, completion] : pending_->completions) {
    DispatchQueue::main().async([completion = std::move(completion)] { completion(Value(), invalidated()); });
  }
  pending_->completions.clear();
}

void WKWebView::initWithFrame(CGRect frame, Value configuration) {
  setFrame(frame);
  if (!runtime::instanceCast<WKWebViewConfiguration>(configuration)) {
    configuration = Value(std::shared_ptr<const Object>(
        runtime::makeInstance<WKWebViewConfiguration>(WKWebViewConfiguration::configurationClass())));
  }
  configuration_ = std::move(configuration);
}

void WKWebView::loadHTMLString(std::string html, std::optional<std::string> baseURL) {
  html_ = std::move(html);
  baseURL_ = std::move(baseURL);
  ++loads_;
  engine_->loadPage(html_);
}

void WKWebView::evaluateJavaScript(std::string script, Completion completion) {
  const std::uint64_t id = pending_->next++;
  pending_->completions.emplace(id, std::move(completion));
  engine_->evaluate(std::move(script), [pending = std::weak_ptr<Pending>(pending_), id,
                                        base = baseURL_](webkit::ScriptOutcome outcome) {
    DispatchQueue::main().async([pending, id, base, outcome = std::move(outcome)] {
      const auto living = pending.lock();
      if (!living) return;
      const auto found = living->completions.find(id);
      if (found == living->completions.end()) return;
      const Completion completion = std::move(found->second);
      living->completions.erase(found);
      if (outcome.failure) {
        completion(Value(), scriptError(outcome, base));
      } else {
        completion(outcome.result, std::nullopt);
      }
    });
  });
}

void WKWebView::setScriptTimeLimit(std::chrono::milliseconds limit) { engine_->setTimeLimit(limit); }

Dictionary WKWebView::snapshot() const {
  Dictionary out = UIView::snapshot();
  out.set("html", html_);
  out.set("baseURL", baseURL_ ? Value(*baseURL_) : Value::null());
  out.set("opaque", opaque_);
  return out;
}

}  // namespace znt
