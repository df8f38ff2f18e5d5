// The kernel's process table, read from /proc.
//
// The device's kernel hands out the whole table in one query; here each
// process is a folder of /proc. A process is read through a descriptor of its
// folder, so that all its fields come from that one process: one that ends
// while it is read (or whose id is taken by a new process meanwhile) fails
// with ESRCH and is left out, and the others keep their own fields.

#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace znt::app {

struct ProcessEntry {
  pid_t pid = 0;
  pid_t parent = 0;
  pid_t group = 0;
  std::string name;    // short command name, at most 15 bytes
  uid_t effectiveUser = 0;
};

// Every process, by ascending id; nullopt when /proc cannot be listed.
[[nodiscard]] std::optional<std::vector<ProcessEntry>> readProcessTable();

// One process; nullopt when it does not exist (or cannot be read).
[[nodiscard]] std::optional<ProcessEntry> readProcess(pid_t pid);

// The resident memory of a process in bytes; nullopt when it does not exist,
// has ended (a zombie), or cannot be read by this process.
[[nodiscard]] std::optional<std::uint64_t> residentMemory(pid_t pid);

}  // namespace znt::app
