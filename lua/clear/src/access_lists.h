// Extended access lists of device files: the entries beyond owner, group and
// others (named users and groups), through POSIX ACLs.
//
// What a daemon's folder grants to other named users and groups is carried
// over to files this module recreates. The owner, group and other entries
// stay those of the file's own mode. A POSIX access list also has a mask,
// which is recomputed from the entries and shows as the group bits of the
// file's mode, as every POSIX tool shows it.
//
// A file system without access lists has no extended entries: reading gives
// none and the callers go on without them.

#pragma once

#include <sys/types.h>

#include <optional>
#include <string_view>
#include <vector>

namespace znt::clear {

struct AccessEntry {
  bool group = false;  // a named group, else a named user
  unsigned id = 0;
  unsigned permissions = 0;  // read 4, write 2, execute 1
  friend bool operator==(const AccessEntry&, const AccessEntry&) = default;
};

// The extended entries of a device path; nullopt when it has none (or the
// file system keeps no access lists, or the path is missing).
[[nodiscard]] std::optional<std::vector<AccessEntry>> readExtendedAccessList(std::string_view devicePath);

// Gives a device path these extended entries beside its mode's own. False
// (errno set) when the access list cannot be set.
bool applyExtendedAccessList(std::string_view devicePath, const std::vector<AccessEntry>& entries);

}  // namespace znt::clear
