// The device's fixed users and groups, by number, for files that device init
// lays out before anything can look names up.
#pragma once

#include <sys/types.h>

namespace znt::devicedata {

inline constexpr uid_t kRootUser = 0;
inline constexpr gid_t kWheelGroup = 0;
inline constexpr uid_t kMobileUser = 501;
inline constexpr gid_t kMobileGroup = 501;
inline constexpr uid_t kNobodyUser = static_cast<uid_t>(-2);
inline constexpr gid_t kNobodyGroup = static_cast<gid_t>(-2);

}  // namespace znt::devicedata
