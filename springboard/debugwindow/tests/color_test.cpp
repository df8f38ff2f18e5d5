// Hex colour texts, as preferences and clients give them.
#include "color.h"

#include <gtest/gtest.h>

namespace znt::debugwindow {
namespace {

TEST(ColorWithHex, ReadsEveryFormAndRefusesOtherLengths) {
  struct Case {
    const char* text;
    std::optional<std::string> hex;
  };
  const Case cases[] = {
      {"#f00", "#ff0000ff"},
      {"#ff000080", "#ff000080"},
      {"0xff0000", "#ff0000ff"},
      {"ff0000", "#ff0000ff"},
      {"#00000099", "#00000099"},
      {"#ABCDEF", "#abcdefff"},
      {"#12345", std::nullopt},
      {"", std::nullopt},
      {"#", std::nullopt},
      {"0Xff0000", "#00ff0000"},           // only "0x" is a prefix; the scanner skips "0X" of the 8 digits
      {"##f00", std::nullopt},             // one "#" is removed, "#f00" has four characters
      {"#zz0000", "#00000000"},            // no digit at all: 0
      {"#12zz34", "#00000012"},            // reading stops at the first non-digit: "12" is the low byte
      {"#0x1234", "#001234ff"},            // an inner 0x is skipped by the scanner
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto color = colorWithHex(c.text);
    if (!c.hex) {
      EXPECT_FALSE(color);
      continue;
    }
    ASSERT_TRUE(color);
    EXPECT_EQ(color->hex(), *c.hex);
  }
}

TEST(ColorWithHex, ComponentsAreTheBytesOverTwoHundredFiftyFive) {
  const auto color = colorWithHex("#00000099");
  ASSERT_TRUE(color);
  EXPECT_DOUBLE_EQ(color->alpha, 0.6);
  const auto red = colorWithHex("#ff000080");
  ASSERT_TRUE(red);
  EXPECT_DOUBLE_EQ(red->red, 1.0);
  EXPECT_DOUBLE_EQ(red->alpha, 128.0 / 255.0);
}

TEST(Rgba, HueSaturationBrightness) {
  struct Case {
    double hue;
    const char* hex;
  };
  const Case cases[] = {{1.0, "#ff9999ff"}, {1.0 / 3, "#99ff99ff"}, {1.0 / 6, "#ffff99ff"},
                        {2.0 / 3, "#9999ffff"}, {5.0 / 6, "#ff99ffff"}, {0.5, "#99ffffff"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hue);
    EXPECT_EQ(Rgba::hsb(c.hue, 0.4, 1.0).hex(), c.hex);
  }
}

}  // namespace
}  // namespace znt::debugwindow
