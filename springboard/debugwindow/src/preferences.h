// The overlay's preferences: domain "ch.zenta.DebugWindowService" as the
// preferences daemon answers it, with the preference file as a fallback.
#pragma once

#include <optional>
#include <string>

#include "znt/foundation/user_defaults.h"
#include "znt/foundation/value.h"

namespace znt::debugwindow {

inline constexpr char kPreferencesDomain[] = "ch.zenta.DebugWindowService";
inline constexpr char kPreferencesFile[] = "/var/mobile/Library/Preferences/ch.zenta.DebugWindowService.plist";
inline constexpr char kDefaultBarColor[] = "#00000099";

struct OverlayPreferences {
  bool loggingBarEnabled = false;
  bool visualLabelingEnabled = false;
  bool touchIndicatorEnabled = false;
  bool runningIndicatorEnabled = false;
  bool recordingIndicatorEnabled = false;
  std::string backgroundColor = kDefaultBarColor;
  friend bool operator==(const OverlayPreferences&, const OverlayPreferences&) = default;
};

// The platform's truth test of a stored value: a number (booleans included)
// is true when it is not zero; a text as the platform's string truth test
// reads it (leading blanks skipped, then "Y", "y", "T", "t", or an optional
// sign, zeros, and a digit 1 to 9); anything else, absent included, is false.
[[nodiscard]] bool truthOf(const Value& value);

// Resolves the six keys. domain holds what the daemon answers for the
// domain; file is the preference file as a dictionary, or nullopt when it is
// missing or unreadable. The file is consulted only when "loggingBarEnabled"
// is absent from the domain: then "loggingBarEnabled" is the file's value if
// that is a number (else false), every other flag the file's number or else
// the domain's value, and the colour the file's text or else the domain's.
// A colour of any type but text counts as absent.
[[nodiscard]] OverlayPreferences resolvePreferences(const Dictionary& domain, const std::optional<Dictionary>& file);

// Reads both sources of the device and resolves them. The file's path goes
// through the jailbreak root (TFJailbreakRootPath).
[[nodiscard]] OverlayPreferences loadPreferences(const NSUserDefaults& defaults);

}  // namespace znt::debugwindow
