#include "znt/foundation/files.h"

#include <sys/socket.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "znt/foundation/device_root.h"
#include "znt/foundation/property_list.h"

namespace znt {

namespace {

bool createHostDirectories(const std::string& hostPath) {
  std::error_code error;
  std::filesystem::create_directories(hostPath, error);
  if (error) errno = error.value();
  return !error;
}

}  // namespace

std::optional<std::string> readDeviceFile(std::string_view devicePath) {
  const int fd = ::open(znt::devicePath(devicePath).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string content;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int saved = errno;
      ::close(fd);
      errno = saved;
      return std::nullopt;
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return content;
}

bool writeDeviceFile(std::string_view devicePath, std::string_view content) {
  const std::string target = znt::devicePath(devicePath);
  const std::string parent = std::filesystem::path(target).parent_path().string();
  if (!parent.empty() && !createHostDirectories(parent)) return false;
  std::string temporary = target + ".XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return false;
  const bool ok = writeAll(fd, content) && ::fchmod(fd, 0644) == 0;
  const int saved = errno;
  ::close(fd);
  if (!ok || ::rename(temporary.c_str(), target.c_str()) != 0) {
    const int failure = ok ? errno : saved;
    ::unlink(temporary.c_str());
    errno = failure;
    return false;
  }
  return true;
}

std::optional<Value> readDevicePropertyList(std::string_view devicePath) {
  const auto content = readDeviceFile(devicePath);
  if (!content) return std::nullopt;
  return valueFromPropertyList(*content);
}

bool createDeviceDirectories(std::string_view devicePath) {
  return createHostDirectories(znt::devicePath(devicePath));
}

std::string escapedFileName(std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                       c == '-' || (c == '.' && i > 0);
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out.empty() ? std::string("%") : out;
}

bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool sendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace znt
