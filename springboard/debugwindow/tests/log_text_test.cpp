// Chunks of the logging FIFO as bar lines, idle texts, the Wi-Fi address and
// the localised texts.
#include "log_text.h"

#include <gtest/gtest.h>

#include "localization.h"

namespace znt::debugwindow {
namespace {

TEST(LineOfChunk, NewlinesBecomeSpacesAndBadUtf8IsDropped) {
  struct Case {
    const char* name;
    std::string chunk;
    std::optional<std::string> line;
  };
  const Case cases[] = {
      {"trailing line feed", "hello\n", "hello "},
      {"line feed inside", "a\nb", "a b"},
      {"carriage return and line feed", "a\r\nb", "a  b"},
      {"other newline characters", "a\vb\fc\u0085d\u2028e\u2029f", "a b c d e f"},
      {"multibyte text", "日志\n", "日志 "},
      {"empty", "", ""},
      {"invalid byte", "a\xff", std::nullopt},
      {"cut multibyte character", "\xe6\x97", std::nullopt},
      {"surrogate half", "\xed\xa0\x80", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lineOfChunk(c.chunk), c.line);
  }
}

TEST(IdleText, HintOrNameWithAddress) {
  EXPECT_EQ(idleText(false, "iPhone", "10.0.0.2"), "Use `sys.log` to print logs here.");
  EXPECT_EQ(idleText(true, "Lab 7", "10.0.0.2"), "Lab 7 (10.0.0.2)");
  EXPECT_EQ(idleText(true, "Lab 7", ""), "Lab 7");
}

TEST(WifiAddress, TheNamedInterfacesIpv4AddressOrNothing) {
  EXPECT_EQ(wifiAddress("lo"), "127.0.0.1");
  EXPECT_EQ(wifiAddress(""), "") << "no interface plays en0";
  EXPECT_EQ(wifiAddress("znt-no-such-if"), "");
}

TEST(LocalizedString, ChineseOnlyForSimplifiedChineseFirst) {
  struct Case {
    std::vector<std::string> languages;
    const char* key;
    const char* text;
  };
  const Case cases[] = {
      {{"zh-Hans-CN", "en"}, "TASK_TERMINATED", "脚本已停止"},
      {{"zh-Hans"}, "CANCEL", "取消"},
      {{"zh-Hant"}, "TASK_TERMINATED", "Task Terminated"},
      {{"zh-Hansx"}, "OK", "OK"},
      {{"en", "zh-Hans"}, "RECORD_DID_BEGIN", "Now Recording"},
      {{}, "RECORD_DID_END", "Record Completed"},
      {{"zh-Hans"}, "DMCA_BLOCK", "目标应用受著作权保护\nZentara 部分功能不可用"},
      {{"zh-Hans"}, "Alert", "Alert"},
      {{"en"}, "Alert", "Alert"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(localizedString(c.key, c.languages), c.text);
  }
}

}  // namespace
}  // namespace znt::debugwindow
