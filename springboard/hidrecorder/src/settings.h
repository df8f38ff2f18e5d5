// The controller's settings, read from the shared defaults of ProcQueue.
//
// The first reload runs on SpringBoard's main thread; later ones may arrive on
// whichever thread the defaults service uses, while the button handler reads
// the settings on the main thread. Each setting is therefore one atomic value
// of its own.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "znt/foundation/value.h"

namespace znt::hidrecorder {

// Action codes: what a button gesture or a listener asks for.
enum ActionCode : int {
  kActionNone = 0,
  kActionLaunchOrStop = 1,
  kActionAskLaunch = 2,
  kActionAskRecord = 4,
  kActionAskBoth = 6,
};

// The four gestures that carry an action.
enum Gesture : int { kHoldVolumeUp = 0, kHoldVolumeDown = 1, kClickVolumeUp = 2, kClickVolumeDown = 3 };

struct Settings {
  std::atomic<int> actions[4] = {kActionNone, kActionNone, kActionNone, kActionNone};
  std::atomic<bool> noIdle{false};
  std::atomic<bool> startupRun{false};
  std::atomic<std::shared_ptr<const std::string>> startupScript;  // null: none

  [[nodiscard]] int action(Gesture gesture) const { return actions[gesture].load(); }
};

// Applies the shared defaults ({domain: {key: value}}) to the settings, with
// the type rules of each setting: values of the wrong type are skipped, action
// values outside 0 to 2 leave their action as it was. False when the defaults
// are not a dictionary (nothing changes then).
bool applyDefaults(const Value& defaults, Settings& settings);

}  // namespace znt::hidrecorder
