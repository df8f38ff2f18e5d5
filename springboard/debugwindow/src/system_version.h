// The system version of the device, as the overlay's layout decisions ask it.
#pragma once

#include <cstdlib>

#include "znt/foundation/device_profile.h"

namespace znt::debugwindow {

// True when the device's system version is major.0 or later.
[[nodiscard]] inline bool systemIsAtLeast(const DeviceProfile& profile, int major) {
  return std::atoi(profile.systemVersion.c_str()) >= major;
}

}  // namespace znt::debugwindow
