// What kind of device the simulated device is.
//
// Two files of the device root describe it, each optional:
//   /System/Library/CoreServices/SystemVersion.plist   as on a device:
//       "ProductVersion" (default "16.0"), "ProductName" ("iPhone OS")
//   /System/Library/CoreServices/DeviceProfile.plist   the simulator's own:
//       "ScreenWidth", "ScreenHeight"  native portrait size in pixels (750 x 1334)
//       "ScreenScale"                  pixels per point (2)
//       "DeviceName"                   ("iPhone")
//       "PreferredLanguages"           array of language codes (["en"])
//       "IdleTime"                     seconds without a HID event after which the
//                                      device would dim and sleep (30)
//       "WiFiInterface"                the interface of this machine that plays the
//                                      device's Wi-Fi interface "en0" (none)
//       "SafeAreaInsets"               per interface orientation ("1" portrait,
//                                      "2" upside down, "3" landscape right,
//                                      "4" landscape left): [top, left, bottom,
//                                      right] in points; see safeAreaInsets()
// A missing file or key takes the default in brackets. `zntsim device init`
// writes both.

#pragma once

#include <map>
#include <string>
#include <vector>

namespace znt {

// Edge insets in points.
struct EdgeInsets {
  double top = 0, left = 0, bottom = 0, right = 0;
  friend bool operator==(const EdgeInsets&, const EdgeInsets&) = default;
};

struct DeviceProfile {
  static constexpr char kProfilePath[] = "/System/Library/CoreServices/DeviceProfile.plist";
  static constexpr char kSystemVersionPath[] = "/System/Library/CoreServices/SystemVersion.plist";

  double screenWidthPixels = 750;
  double screenHeightPixels = 1334;
  double screenScale = 2;
  std::string deviceName = "iPhone";
  std::vector<std::string> preferredLanguages = {"en"};
  double idleTimeSeconds = 30;
  // Empty: the device has no "en0" (so no Wi-Fi address).
  std::string wifiInterface;
  std::string systemName = "iPhone OS";
  std::string systemVersion = "16.0";
  // Insets given by the profile, by interface orientation; the others take
  // the default of safeAreaInsets().
  std::map<int, EdgeInsets> safeAreaInsetOverrides;

  // The profile of the device under the current device root, read anew.
  [[nodiscard]] static DeviceProfile load();
  // Writes both files; false on failure.
  [[nodiscard]] bool save() const;

  // Whether the system version's major number is at least major. The major
  // number is the version text's leading decimal digits (after any blanks and
  // sign), 0 when it has none: "16.0.1" is 16, "" is 0.
  [[nodiscard]] bool systemVersionAtLeast(int major) const;

  [[nodiscard]] double screenWidthPoints() const { return screenWidthPixels / screenScale; }
  [[nodiscard]] double screenHeightPoints() const { return screenHeightPixels / screenScale; }

  // The safe-area insets of a screen-filling window in an interface
  // orientation (1 to 4). Without an override: a screen taller than 800
  // points has a sensor housing, {47, 0, 34, 0} in portrait, {34, 0, 47, 0}
  // upside down and {0, 47, 21, 47} in landscape; a shorter one has only the
  // status bar, {20, 0, 0, 0} in portrait and nothing otherwise.
  [[nodiscard]] EdgeInsets safeAreaInsets(int orientation) const;
};

}  // namespace znt
