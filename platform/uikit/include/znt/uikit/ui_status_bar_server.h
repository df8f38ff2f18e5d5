// The platform's status-bar server: style overrides that make the status bar
// show a marker (a running script, a recording).
//
// The private class is looked up by name on the platform, so it is a runtime
// class here too, "UIStatusBarServer", with the class methods
// `addStyleOverrides:` and `removeStyleOverrides:` (one override bit value
// each). The overrides in force are a set of bit values, process-wide (the
// status bar is SpringBoard's). Main thread only.

#pragma once

#include <vector>

#include "znt/runtime/runtime.h"

namespace znt {

class UIStatusBarServer {
 public:
  // The runtime class, registered on first use (the SpringBoard host
  // registers it at start).
  static runtime::Class& serverClass();

  static void addStyleOverrides(int overrides);
  static void removeStyleOverrides(int overrides);
  // The override bit values in force, in ascending order.
  [[nodiscard]] static std::vector<int> styleOverrides();
};

}  // namespace znt
