// Reading and writing whole device files.
//
// Paths are device paths, resolved under the device root. Writes go to a
// temporary file beside the target and are renamed over it, so that a reader
// in another process sees the old content or the new, never a part.

#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "znt/foundation/value.h"

namespace znt {

// The whole content of a device file, or nullopt (errno tells why).
[[nodiscard]] std::optional<std::string> readDeviceFile(std::string_view devicePath);

// Replaces a device file's content, creating missing parent folders (mode
// 0755) and the file (mode 0644). False on failure, errno telling why.
[[nodiscard]] bool writeDeviceFile(std::string_view devicePath, std::string_view content);

// A property list read from a device file; nullopt when missing or malformed.
[[nodiscard]] std::optional<Value> readDevicePropertyList(std::string_view devicePath);

// A name (a channel, a service, a defaults domain) as one safe file name:
// letters, digits, "_", "-" and inner "." stay, every other byte becomes %XX,
// so no name can reach outside the folder it is placed in; the empty name is "%".
[[nodiscard]] std::string escapedFileName(std::string_view name);

// Writes all of data to a descriptor, retrying after signals and short
// writes; false on failure, errno telling why. sendAll is the same for a
// connected socket, where a peer that went away gives EPIPE, not SIGPIPE.
[[nodiscard]] bool writeAll(int fd, std::string_view data);
[[nodiscard]] bool sendAll(int fd, std::string_view data);

// Creates a device folder and its missing parents (mode 0755).
[[nodiscard]] bool createDeviceDirectories(std::string_view devicePath);

}  // namespace znt
