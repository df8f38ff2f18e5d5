#include "log_text.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <sys/socket.h>
#include <utf8proc.h>

namespace znt::debugwindow {

std::optional<std::string> lineOfChunk(std::string_view chunk) {
  std::string line;
  line.reserve(chunk.size());
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(chunk.data());
  auto left = static_cast<utf8proc_ssize_t>(chunk.size());
  while (left > 0) {
    utf8proc_int32_t codepoint = 0;
    const utf8proc_ssize_t n = utf8proc_iterate(bytes, left, &codepoint);
    if (n <= 0) return std::nullopt;
    const bool newline = (codepoint >= 0x0a && codepoint <= 0x0d) || codepoint == 0x85 || codepoint == 0x2028 ||
                         codepoint == 0x2029;
    if (newline) {
      line += ' ';
    } else {
      line.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(n));
    }
    bytes += n;
    left -= n;
  }
  return line;
}

std::string idleText(bool visualLabeling, std::string_view deviceName, std::string_view wifiAddress) {
  if (!visualLabeling) return kIdleHint;
  if (wifiAddress.empty()) return std::string(deviceName);
  return std::string(deviceName) + " (" + std::string(wifiAddress) + ")";
}

std::string wifiAddress(std::string_view interfaceName) {
  if (interfaceName.empty()) return {};
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return {};
  std::string address;
  for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    if (!entry->ifa_name || interfaceName != entry->ifa_name) continue;
    if (!(entry->ifa_flags & IFF_UP) || !entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
    char host[1025];
    char service[32];
    if (::getnameinfo(entry->ifa_addr, sizeof(sockaddr_in), host, sizeof host, service, sizeof service,
                      NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
      address = host;
    }
    break;  // the first such entry decides
  }
  ::freeifaddrs(list);
  return address;
}

}  // namespace znt::debugwindow
