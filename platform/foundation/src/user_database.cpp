#include "znt/foundation/user_database.h"

#include <charconv>
#include <cstdint>
#include <limits>

#include "znt/foundation/files.h"

namespace znt {

namespace internal {

std::optional<DatabaseEntry> parseDatabaseLine(std::string_view line) {
  if (line.empty() || line.front() == '#') return std::nullopt;
  const auto firstColon = line.find(':');
  if (firstColon == 0 || firstColon == std::string_view::npos) return std::nullopt;
  const auto secondColon = line.find(':', firstColon + 1);
  if (secondColon == std::string_view::npos) return std::nullopt;
  const auto idEnd = line.find(':', secondColon + 1);
  const std::string_view idText =
      line.substr(secondColon + 1, idEnd == std::string_view::npos ? std::string_view::npos : idEnd - secondColon - 1);

  // Signed as the device writes its negative ids, unsigned up to the largest
  // 32-bit id; both become the kernel's 32-bit id.
  std::int64_t id = 0;
  const auto [end, error] = std::from_chars(idText.data(), idText.data() + idText.size(), id);
  if (idText.empty() || error != std::errc() || end != idText.data() + idText.size()) return std::nullopt;
  if (id < std::numeric_limits<std::int32_t>::min() || id > std::numeric_limits<std::uint32_t>::max()) {
    return std::nullopt;
  }
  return DatabaseEntry{line.substr(0, firstColon), static_cast<std::uint32_t>(id)};
}

}  // namespace internal

namespace {

// Calls visit with every entry of a database text, in order.
template <typename Visit>
void forEachEntry(std::string_view text, Visit visit) {
  while (!text.empty()) {
    const auto newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (const auto entry = internal::parseDatabaseLine(line)) {
      if (!visit(*entry)) return;
    }
  }
}

std::optional<std::uint32_t> idOfName(std::string_view databasePath, std::string_view name) {
  const auto text = readDeviceFile(databasePath);
  if (!text) return std::nullopt;
  std::optional<std::uint32_t> found;
  forEachEntry(*text, [&](const internal::DatabaseEntry& entry) {
    if (entry.name != name) return true;
    found = entry.id;
    return false;
  });
  return found;
}

}  // namespace

UserDatabase UserDatabase::load() {
  const auto text = readDeviceFile(kDeviceUserDatabasePath);
  return text ? fromText(*text) : UserDatabase{};
}

UserDatabase UserDatabase::fromText(std::string_view text) {
  UserDatabase database;
  forEachEntry(text, [&database](const internal::DatabaseEntry& entry) {
    database.byName_.try_emplace(std::string(entry.name), entry.id);
    database.byID_.try_emplace(entry.id, entry.name);
    return true;
  });
  return database;
}

std::optional<uid_t> UserDatabase::userID(std::string_view name) const {
  const auto found = byName_.find(std::string(name));
  if (found == byName_.end()) return std::nullopt;
  return found->second;
}

const std::string* UserDatabase::userName(uid_t uid) const {
  const auto found = byID_.find(uid);
  return found == byID_.end() ? nullptr : &found->second;
}

std::optional<uid_t> deviceUserID(std::string_view name) { return idOfName(kDeviceUserDatabasePath, name); }

std::optional<gid_t> deviceGroupID(std::string_view name) { return idOfName(kDeviceGroupDatabasePath, name); }

std::optional<std::string> deviceUserName(uid_t uid) {
  const auto text = readDeviceFile(kDeviceUserDatabasePath);
  if (!text) return std::nullopt;
  std::optional<std::string> found;
  forEachEntry(*text, [&](const internal::DatabaseEntry& entry) {
    if (entry.id != uid) return true;
    found = std::string(entry.name);
    return false;
  });
  return found;
}

}  // namespace znt
