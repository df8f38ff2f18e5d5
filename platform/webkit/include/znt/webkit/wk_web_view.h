// WebKit's web view and its configuration, as far as the overlay asks.
//
// Code that must not link WebKit (the overlay) finds both by class name
// through the runtime and talks to them by selector:
//
//   WKWebViewConfiguration  +new; -setAllowsAirPlayForMediaPlayback:,
//                           -setMediaTypesRequiringUserActionForPlayback:,
//                           -setAllowsInlineMediaPlayback:,
//                           -setAllowsPictureInPictureMediaPlayback:,
//                           -setDataDetectorTypes:,
//                           -setIgnoresViewportScaleLimits:
//   WKWebView (a UIView)    +alloc, -initWithFrame:configuration: (frame as
//                           [x, y, width, height]); -loadHTMLString:baseURL:
//                           (base address as text or null);
//                           -evaluateJavaScript:completionHandler:;
//                           -setUIDelegate:, -UIDelegate; -setOpaque:,
//                           -isOpaque; -configuration
//
// A web view keeps the HTML it was given and its base address, and runs the
// page's JavaScript for real in an engine of its own (javascript_engine.h),
// on a thread of its own: evaluation and page loads never block the main
// thread, and their completions run on the main queue, later.
//
// Evaluation: the completion handler gets (result, error): the result as a
// value tree (null when the script gave none), and on failure null and an
// NSError (errorValue(), error.h) of "WKErrorDomain":
//   code 4, a JavaScript exception: user info "NSLocalizedDescription"
//     "A JavaScript exception occurred", "WKJavaScriptExceptionMessage" the
//     engine's message (e.g. "Error: boom"), "WKJavaScriptExceptionLineNumber",
//     "WKJavaScriptExceptionSourceURL" (the base address);
//   code 4 also for a script stopped at the time limit (3 s of running,
//     kDefaultTimeLimit): the message is the engine's "RangeError: execution
//     timeout", and "NSLocalizedDescription" says the script was stopped;
//   code 5, a result without a value-tree form (a function, a cycle);
//   code 3, the web view was destroyed before the evaluation finished.
//
// JavaScript panels: alert(), confirm() and prompt() in the page call the UI
// delegate on the main queue with
//   webView:runJavaScriptAlertPanelWithMessage:initiatedByFrame:completionHandler:
//   webView:runJavaScriptConfirmPanelWithMessage:initiatedByFrame:completionHandler:
//   webView:runJavaScriptTextInputPanelWithPrompt:defaultText:initiatedByFrame:completionHandler:
// (the frame argument is null) and the page waits until the completion block
// is called: with nothing, with [true/false], with [text or null]. Without a
// delegate that answers the selector, the panel is answered at once as
// cancelled (alert: dismissed), as WebKit does.
//
// Main thread, like the rest of the UIKit model.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "znt/foundation/error.h"
#include "znt/uikit/ui_view.h"

namespace znt::webkit {
class JavaScriptEngine;
}

namespace znt {

inline constexpr char WKErrorDomain[] = "WKErrorDomain";
enum : std::int64_t {
  WKErrorWebViewInvalidated = 3,
  WKErrorJavaScriptExceptionOccurred = 4,
  WKErrorJavaScriptResultTypeIsUnsupported = 5,
};

// Registers WKWebView and WKWebViewConfiguration with the runtime (once).
void registerWebKitClasses();

class WKWebViewConfiguration : public runtime::Instance {
 public:
  static runtime::Class& configurationClass();
  explicit WKWebViewConfiguration(runtime::Class& cls = configurationClass()) : Instance(cls) {}

  bool allowsAirPlayForMediaPlayback = true;
  std::int64_t mediaTypesRequiringUserActionForPlayback = -1;  // all
  bool allowsInlineMediaPlayback = false;
  bool allowsPictureInPictureMediaPlayback = true;
  std::int64_t dataDetectorTypes = 0;
  bool ignoresViewportScaleLimits = false;
};

class WKWebView : public UIView {
 public:
  using Completion = std::function<void(const Value& result, const std::optional<NSError>& error)>;

  static runtime::Class& webViewClass();
  explicit WKWebView(runtime::Class& cls = webViewClass());
  // Ends the page's engine; evaluations still pending complete, on the main
  // queue, with WKErrorWebViewInvalidated.
  ~WKWebView() override;

  // Without a configuration (a value holding none), a default one.
  void initWithFrame(CGRect frame, Value configuration);
  [[nodiscard]] const WKWebViewConfiguration* configuration() const {
    return runtime::instanceCast<WKWebViewConfiguration>(configuration_);
  }
  [[nodiscard]] const Value& configurationValue() const { return configuration_; }

  // Replaces the page: a fresh script environment, then its inline scripts.
  void loadHTMLString(std::string html, std::optional<std::string> baseURL);
  [[nodiscard]] const std::string& html() const { return html_; }
  [[nodiscard]] const std::optional<std::string>& baseURL() const { return baseURL_; }
  // How many loads the page has had.
  [[nodiscard]] std::uint64_t loadCount() const { return loads_; }

  // Starts the evaluation; the completion runs on the main queue.
  void evaluateJavaScript(std::string script, Completion completion);

  [[nodiscard]] const Value& UIDelegate() const { return uiDelegate_; }
  void setUIDelegate(Value delegate) { uiDelegate_ = std::move(delegate); }

  [[nodiscard]] bool isOpaque() const { return opaque_; }
  void setOpaque(bool opaque) { opaque_ = opaque; }

  // How long a script may run before it is stopped (kDefaultTimeLimit).
  void setScriptTimeLimit(std::chrono::milliseconds limit);

  // Adds "html", "baseURL" and "opaque".
  [[nodiscard]] Dictionary snapshot() const override;

 private:
  struct Pending {
    std::uint64_t next = 0;
    std::map<std::uint64_t, Completion> completions;
  };

  Value configuration_;
  std::string html_;
  std::optional<std::string> baseURL_;
  std::uint64_t loads_ = 0;
  Value uiDelegate_;
  bool opaque_ = true;
  std::shared_ptr<Pending> pending_ = std::make_shared<Pending>();
  // Reached by the engine's thread to find this view from the main queue.
  std::shared_ptr<std::weak_ptr<UIView>> self_ = std::make_shared<std::weak_ptr<UIView>>();
  std::unique_ptr<webkit::JavaScriptEngine> engine_;

 protected:
  void didMake() override;
};

}  // namespace znt
