#include "runtime_class.h"

#include <cstdio>
#include <mutex>

#include "generated_debug_window.h"
#include "web_views.h"
#include "znt/runtime/readiness.h"
#include "znt/runtime/runtime.h"
#include "znt/uikit/ui_window.h"

namespace znt::debugwindow {

namespace {

using runtime::Implementation;

// An instance of the runtime class: the process's service object.
class ServiceInstance : public runtime::Instance {
 public:
  ServiceInstance(runtime::Class& cls, GeneratedDebugWindow* object) : Instance(cls), object(object) {}
  GeneratedDebugWindow* const object;
};

// One instance per service object, so that every lookup answers the same
// object (the process has at most one service object).
Value instanceOf(GeneratedDebugWindow* object) {
  if (!object) return Value::null();
  static std::mutex mutex;
  static auto* wrapped = new std::shared_ptr<const Object>();  // kept for the life of the process
  std::lock_guard lock(mutex);
  if (!*wrapped || static_cast<const ServiceInstance*>(wrapped->get())->object != object) {
    static runtime::Class& cls = runtime::registerClass("GeneratedDebugWindow");
    *wrapped = runtime::makeInstance<ServiceInstance>(cls, object);
  }
  return Value(*wrapped);
}

GeneratedDebugWindow* objectOf(const Value& self) {
  auto* instance = runtime::instanceCast<ServiceInstance>(self);
  return instance ? instance->object : nullptr;
}

const Value& argument(const Array& arguments, std::size_t i) {
  static const Value kNull = Value::null();
  return i < arguments.size() ? arguments[i] : kNull;
}

double numberOr(const Value& value, double fallback) {
  return value.asNumber() ? value.asNumber()->toDouble() : fallback;
}

std::int64_t integerOr(const Value& value, std::int64_t fallback) {
  return value.asNumber() ? value.asNumber()->toInt64() : fallback;
}

std::optional<std::string> text(const Value& value) {
  return value.asString() ? std::optional<std::string>(*value.asString()) : std::nullopt;
}

Value replyOrNull(const std::optional<Dictionary>& reply) { return reply ? Value(*reply) : Value::null(); }

// An instance method whose body gets the service object (null receivers do nothing).
Implementation method(Value (*body)(GeneratedDebugWindow&, const Array&)) {
  return [body](const Value& self, const Array& arguments) {
    GeneratedDebugWindow* object = objectOf(self);
    return object ? body(*object, arguments) : Value();
  };
}

// SpringBoard's own applicationDidFinishLaunching:, handed back by the hook.
// Built on first use: the hook is installed from the library's load
// constructor, which may run before this file's dynamic initialisers, and a
// namespace-scope std::function would then be reset after the hook stored it.
runtime::Implementation& previousDidFinishLaunching() {
  static runtime::Implementation previous;
  return previous;
}
// UIWindowScene's own _delegate_windowDidBecomeVisible:, likewise.
runtime::Implementation& previousWindowDidBecomeVisible() {
  static runtime::Implementation previous;
  return previous;
}
runtime::ReadinessHold serverHold = 0;  // constant-initialised: safe at load

// A page's panel through the UI delegate: presented, or answered as
// cancelled when there is nowhere to present it.
Implementation panel(JavaScriptPanel kind) {
  return [kind](const Value&, const Array& a) {
    const bool prompt = kind == JavaScriptPanel::Prompt;
    const Value& completion = argument(a, prompt ? 4 : 3);
    const std::string message = text(argument(a, 1)).value_or("");
    const std::string defaultText = prompt ? text(argument(a, 2)).value_or("") : std::string();
    if (!presentJavaScriptPanel(kind, argument(a, 0), message, defaultText, completion)) {
      if (const runtime::Block* block = runtime::blockCast(completion)) {
        (*block)(kind == JavaScriptPanel::Alert ? Array{} : Array{kind == JavaScriptPanel::Confirm ? Value(false) : Value::null()});
      }
    }
    return Value();
  };
}

}  // namespace

Value serviceObjectValue(GeneratedDebugWindow* object) { return instanceOf(object); }

void registerGeneratedDebugWindowClass() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The library's addition to the platform's colour class.
    runtime::registerClass("UIColor").addClassMethod("znte_colorWithHex:", [](const Value&, const Array& a) {
      const auto hex = text(argument(a, 0));
      const auto color = hex ? colorWithHex(*hex) : std::nullopt;
      return color ? Value(Array{color->red, color->green, color->blue, color->alpha}) : Value::null();
    });

    runtime::Class& cls = runtime::registerClass("GeneratedDebugWindow");
    cls.addClassMethod("messagingCenterName",
                       [](const Value&, const Array&) { return Value(GeneratedDebugWindow::messagingCenterName()); });
    cls.addClassMethod("sharedGeneratedDebugWindowWithRole:", [](const Value&, const Array& a) {
      const auto role = integerOr(argument(a, 0), 0) == 1 ? Role::Server : Role::Client;
      return instanceOf(GeneratedDebugWindow::sharedGeneratedDebugWindowWithRole(role));
    });
    cls.addClassMethod("sharedClient",
                       [](const Value&, const Array&) { return instanceOf(GeneratedDebugWindow::sharedClient()); });
    cls.addClassMethod("sharedServer",
                       [](const Value&, const Array&) { return instanceOf(GeneratedDebugWindow::sharedServer()); });
    cls.addClassMethod("localizedString:", [](const Value&, const Array& a) {
      const auto key = text(argument(a, 0));
      return key ? Value(GeneratedDebugWindow::localizedString(*key)) : Value::null();
    });

