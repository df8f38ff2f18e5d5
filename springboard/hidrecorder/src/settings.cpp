#include "settings.h"

#include <array>
#include <string_view>

namespace znt::hidrecorder {

namespace {

constexpr char kUserDomain[] = "ch.zenta.defaults.user";
constexpr char kActionDomain[] = "ch.zenta.defaults.action";
constexpr char kStartupDomain[] = "ch.zenta.defaults.startup";

// The keys of the action domain, in Gesture order.
constexpr std::array<std::string_view, 4> kActionKeys = {"hold_volume_up", "hold_volume_down", "click_volume_up",
                                                          "click_volume_down"};

// A boolean setting: booleans and numbers count (as the platform's boolValue
// does); anything else or nothing is false.
bool booleanOf(const Value* value) {
  if (!value) return false;
  if (const bool* b = value->asBoolean()) return *b;
  if (const Number* n = value->asNumber()) return n->toDouble() != 0;
  return false;
}

// An integer setting: numbers count; anything else or nothing is 0.
long long integerOf(const Value* value) {
  if (!value) return 0;
  if (const Number* n = value->asNumber()) return n->toInt64();
  if (const bool* b = value->asBoolean()) return *b ? 1 : 0;
  return 0;
}

}  // namespace

bool applyDefaults(const Value& defaults, Settings& settings) {
  if (!defaults.asDictionary()) return false;

  bool controlEnabled = true;
  if (const Value* user = defaults[kUserDomain]; user && user->asDictionary()) {
    controlEnabled = booleanOf((*user)["device_control_toggle"]);
    if (!controlEnabled) {
      for (auto& action : settings.actions) action.store(kActionNone);
    }
    settings.noIdle.store(booleanOf((*user)["no_idle"]));
  }

  if (const Value* actions = defaults[kActionDomain]; controlEnabled && actions && actions->asDictionary()) {
    for (std::size_t i = 0; i < kActionKeys.size(); ++i) {
      // 0 asks with the choice alert, 1 launches or stops, 2 does nothing.
      switch (integerOf((*actions)[kActionKeys[i]])) {
        case 0: settings.actions[i].store(kActionAskBoth); break;
        case 1: settings.actions[i].store(kActionLaunchOrStop); break;
        case 2: settings.actions[i].store(kActionNone); break;
        default: break;
      }
    }
  }

  if (const Value* startup = defaults[kStartupDomain]; startup && startup->asDictionary()) {
    settings.startupRun.store(booleanOf((*startup)["startup_run"]));
    const Value* script = (*startup)["startup_script"];
    const std::string* name = script ? script->asString() : nullptr;
    settings.startupScript.store(name ? std::make_shared<const std::string>(*name) : nullptr);
  }
  return true;
}

}  // namespace znt::hidrecorder
