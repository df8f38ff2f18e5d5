// Colours of the overlay: RGBA components from 0 to 1, and the hex text forms
// that preferences and clients use (`znte_colorWithHex:`).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace znt::debugwindow {

struct Rgba {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 1;

  static Rgba white(double w, double a = 1) { return {w, w, w, a}; }
  // Hue, saturation and brightness (each 0 to 1), as the platform converts them.
  static Rgba hsb(double hue, double saturation, double brightness);

  // "#rrggbbaa", lower case, each component rounded to 0...255.
  [[nodiscard]] std::string hex() const;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

// The colour of a hex text: "#" or else "0x" removed, then RGB, RRGGBB or
// RRGGBBAA (RGB and RRGGBB opaque); any other length has no colour. The
// digits are read as the platform's hex scanner reads them: an inner "0x" is
// skipped and reading stops at the first character that is not a hex digit.
[[nodiscard]] std::optional<Rgba> colorWithHex(std::string_view text);

}  // namespace znt::debugwindow
