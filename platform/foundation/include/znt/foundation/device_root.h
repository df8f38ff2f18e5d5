// The device root: the directory that is the simulated device's "/".
//
// ZNT_DEVICE_ROOT names it; unset or empty means "/", so that device paths are
// used as written, as on a device. Every absolute device path that the toolkit
// opens, creates, removes, lists or executes goes through devicePath(); pure
// text work on paths (comparisons, prefixes) does not.
//
// A device path cannot leave the device: ".." at the device's top stays there,
// as in a chroot. Symbolic links inside the device are left to the file
// system, so a device file may deliberately point at a program of the host.

#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace znt {

// The device root without a trailing slash; empty when the device is the
// machine itself. Read from the environment on every call, so that a test can
// give each case its own root.
[[nodiscard]] std::string deviceRoot();

// The host path of a device path. Absolute paths are placed under the device
// root (with "." and ".." resolved as text); relative paths are returned
// unchanged, relative to the current directory.
[[nodiscard]] std::string devicePath(std::string_view path);

// The device path of a host path: the device root removed. A host path outside
// the device root is returned unchanged, since the device has no name for it.
[[nodiscard]] std::string deviceViewOfHostPath(std::string_view hostPath);

// The device path of the running executable, as a chroot at the device root
// would report it; empty when the system cannot tell.
[[nodiscard]] std::string executablePath();

// The canonical device path of a device path (symbolic links and "." / ".."
// resolved, as realpath does), or nullopt when it does not resolve.
[[nodiscard]] std::optional<std::string> resolvedDevicePath(std::string_view path);

}  // namespace znt
