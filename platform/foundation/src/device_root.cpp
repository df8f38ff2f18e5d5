#include "znt/foundation/device_root.h"

#include <climits>
#include <cstdlib>
#include <vector>

#include <unistd.h>

namespace znt {

namespace {

// "/a/./b/../c" -> "/a/c"; ".." at the top stays at the top.
std::string normalizeAbsolute(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t next = path.find('/', pos);
    if (next == std::string_view::npos) next = path.size();
    const std::string_view part = path.substr(pos, next - pos);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    pos = next + 1;
  }
  std::string out;
  for (std::string_view part : parts) {
    out += '/';
    out += part;
  }
  return out.empty() ? "/" : out;
}

std::optional<std::string> realPath(const std::string& hostPath) {
  char buffer[PATH_MAX];
  if (!::realpath(hostPath.c_str(), buffer)) return std::nullopt;
  return std::string(buffer);
}

// hostPath without root, when hostPath lies inside root.
std::optional<std::string> stripRoot(std::string_view hostPath, std::string_view root) {
  if (root.empty() || hostPath.substr(0, root.size()) != root) return std::nullopt;
  if (hostPath.size() == root.size()) return std::string("/");
  if (hostPath[root.size()] != '/') return std::nullopt;
  return std::string(hostPath.substr(root.size()));
}

}  // namespace

std::string deviceRoot() {
  const char* env = std::getenv("ZNT_DEVICE_ROOT");
  std::string root = env ? env : "";
  while (!root.empty() && root.back() == '/') root.pop_back();
  return root;
}

std::string devicePath(std::string_view path) {
  const std::string root = deviceRoot();
  if (root.empty() || path.empty() || path.front() != '/') return std::string(path);
  const std::string inside = normalizeAbsolute(path);
  return inside == "/" ? root : root + inside;
}

std::string deviceViewOfHostPath(std::string_view hostPath) {
  const std::string root = deviceRoot();
  if (root.empty()) return std::string(hostPath);
  if (auto inside = stripRoot(hostPath, root)) return *inside;
  // The host may name the root by another spelling (a symbolic link on the
  // way, as /tmp is on some systems): compare with its canonical form too.
  if (auto canonical = realPath(root)) {
    if (auto inside = stripRoot(hostPath, *canonical)) return *inside;
  }
  return std::string(hostPath);
}

std::string executablePath() {
  // The kernel's link is already canonical on the host.
  std::vector<char> buffer(PATH_MAX + 1, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n <= 0) return {};
  return deviceViewOfHostPath(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
}

std::optional<std::string> resolvedDevicePath(std::string_view path) {
  auto host = realPath(devicePath(path));
  if (!host) return std::nullopt;
  return deviceViewOfHostPath(*host);
}

}  // namespace znt
