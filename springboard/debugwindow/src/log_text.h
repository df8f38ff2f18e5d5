// What the bar makes of a chunk read from the logging FIFO, and its idle text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace znt::debugwindow {

// The chunk as one line: nullopt when it is not valid UTF-8 (the bar then
// stays as it was); otherwise every newline character (line feed, carriage
// return, vertical tab, form feed, U+0085, U+2028, U+2029) becomes one space,
// so "a\r\nb" gives "a  b".
[[nodiscard]] std::optional<std::string> lineOfChunk(std::string_view chunk);

inline constexpr char kIdleHint[] = "Use `sys.log` to print logs here.";

// The idle text: the hint without visual labelling; with it, the device name
// and, when known, its Wi-Fi address: "iPhone (192.168.1.5)" or "iPhone".
[[nodiscard]] std::string idleText(bool visualLabeling, std::string_view deviceName, std::string_view wifiAddress);

// The IPv4 address of the device's "en0" in numeric form: the first entry of
// the interface address list named like the interface that plays "en0" here
// (the device profile's "WiFiInterface"), up, with an IPv4 address. Empty when
// there is none, the profile names none, or the listing fails.
[[nodiscard]] std::string wifiAddress(std::string_view interfaceName);

}  // namespace znt::debugwindow
