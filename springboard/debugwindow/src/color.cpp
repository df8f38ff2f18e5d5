#include "color.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace znt::debugwindow {

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The platform scanner's unsigned hex reading of at most 8 digits.
std::uint32_t scanHex(std::string_view digits) {
  if (digits.size() >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits.remove_prefix(2);
  std::uint32_t value = 0;
  for (char c : digits) {
    const int d = hexDigit(c);
    if (d < 0) break;
    value = (value << 4) | static_cast<std::uint32_t>(d);
  }
  return value;
}

int byteOf(double component) {
  const double clamped = component < 0 ? 0 : component > 1 ? 1 : component;
  return static_cast<int>(std::lround(clamped * 255));
}

}  // namespace

Rgba Rgba::hsb(double hue, double saturation, double brightness) {
  const double h = std::fmod(hue, 1.0) * 6;
  const int sector = static_cast<int>(h) % 6;
  const double f = h - std::floor(h);
  const double p = brightness * (1 - saturation);
  const double q = brightness * (1 - saturation * f);
  const double t = brightness * (1 - saturation * (1 - f));
  const double v = brightness;
  switch (sector) {
    case 0: return {v, t, p, 1};
    case 1: return {q, v, p, 1};
    case 2: return {p, v, t, 1};
    case 3: return {p, q, v, 1};
    case 4: return {t, p, v, 1};
    default: return {v, p, q, 1};
  }
}

std::string Rgba::hex() const {
  char text[10];
  std::snprintf(text, sizeof text, "#%02x%02x%02x%02x", byteOf(red), byteOf(green), byteOf(blue), byteOf(alpha));
  return text;
}

std::optional<Rgba> colorWithHex(std::string_view text) {
  if (text.starts_with("#")) {
    text.remove_prefix(1);
  } else if (text.starts_with("0x")) {
    text.remove_prefix(2);
  }
  std::string digits;
  switch (text.size()) {
    case 3:
      for (char c : text) digits.append(2, c);
      digits += "ff";
      break;
    case 6: digits = std::string(text) + "ff"; break;
    case 8: digits = text; break;
    default: return std::nullopt;
  }
  const std::uint32_t value = scanHex(digits);
  return Rgba{((value >> 24) & 0xff) / 255.0, ((value >> 16) & 0xff) / 255.0, ((value >> 8) & 0xff) / 255.0,
              (value & 0xff) / 255.0};
}

}  // namespace znt::debugwindow
