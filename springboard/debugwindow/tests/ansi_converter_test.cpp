// The ANSI SGR converter of the logging bar.
#include "ansi_converter.h"

#include <gtest/gtest.h>

namespace znt::debugwindow {
namespace {

// A run as "text|color|background|b or n|underline".
std::string describe(const TextRun& run) {
  return run.text + "|" + run.color.hex() + "|" + (run.background ? run.background->hex() : "-") + "|" +
         (run.bold ? "b" : "n") + "|" + std::to_string(static_cast<int>(run.underline));
}

std::vector<std::string> describe(const AttributedText& text) {
  std::vector<std::string> out;
  for (const auto& run : text.runs) out.push_back(describe(run));
  return out;
}

TEST(AnsiConverter, CodesStartAndEndTheirAttributes) {
  struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> runs;
  };
  const Case cases[] = {
      {"red then reset", "\x1b[31mred \x1b[0mplain", {"red |#ff0000ff|-|b|0", "plain|#ffffffff|-|b|0"}},
      {"plain text", "just text", {"just text|#ffffffff|-|b|0"}},
      {"a sequence with two codes", "\x1b[32;44mgo", {"go|#00ff00ff|#0000ffff|b|0"}},
      {"default colour and no background", "\x1b[33;41ma\x1b[39mb\x1b[49mc",
       {"a|#ffff00ff|#ff0000ff|b|0", "b|#ffffffff|#ff0000ff|b|0", "c|#ffffffff|-|b|0"}},
      {"weights", "\x1b[22mthin\x1b[1mbold\x1b[22mthin\x1b[2mback",
       {"thin|#ffffffff|-|n|0", "bold|#ffffffff|-|b|0", "thin|#ffffffff|-|n|0", "back|#ffffffff|-|b|0"}},
      {"underlines", "\x1b[4ma\x1b[21mb\x1b[24mc", {"a|#ffffffff|-|b|1", "b|#ffffffff|-|b|2", "c|#ffffffff|-|b|0"}},
      {"bright colours", "\x1b[90ma\x1b[91mb\x1b[97mc\x1b[106md",
       {"a|#565656ff|-|b|0", "b|#ff9999ff|-|b|0", "c|#ffffffff|-|b|0", "d|#ffffffff|#99ffffff|b|0"}},
      {"black", "\x1b[30;47mx", {"x|#000000ff|#ffffffff|b|0"}},
      {"another final character is removed without effect", "a\x1b[2Jb\x1b[31Kc", {"abc|#ffffffff|-|b|0"}},
      {"an empty sequence resets", "\x1b[31ma\x1b[mb", {"a|#ff0000ff|-|b|0", "b|#ffffffff|-|b|0"}},
      {"unknown codes start nothing", "\x1b[5;38mx", {"x|#ffffffff|-|b|0"}},
      {"an unfinished sequence stays", "a\x1b[31", {"a\x1b[31|#ffffffff|-|b|0"}},
      {"a lone escape stays", "a\x1b" "b", {"a\x1b" "b|#ffffffff|-|b|0"}},
      {"text no longer than the start is plain", "\x1b[", {"\x1b[|#ffffffff|-|b|0"}},
      {"only escapes", "\x1b[31m\x1b[0m", {}},
      {"a code at the end applies to nothing", "tail\x1b[31m", {"tail|#ffffffff|-|b|0"}},
  };
  const AnsiConverter converter;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto text = converter.convert(c.input);
    EXPECT_EQ(describe(text), c.runs);
    EXPECT_EQ(text.fontSize, 13);
  }
}

}  // namespace
}  // namespace znt::debugwindow
