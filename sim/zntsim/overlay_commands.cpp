// zntsim overlay ...: the overlay's operations, sent as a product client
// program sends them.
//
//   zntsim overlay toast TEXT [--duration S] [--position P] [--orientation N]
//                                  P: top, center or bottom (the default) for the
//                                  overlay's position names, or any text, sent as
//                                  it is; N: 1 to 4 (default 1, portrait)
//   zntsim overlay hide-toasts | activity on|off | color HEX
//   zntsim overlay touch INDEX X Y on|off           X, Y: fractions of the screen
//   zntsim overlay webview show JSON | eval ID JS | frame ID | hide ID | destroy ID | destroy-all
//
// zntsim loads the device's overlay library (the tweak folder's
// libzntdebugservice.dylib), asks the class GeneratedDebugWindow for its
// shared client, opens its channel (zntsim is no program of the product's
// bin folder, so the library made none at load) and sends the public form of
// the operation: a message through the messaging center to the server in the
// device's SpringBoard, which checks the sender's entitlement. zntsim carries
// the overlay's entitlement: it is the hand of whoever drives the device.
//
// The strict operations (touch, webview) fail with status 1 when the server
// did not take the message; the lenient ones (toast, hide-toasts, activity,
// color) are lost silently, as they are for a product program. eval and frame
// print the server's reply as JSON.

#include <dlfcn.h>

#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

#include "command.h"
#include "znt/foundation/device_root.h"
#include "znt/foundation/json.h"
#include "znt/runtime/injection.h"
#include "znt/runtime/runtime.h"

