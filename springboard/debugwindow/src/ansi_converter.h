// Our ANSI SGR converter: log text with colour escapes in, attributed runs out.
//
// An escape sequence is ESC "[" then decimal numbers separated by ";" and a
// final character between "@" and "~". Every such sequence is removed from
// the text; one that ends with "m" applies its numbers, in order, from its
// position on. An empty number counts as 0, as terminals read "ESC[m". An ESC
// that does not start such a sequence stays in the text.
//
// The whole text starts in the default colour and the converter's (bold)
// font; the codes:
//   0        ends everything below
//   1 / 22   bold / normal weight        (ended by 0, 1, 2, 22)
//   4 / 21   single / double underline   (24 turns it off; ended by 0, 4, 21, 24)
//   30-37, 90-97     foreground colour   (39 back to the default)
//   40-47, 100-107   background colour   (49 none)
// Other numbers start nothing. Colours are opaque: 30/40 black, 31 red,
// 32 green, 33 yellow, 34 blue, 35 magenta, 36 cyan, 37 and 97 white, 90 grey
// of white level 0.337, and 91 to 96 the pale colours of hue 1, 1/3, 1/6, 2/3,
// 5/6 and 1/2 at saturation 0.4 and brightness 1 (likewise 100 to 107).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "color.h"

namespace znt::debugwindow {

enum class Underline { None = 0, Single = 1, Double = 2 };

// A stretch of text with one set of attributes.
struct TextRun {
  std::string text;
  Rgba color;
  std::optional<Rgba> background;
  bool bold = true;
  Underline underline = Underline::None;
  friend bool operator==(const TextRun&, const TextRun&) = default;
};

struct AttributedText {
  std::vector<TextRun> runs;
  double fontSize = 13;
  [[nodiscard]] std::string plainText() const;
};

class AnsiConverter {
 public:
  // The bar's converter: white, bold 13-point system font.
  AnsiConverter(Rgba defaultColor = Rgba::white(1), double fontSize = 13)
      : defaultColor_(defaultColor), fontSize_(fontSize) {}

  // Adjacent runs with equal attributes are merged; empty runs are dropped.
  [[nodiscard]] AttributedText convert(std::string_view text) const;

 private:
  Rgba defaultColor_;
  double fontSize_;
};

}  // namespace znt::debugwindow
