// clear.safari: Safari's history and website data, cleared the way Settings
// clears them.
//
//   clear.safari()  --> true when Safari's settings cleared its data
//
// Safari's settings bundle is loaded and its controller asked to clear
// history and data, as the mobile user (effective user 501) since the data
// is that user's. Two services of the Settings app that the controller's
// clearing reaches, and that do not work outside Settings, are replaced for
// the rest of the process with methods that do nothing; they are replaced
// even when the bundle does not load, wherever their classes exist.
//
// The effective user is switched for the whole process for this one call.
// When the switch to 501 is not allowed (an unprivileged process) nothing is
// cleared and the call gives false; the process never goes on under another
// user (znt/foundation/effective_user.h).

#include <string>

#include "clear_functions.h"
#include "znt/foundation/effective_user.h"
#include "znt/runtime/bundle.h"
#include "znt/runtime/runtime.h"

namespace znt::clear {

namespace {

constexpr char kSettingsBundle[] = "/System/Library/PreferenceBundles/MobileSafariSettings.bundle";
constexpr uid_t kMobileUser = 501;

void replaceWithNothing(const char* className, const char* selector) {
  Class cls = objc_getClass(className);
  if (!cls || !class_respondsToSelector(cls, selector)) return;
  MSHookMessageEx(cls, selector, [](const Value&, const Array&) { return Value(); }, nullptr);
}

}  // namespace

int safari(lua_State* L) {
  const bool loaded = runtime::loadBundle(kSettingsBundle);
  replaceWithNothing("PSSSSubscriptionManagerInternal", "removeWebSubscriptionServicesCreatedAfterDate:");
  replaceWithNothing("DOCDownloadSettings", "fetchProviders");
  if (!loaded) {
    lua_pushboolean(L, 0);
    return 1;
  }
  bool cleared = false;
  const auto refused = runAsEffectiveUser(kMobileUser, [&] {
    Class controllerClass = objc_getClass("SafariSettingsController");
    if (!controllerClass) return;
    const Value controller = runtime::makeInstanceValue(*controllerClass);
    if (!runtime::respondsToSelector(controller, "safariClearHistoryAndData")) return;
    cleared = runtime::sendMessage(controller, "safariClearHistoryAndData").has_value();
  });
  lua_pushboolean(L, !refused && cleared);
  return 1;
}

}  // namespace znt::clear
