#include "clear_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "znt/foundation/device_root.h"
#include "znt/shared/root_prefix.h"
#include "znt/shared/shell_runner.h"

namespace znt::clear {

namespace {

namespace fs = std::filesystem;

// Characters a device path of a command template may hold and keep its
// meaning unquoted (the wildcard included).
bool plainPathCharacter(unsigned char c) {
  return std::isalnum(c) || c == '/' || c == '.' || c == '_' || c == '-' || c == '*' || c == '+' || c == ',';
}

// One absolute path of a command, as the shell word that names it on the
// device: the device root quoted, the device part as written.
std::string devicePathWord(std::string_view path) {
  const std::string root = deviceRoot();
  // Resolving "." and ".." as text keeps the path inside the device whatever
  // it says; the device part is then what follows the root.
  const std::string host = devicePath(path);
  std::string_view inside = std::string_view(host).substr(root.size());
  bool plain = true;
  for (const char c : inside) plain = plain && plainPathCharacter(static_cast<unsigned char>(c));
  // Appended piece by piece: GCC 12 warns (wrongly) of a huge copy when
  // operator+ starts from a literal in an optimised build.
  std::string word = "'";
  word += TFEscapeSingleQuotes(plain ? root : host);
  word += "'";
  if (plain) word += inside;
  return word;
}

// "user:group" as the device's numbers, or the text as it was.
std::string deviceOwnerWord(std::string_view word) {
  const auto colon = word.find(':');
  if (colon == std::string_view::npos) return std::string(word);
  const auto owner = deviceOwner(word.substr(0, colon), word.substr(colon + 1));
  if (!owner) return std::string(word);
  return std::to_string(owner->user) + ":" + std::to_string(owner->group);
}

}  // namespace

int pushFailure(lua_State* L, std::string_view message) {
  lua_pushboolean(L, 0);
  lua_pushlstring(L, message.data(), message.size());
  return 2;
}

int pushFailureWithoutError(lua_State* L) { return pushFailure(L, "(null)"); }

int pushSuccess(lua_State* L) {
  lua_pushboolean(L, 1);
  lua_pushnil(L);
  return 2;
}

std::string deviceCommand(std::string_view command) {
  if (deviceRoot().empty()) return std::string(command);
  // The templates are fixed texts: words separated by blanks, commands by
  // "; ". Each word that is an absolute path moves under the device root.
  std::string text;
  bool ownerFollows = false;
  std::size_t i = 0;
  while (i < command.size()) {
    if (command[i] == ' ') {
      text += ' ';
      ++i;
      continue;
    }
    std::size_t end = command.find(' ', i);
    if (end == std::string_view::npos) end = command.size();
    std::string_view word = command.substr(i, end - i);
    std::string_view tail;
    if (word.ends_with(';')) {
      tail = ";";
      word.remove_suffix(1);
    }
    if (word.starts_with('/')) {
      text += devicePathWord(word);
      ownerFollows = word == "/usr/sbin/chown";
    } else if (ownerFollows) {
      text += deviceOwnerWord(word);
      ownerFollows = false;
    } else {
      text += word;
    }
    if (!tail.empty()) ownerFollows = false;
    text += tail;
    i = end;
  }
  return text;
}

bool runDeviceCommand(std::string_view command) {
  const std::string text = deviceCommand(command);
  return TFRunCommand(text.c_str()) == 0;
}

std::string systemPath(const char* path) {
  char buffer[kTFPathBufferSize];
  const char* jailbreakRoot = TFJailbreakRootPath("/", buffer);
  if (jailbreakRoot && std::strlen(jailbreakRoot) > 1) return path;
  return TFRootFSPath(path, buffer);
}

bool removeDeviceItem(std::string_view devicePath, std::string* message) {
  const std::string host = znt::devicePath(devicePath);
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(host, ec))) {
    *message = "Cannot remove " + std::string(devicePath) + ": " + std::strerror(ENOENT);
    return false;
  }
  fs::remove_all(host, ec);
  if (ec) {
    *message = "Cannot remove " + std::string(devicePath) + ": " + ec.message();
    return false;
  }
  return true;
}

bool createOwnedFolder(std::string_view devicePath, mode_t mode, const Owner& owner, std::string* message) {
  const std::string host = znt::devicePath(devicePath);
  std::error_code ec;
  fs::create_directories(host, ec);
  if (ec) {
    *message = "Cannot create " + std::string(devicePath) + ": " + ec.message();
    return false;
  }
  if (::chown(host.c_str(), owner.user, owner.group) != 0 || ::chmod(host.c_str(), mode) != 0) {
    *message = "Cannot set the owner and mode of " + std::string(devicePath) + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace znt::clear
