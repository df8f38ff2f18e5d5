// The key module: named keys, raw keys, usages, typed text, waits and the
// collector.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cctype>
#include <clocale>
#include <string>
#include <vector>

#include "touch_fixture.h"
#include "znt/testing/commands.h"

namespace znt::touch::testing {
namespace {

using KeyModule = TouchTest;
using Calls = std::vector<SimulateTouchCall>;

SimulateTouchCall call(const char* op, Array args = {}) { return {op, std::move(args)}; }

TEST_F(KeyModule, TheModuleTableHasItsVersionAndFunctions) {
  EXPECT_EQ(eval("return key._VERSION, key.msleep == touch.msleep, key.sleep == touch.sleep"), "5.2.2,true,true");
  for (const char* name : {"press", "down", "up", "send_text", "press_home", "long_press_home", "double_press_home",
                           "press_power", "long_press_power", "double_press_power", "triple_press_power",
                           "press_snapshot", "press_mute", "press_volume_up", "press_volume_down",
                           "press_brightness_up", "press_brightness_down", "toggle_keyboard", "toggle_spotlight"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(eval(std::string("return type(key.") + name + ")"), "function");
  }
}

TEST_F(KeyModule, EveryNamedKeyInItsPressDownAndUpForms) {
  struct Row {
    const char* name;   // as a script writes it
    const char* press;  // what key.press calls
    const char* down;   // what key.down calls (with the name when it ends in ':')
    const char* up;
  };
  const Row rows[] = {
      {"LOCK", "powerPress", "powerDown", "powerUp"},
      {"power", "powerPress", "powerDown", "powerUp"},
      {"Lock", "powerPress", "powerDown", "powerUp"},
      {"HOMEBUTTON", "menuPress", "menuDown", "menuUp"},
      {"menu", "menuPress", "menuDown", "menuUp"},
      {"Mute", "mutePress", "muteDown", "muteUp"},
      {"VOLUMEUP", "volumeIncrementPress", "volumeIncrementDown", "volumeIncrementUp"},
      {"volumedown", "volumeDecrementPress", "volumeDecrementDown", "volumeDecrementUp"},
      {"BrightUp", "displayBrightnessIncrementPress", "displayBrightnessIncrementDown", "displayBrightnessIncrementUp"},
      {"BRIGHTDOWN", "displayBrightnessDecrementPress", "displayBrightnessDecrementDown",
       "displayBrightnessDecrementUp"},
      {"snapshot", "snapshotPress", "keyDown:", "keyUp:"},
      {"SHOW_HIDE_KEYBOARD", "toggleOnScreenKeyboard", "keyDown:", "keyUp:"},
      {"toggle_keyboard", "toggleOnScreenKeyboard", "keyDown:", "keyUp:"},
      {"Spotlight", "toggleSpotlight", "keyDown:", "keyUp:"},
      {"a", "keyPress:", "keyDown:", "keyUp:"},
      {"7", "keyPress:", "keyDown:", "keyUp:"},
      {"Return", "keyPress:", "keyDown:", "keyUp:"},
      {"power ", "keyPress:", "keyDown:", "keyUp:"},
  };
  auto expected = [](const char* op, const char* name) {
    const std::string text(op);
    return text.back() == ':' ? call(op, {Value(name)}) : call(op);
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string name = std::string("'") + row.name + "'";
    const double elapsed = timed("key.press(" + name + ")");
    EXPECT_GE(elapsed, 0.049);
    EXPECT_LT(elapsed, 0.05 + 0.5);
    ASSERT_EQ(run("key.down(" + name + ") key.up(" + name + ")"), "");
    EXPECT_EQ(takeCalls(), (Calls{expected(row.press, row.name), expected(row.down, row.name),
                                  expected(row.up, row.name)}));
  }
  EXPECT_TRUE(SimulateTouch::sharedClient().heldKeys().empty());
}

// Key names compare in ASCII whatever the locale: under a Turkish locale the
// C library's toupper('i') is not 'I', and "spotlight" must still be the
// spotlight key. The locale is compiled into the case's own folder.
TEST_F(KeyModule, KeyNamesMatchUnderATurkishLocale) {
  const std::string locales = root_ + "/locales";
  const auto made = znt::testing::runShellCommand("mkdir -p " + znt::testing::shellQuoted(locales) +
                                                  " && localedef -i tr_TR -f UTF-8 " +
                                                  znt::testing::shellQuoted(locales + "/tr_TR.UTF-8") + " 2>&1");
  ASSERT_EQ(made.status, 0) << "localedef (package locales): " << made.output;
  ASSERT_EQ(::setenv("LOCPATH", locales.c_str(), 1), 0);
  const bool turkish = std::setlocale(LC_CTYPE, "tr_TR.UTF-8") != nullptr;
  const int upperI = std::toupper('i');
  std::setlocale(LC_CTYPE, "C");
  ::unsetenv("LOCPATH");
  ASSERT_TRUE(turkish);
  ASSERT_NE(upperI, 'I') << "the locale does not show the difference";

  ASSERT_EQ(::setenv("LOCPATH", locales.c_str(), 1), 0);
  ASSERT_NE(std::setlocale(LC_CTYPE, "tr_TR.UTF-8"), nullptr);
  const std::string result = run("key.press('spotlight') key.press('Bright' .. 'Up') key.down('Mute') key.up('mute')");
  std::setlocale(LC_CTYPE, "C");
  ::unsetenv("LOCPATH");
  EXPECT_EQ(result, "");
  EXPECT_EQ(takeCalls(), (Calls{call("toggleSpotlight"), call("displayBrightnessIncrementPress"), call("muteDown"),
                                call("muteUp")}));
}

TEST_F(KeyModule, DownAndUpNeverWait) {
  EXPECT_LT(timed("for i = 1, 10 do key.down('power') key.up('power') key.down(7, 4) key.up(7, 4) end"), 0.04);
}

TEST_F(KeyModule, UsagePagesAndUsagesAreIntegers) {
  const double elapsed = timed("key.press(7, 0x28) key.down(12, 233) key.up(12, 233)");
  EXPECT_GE(elapsed, 0.049);
  EXPECT_EQ(takeCalls(), (Calls{call("otherPage:usagePress:", {Value(7), Value(40)}),
                                call("otherPage:usageDown:", {Value(12), Value(233)}),
                                call("otherPage:usageUp:", {Value(12), Value(233)})}));
  struct Row {
    const char* code;
    const char* error;
  };
  const Row rows[] = {
      {"key.press(7)", "bad argument #2 to 'press' (number expected, got no value)"},
      {"key.down(7, 'x')", "bad argument #2 to 'down' (number expected, got string)"},
      {"key.up({}, 1)", "bad argument #1 to 'up' (number expected, got table)"},
      {"key.press()", "bad argument #1 to 'press' (number expected, got no value)"},
      {"key.press(7.5, 1)", "bad argument #1 to 'press' (number has no integer representation)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    EXPECT_EQ(run(row.code), row.error);
  }
  EXPECT_TRUE(takeCalls().empty());
}

TEST_F(KeyModule, NamedPressFunctionsCallTheirOperationAndWait) {
  struct Row {
    const char* function;
    const char* op;
    double wait;
  };
  const Row rows[] = {
      {"press_home", "menuPress", 0.05},
      {"long_press_home", "menuLongPress", 2},
      {"double_press_home", "menuDoublePress", 0.25},
      {"press_power", "powerPress", 0.05},
      {"long_press_power", "powerLongPress", 2},
      {"double_press_power", "powerDoublePress", 0.25},
      {"triple_press_power", "powerTriplePress", 0.45},
      {"press_snapshot", "snapshotPress", 0.05},
      {"press_mute", "mutePress", 0.05},
      {"press_volume_up", "volumeIncrementPress", 0.05},
      {"press_volume_down", "volumeDecrementPress", 0.05},
      {"press_brightness_up", "displayBrightnessIncrementPress", 0.05},
      {"press_brightness_down", "displayBrightnessDecrementPress", 0.05},
      {"toggle_keyboard", "toggleOnScreenKeyboard", 0.05},
      {"toggle_spotlight", "toggleSpotlight", 0.05},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.function);
    const double elapsed = timed(std::string("assert(select('#', key.") + row.function + "('ignored', 1)) == 0)");
    EXPECT_GE(elapsed, row.wait - 0.001);
    EXPECT_LT(elapsed, row.wait + 0.5);
    EXPECT_EQ(takeCalls(), Calls{call(row.op)});
  }
}

TEST_F(KeyModule, SendTextTypesOneUserPerceivedCharacterAtATime) {
  struct Row {
    const char* name;
    const char* text;
    std::vector<const char*> characters;
  };
  const Row rows[] = {
      {"letters", "ab", {"a", "b"}},
      {"a combining accent stays with its letter", "e\xCC\x81x", {"e\xCC\x81", "x"}},
      {"stacked combining marks", "a\xCC\x81\xCC\xA3", {"a\xCC\x81\xCC\xA3"}},
      {"a family joined by zero-width joiners", "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7",
       {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"}},
      {"a skin-tone modifier", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD!", {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", "!"}},
      {"two flags", "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA",
       {"\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7", "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"}},
      {"a keycap sequence", "1\xEF\xB8\x8F\xE2\x83\xA3", {"1\xEF\xB8\x8F\xE2\x83\xA3"}},
      {"CR LF is one character", "\r\n", {"\r\n"}},
      {"Hangul syllables", "\xED\x95\x9C\xEA\xB8\x80", {"\xED\x95\x9C", "\xEA\xB8\x80"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    lua_pushlstring(L, row.text, std::char_traits<char>::length(row.text));
    lua_setglobal(L, "text");
    ASSERT_EQ(run("key.send_text(text)"), "");
    Calls expected;
    for (const char* character : row.characters) expected.push_back(call("keyPress:", {Value(character)}));
    EXPECT_EQ(takeCalls(), expected);
  }
}

TEST_F(KeyModule, EmptyOrMalformedTextTypesNothing) {
  EXPECT_LT(timed("key.send_text('', {}) key.send_text('a\\xffb') key.send_text('\\xe2\\x82')"), 0.04);
  EXPECT_TRUE(takeCalls().empty());
  EXPECT_EQ(run("key.send_text()"), "bad argument #1 to 'send_text' (string expected, got no value)");
  EXPECT_EQ(run("key.send_text('a', 'x')"), "bad argument #2 to 'send_text' (number expected, got string)");
}

TEST_F(KeyModule, SendTextWaitsBetweenCharacters) {
  struct Row {
    const char* call;
    double gap;  // the least time between the two keyPress: calls
  };
  const Row rows[] = {
      {"key.send_text('ab')", 0.05},
      {"key.send_text('ab', 5)", 0.06},      // 50 ms, then at least 10 ms
      {"key.send_text('ab', 0.05)", 0.05},   // too short to add anything
      {"key.send_text('ab', 30)", 0.08},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.call);
    ASSERT_EQ(run(row.call), "");
    const Calls calls = takeCalls();
    ASSERT_EQ(calls.size(), 2u);
    const double gap = calls[1].time - calls[0].time;
    EXPECT_GE(gap, row.gap - 0.001);
    EXPECT_LT(gap, row.gap + 0.5);
  }
}

TEST_F(KeyModule, KeyWaitsBlockEvenInACoroutine) {
  EXPECT_EQ(eval("local co = coroutine.create(function() key.press('a') return 'pressed' end) "
                 "return coroutine.resume(co)"),
            "true,pressed");
}

TEST_F(KeyModule, TheCollectorReleasesEveryKeyOnce) {
  ASSERT_EQ(run("key.down('power') key.down('a') key.down(7, 4)"), "");
  EXPECT_EQ(SimulateTouch::sharedClient().heldKeys().size(), 3u);
  takeCalls();
  closeState();
  Calls releases;
  for (auto& c : takeCalls()) {
    if (c.op != "sendEventStream:") releases.push_back(c);
  }
  EXPECT_EQ(releases, Calls{call("releaseEveryKeys")});
  EXPECT_TRUE(SimulateTouch::sharedClient().heldKeys().empty());
}

}  // namespace
}  // namespace znt::touch::testing