    cls.addMethod("role", method([](GeneratedDebugWindow& o, const Array&) {
      return Value(static_cast<unsigned>(o.role()));
    }));
    cls.addMethod("runAsClient", method([](GeneratedDebugWindow& o, const Array&) {
      o.runAsClient();
      return Value();
    }));
    cls.addMethod("makeToast:duration:position:orientation:", method([](GeneratedDebugWindow& o, const Array& a) {
      // Arguments of the wrong type count as absent; no orientation is 0, which names no toast window.
      o.makeToast(text(argument(a, 0)), numberOr(argument(a, 1), 2.0), text(argument(a, 2)),
                  integerOr(argument(a, 3), 0));
      return Value();
    }));
    cls.addMethod("hideToasts", method([](GeneratedDebugWindow& o, const Array&) {
      o.hideToasts();
      return Value();
    }));
    cls.addMethod("showToastActivity", method([](GeneratedDebugWindow& o, const Array&) {
      o.showToastActivity();
      return Value();
    }));
    cls.addMethod("hideToastActivity", method([](GeneratedDebugWindow& o, const Array&) {
      o.hideToastActivity();
      return Value();
    }));
    cls.addMethod("setLogBarColorInHexString:", method([](GeneratedDebugWindow& o, const Array& a) {
      o.setLogBarColorInHexString(argument(a, 0));
      return Value();
    }));
    cls.addMethod("updateDebugIndicatorForTouch:withPointInWindowCoordinates:isTouching:",
                  method([](GeneratedDebugWindow& o, const Array& a) {
                    const Array* xy = argument(a, 1).asArray();
                    const Point p = xy && xy->size() == 2 ? Point{numberOr((*xy)[0], 0), numberOr((*xy)[1], 0)} : Point{};
                    return Value(o.updateDebugIndicatorForTouch(static_cast<std::uint64_t>(integerOr(argument(a, 0), 0)),
                                                                p, truthOf(argument(a, 2))));
                  }));
    cls.addMethod("showWebViewWithAttributes:", method([](GeneratedDebugWindow& o, const Array& a) {
      return Value(o.showWebViewWithAttributes(argument(a, 0)));
    }));
    cls.addMethod("hideWebViewWithIdentifier:", method([](GeneratedDebugWindow& o, const Array& a) {
      return Value(o.hideWebViewWithIdentifier(integerOr(argument(a, 0), 0)));
    }));
    cls.addMethod("destroyWebViewWithIdentifier:", method([](GeneratedDebugWindow& o, const Array& a) {
      return Value(o.destroyWebViewWithIdentifier(integerOr(argument(a, 0), 0)));
    }));
    cls.addMethod("destroyAllWebViews",
                  method([](GeneratedDebugWindow& o, const Array&) { return Value(o.destroyAllWebViews()); }));
    cls.addMethod("evalJavaScript:inWebViewWithIdentifier:", method([](GeneratedDebugWindow& o, const Array& a) {
      return replyOrNull(o.evalJavaScript(text(argument(a, 0)).value_or(""), integerOr(argument(a, 1), 0)));
    }));
    cls.addMethod("frameInfoOfWebViewWithIdentifier:", method([](GeneratedDebugWindow& o, const Array& a) {
      return replyOrNull(o.frameInfoOfWebViewWithIdentifier(integerOr(argument(a, 0), 0)));
    }));
    cls.addMethod("webView:runJavaScriptAlertPanelWithMessage:initiatedByFrame:completionHandler:",
                  panel(JavaScriptPanel::Alert));
    cls.addMethod("webView:runJavaScriptConfirmPanelWithMessage:initiatedByFrame:completionHandler:",
                  panel(JavaScriptPanel::Confirm));
    cls.addMethod("webView:runJavaScriptTextInputPanelWithPrompt:defaultText:initiatedByFrame:completionHandler:",
                  panel(JavaScriptPanel::Prompt));
    cls.addMethod("handleWebViewPanGesture:", method([](GeneratedDebugWindow& o, const Array& a) {
      if (auto* gesture = runtime::instanceCast<UIGestureRecognizer>(argument(a, 0))) o.handleWebViewPanGesture(*gesture);
      return Value();
    }));
  });
}

bool installSpringBoardHooks() {
  serverHold = runtime::holdLaunchReadiness("overlay server");
  const bool hooked = MSHookMessageEx(
      objc_getClass("SpringBoard"), "applicationDidFinishLaunching:",
      [](const Value& self, const Array& arguments) {
        if (previousDidFinishLaunching()) previousDidFinishLaunching()(self, arguments);
        if (GeneratedDebugWindow* server = GeneratedDebugWindow::sharedServer()) {
          std::string error;
          if (!server->startServer(&error)) std::fprintf(stderr, "libzntdebugservice: %s\n", error.c_str());
        }
        runtime::releaseLaunchReadiness(serverHold);
        return Value();
      },
      &previousDidFinishLaunching());
  if (!hooked) runtime::releaseLaunchReadiness(serverHold);
  const bool sceneHooked = MSHookMessageEx(
      objc_getClass("UIWindowScene"), "_delegate_windowDidBecomeVisible:",
      [](const Value& self, const Array& arguments) {
        if (previousWindowDidBecomeVisible()) previousWindowDidBecomeVisible()(self, arguments);
        auto* scene = runtime::instanceCast<UIWindowScene>(self);
        if (!scene) return Value();
        if (GeneratedDebugWindow* server = GeneratedDebugWindow::sharedServer()) {
          server->sceneDidShowWindow(scene->shared_from_this());
        }
        return Value();
      },
      &previousWindowDidBecomeVisible());
  return hooked && sceneHooked;
}

}  // namespace znt::debugwindow