namespace znt::sim {

namespace {

constexpr char kOverlayLibrary[] = "libzntdebugservice.dylib";

// The overlay's client in this process (each command sends once): the library
// loaded, its shared client with its channel open. Null, with the reason
// printed, on failure.
std::optional<Value> overlayClient(std::string_view command) {
  const std::string library = jailbreakPath(runtime::kTweakFolder) + "/" + kOverlayLibrary;
  if (!objc_getClass("GeneratedDebugWindow") && !::dlopen(devicePath(library).c_str(), RTLD_NOW | RTLD_GLOBAL)) {
    lacking(std::string("overlay ") + std::string(command), "cannot load " + library + ": " + ::dlerror(),
            "zntsim device init installs it");
    return std::nullopt;
  }
  Class overlay = objc_getClass("GeneratedDebugWindow");
  std::string error;
  auto shared = overlay ? runtime::sendMessage(overlay->value(), "sharedClient", {}, &error) : std::nullopt;
  if (!shared || !shared->asObject() || !runtime::sendMessage(*shared, "runAsClient", {}, &error)) {
    std::cerr << "zntsim: overlay " << command << ": the overlay library has no client" << (error.empty() ? "" : ": ")
              << error << "\n";
    return std::nullopt;
  }
  return shared;
}

// Sends the public form; what it returns, or nullopt (reported) when it could not be sent.
std::optional<Value> send(std::string_view command, std::string_view selector, const Array& arguments) {
  const auto client = overlayClient(command);
  if (!client) return std::nullopt;
  std::string error;
  auto result = runtime::sendMessage(*client, selector, arguments, &error);
  if (!result) std::cerr << "zntsim: overlay " << command << ": " << error << "\n";
  return result;
}

// A strict operation's result: true, or a failure said plainly.
int strictResult(std::string_view command, const std::optional<Value>& result) {
  if (!result) return kExitFailed;
  const bool sent = result->asDictionary() || (result->asBoolean() && *result->asBoolean());
  if (sent) return 0;
  return lacking(std::string("overlay ") + std::string(command), "the overlay server did not take the message",
                 "zntsim springboard start; the sender needs the entitlement ch.zenta.zentara.debug.allowed");
}

int printReply(std::string_view command, const std::optional<Value>& result) {
  const int status = strictResult(command, result);
  if (status == 0) std::cout << jsonFromValue(*result).value_or("{}") << "\n";
  return status;
}

int toast(std::span<const std::string> args) {
  if (args.empty()) return usageError("overlay toast takes TEXT [--duration S] [--position P] [--orientation N]");
  double duration = 2.0;
  std::string position = "ZNTEToastPositionBottom";
  std::int64_t orientation = 1;
  for (std::size_t i = 1; i < args.size(); i += 2) {
    if (i + 1 >= args.size()) return usageError("overlay toast: " + args[i] + " takes a value");
    const std::string& value = args[i + 1];
    if (args[i] == "--duration" && numberArgument(value)) {
      duration = *numberArgument(value);
    } else if (args[i] == "--position") {
      position = value == "top" ? "ZNTEToastPositionTop"
                 : value == "center" ? "ZNTEToastPositionCenter"
                 : value == "bottom" ? "ZNTEToastPositionBottom"
                                     : value;
    } else if (args[i] == "--orientation" && integerArgument(value)) {
      orientation = *integerArgument(value);
    } else {
      return usageError("overlay toast: bad option " + args[i] + " " + value);
    }
  }
  return send("toast", "makeToast:duration:position:orientation:", {args[0], duration, position, orientation})
             ? 0
             : kExitFailed;
}

int hideToasts(std::span<const std::string> args) {
  if (!args.empty()) return usageError("overlay hide-toasts takes no arguments");
  return send("hide-toasts", "hideToasts", {}) ? 0 : kExitFailed;
}

int activity(std::span<const std::string> args) {
  if (args.size() != 1 || (args[0] != "on" && args[0] != "off")) return usageError("overlay activity takes on or off");
  return send("activity", args[0] == "on" ? "showToastActivity" : "hideToastActivity", {}) ? 0 : kExitFailed;
}

int color(std::span<const std::string> args) {
  if (args.size() != 1) return usageError("overlay color takes one HEX text, e.g. '#ff000080'");
  return send("color", "setLogBarColorInHexString:", {args[0]}) ? 0 : kExitFailed;
}

int touch(std::span<const std::string> args) {
  const auto index = args.size() == 4 ? integerArgument(args[0]) : std::nullopt;
  const auto x = args.size() == 4 ? numberArgument(args[1]) : std::nullopt;
  const auto y = args.size() == 4 ? numberArgument(args[2]) : std::nullopt;
  if (!index || *index < 0 || !x || !y || (args[3] != "on" && args[3] != "off")) {
    return usageError("overlay touch takes INDEX X Y on|off (X and Y fractions of the screen)");
  }
  return strictResult("touch", send("touch", "updateDebugIndicatorForTouch:withPointInWindowCoordinates:isTouching:",
                                    {*index, Array{*x, *y}, args[3] == "on"}));
}

int webview(std::span<const std::string> args) {
  const std::string verb = args.empty() ? "" : args[0];
  const std::string command = "webview " + verb;
  if (verb == "show" && args.size() == 2) {
    const auto attributes = valueFromJson(args[1]);
    if (!attributes || !attributes->asDictionary()) return usageError("overlay webview show takes a JSON object");
    return strictResult(command, send(command, "showWebViewWithAttributes:", {*attributes}));
  }
  if (verb == "destroy-all" && args.size() == 1) {
    return strictResult(command, send(command, "destroyAllWebViews", {}));
  }
  // Read out of the optional once: GCC 12's optimised build warns (wrongly)
  // that *parsed may be used uninitialised in the sends below.
  const auto parsed = args.size() >= 2 ? integerArgument(args[1]) : std::nullopt;
  const bool hasId = parsed.has_value();
  const std::int64_t id = parsed.value_or(0);
  if (verb == "eval" && args.size() == 3 && hasId) {
    return printReply(command, send(command, "evalJavaScript:inWebViewWithIdentifier:", {args[2], id}));
  }
  if (verb == "frame" && args.size() == 2 && hasId) {
    return printReply(command, send(command, "frameInfoOfWebViewWithIdentifier:", {id}));
  }
  if ((verb == "hide" || verb == "destroy") && args.size() == 2 && hasId) {
    return strictResult(command, send(command, verb == "hide" ? "hideWebViewWithIdentifier:"
                                                              : "destroyWebViewWithIdentifier:", {id}));
  }
  return usageError("overlay webview takes show JSON, eval ID JS, frame ID, hide ID, destroy ID or destroy-all");
}

}  // namespace

std::vector<Command> overlayCommands() {
  return {
      {{"overlay", "toast"}, "TEXT [--duration S] [--position P] [--orientation N]",
       "Asks the overlay for a toast (lenient: lost when SpringBoard is not there).", toast},
      {{"overlay", "hide-toasts"}, "", "Asks the overlay to hide its oldest toasts.", hideToasts},
      {{"overlay", "activity"}, "on|off", "Shows or hides the overlay's activity indicator.", activity},
      {{"overlay", "color"}, "HEX", "Sets the logging bar's background colour until the next reload.", color},
      {{"overlay", "touch"}, "INDEX X Y on|off", "Shows (on) or hides touch dot INDEX at fractions X, Y of the screen.",
       touch},
      {{"overlay", "webview"}, "show JSON | eval ID JS | frame ID | hide ID | destroy ID | destroy-all",
       "The overlay's web-view operations; eval and frame print the reply as JSON.", webview},
  };
}

}  // namespace znt::sim
