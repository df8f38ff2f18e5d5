// The device's user and group databases.
//
// Accounts are read from the device's "/etc/passwd" and "/etc/group" (under
// the device root; on a device, the system's own files), in the BSD text form
// "name:password:id:..." one entry a line. Ids may be written signed, as the
// device writes "nobody" (-2), and are read as the unsigned id the kernel uses
// (-2 is 4294967294). Lines that are comments, blank or malformed are skipped;
// when a name or an id is listed twice, the first entry counts.
//
// The free functions read the file on every call: they answer one question.
// A caller with many questions at once (a process listing) loads one
// UserDatabase and asks it.

#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace znt {

inline constexpr std::string_view kDeviceUserDatabasePath = "/etc/passwd";
inline constexpr std::string_view kDeviceGroupDatabasePath = "/etc/group";

// The accounts of the device's user database, as read at one moment.
class UserDatabase {
 public:
  // Reads the device's user database; empty when it cannot be read.
  [[nodiscard]] static UserDatabase load();
  // Parses text in the passwd form (for tests and for other files).
  [[nodiscard]] static UserDatabase fromText(std::string_view text);

  [[nodiscard]] std::optional<uid_t> userID(std::string_view name) const;
  [[nodiscard]] const std::string* userName(uid_t uid) const;
  [[nodiscard]] bool empty() const { return byName_.empty(); }

 private:
  std::unordered_map<std::string, uid_t> byName_;
  std::unordered_map<uid_t, std::string> byID_;
};

// The user id of a device account.
[[nodiscard]] std::optional<uid_t> deviceUserID(std::string_view name);
// The group id of a device group.
[[nodiscard]] std::optional<gid_t> deviceGroupID(std::string_view name);
// The login name of a device user id.
[[nodiscard]] std::optional<std::string> deviceUserName(uid_t uid);

namespace internal {

// The name and id of one database line, nullopt for a line that is not an
// entry. Shared by both databases: they agree on the first three fields.
struct DatabaseEntry {
  std::string_view name;
  std::uint32_t id;
};
[[nodiscard]] std::optional<DatabaseEntry> parseDatabaseLine(std::string_view line);

}  // namespace internal

}  // namespace znt
