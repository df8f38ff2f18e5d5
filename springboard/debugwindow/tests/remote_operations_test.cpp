// The remote operation table and the checks that keep requests from
// executing anything they should not.
#include "remote_operations.h"

#include <gtest/gtest.h>

#include "load_choice.h"

namespace znt::debugwindow {
namespace {

TEST(RemoteOperations, OnlyTheTablesSelectorsAreKnown) {
  EXPECT_TRUE(remoteOperation("_frameInfoOfWebViewWithIdentifier:"));
  EXPECT_TRUE(remoteOperation("hideToasts"));
  for (const char* unknown : {"frameInfoOfWebViewWithIdentifier:", "setShouldShowTouches:",
                              "resetDebugIndicatorForTouches", "setWindowScene:", "", "hideToasts "}) {
    SCOPED_TRACE(unknown);
    EXPECT_FALSE(remoteOperation(unknown));
  }
}

TEST(RemoteOperations, ArgumentsAreLaidOutOrRefused) {
  struct Case {
    const char* name;
    const char* selector;
    Value arguments;
    std::optional<Array> laidOut;
  };
  const Value null = Value::null();
  const Case cases[] = {
      {"all given", "_makeToast:duration:position:orientation:", Array{"hi", 2.0, "top", 1},
       Array{"hi", 2.0, "top", 1}},
      {"ended early: nulls follow", "_makeToast:duration:position:orientation:", Array{"hi"},
       Array{"hi", null, null, null}},
      {"none at all", "_makeToast:duration:position:orientation:", Array{}, Array{null, null, null, null}},
      {"missing arguments key", "hideToasts", Value(), Array{}},
      {"one too many", "hideToasts", Array{1}, std::nullopt},
      {"extra after the last parameter", "setLogBarColorInHexString:", Array{"#fff", "#000"}, std::nullopt},
      {"text where a number goes", "_frameInfoOfWebViewWithIdentifier:", Array{"3"}, std::nullopt},
      {"number where text goes", "setLogBarColorInHexString:", Array{255}, std::nullopt},
      {"a point of two numbers", "_updateDebugIndicatorForTouch:withPointInWindowCoordinates:isTouching:",
       Array{1u, Array{1.5, 2.5}, true}, Array{1u, Array{1.5, 2.5}, true}},
      {"a point of three numbers", "_updateDebugIndicatorForTouch:withPointInWindowCoordinates:isTouching:",
       Array{1u, Array{1.5, 2.5, 3.5}, true}, std::nullopt},
      {"a point of texts", "_updateDebugIndicatorForTouch:withPointInWindowCoordinates:isTouching:",
       Array{1u, Array{"x", "y"}, true}, std::nullopt},
      {"arguments that are no array", "hideToasts", Dictionary{}, std::nullopt},
      {"attributes that are no dictionary", "showWebViewWithAttributes:", Array{Array{}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RemoteOperation* operation = remoteOperation(c.selector);
    ASSERT_TRUE(operation);
    EXPECT_EQ(checkedArguments(*operation, c.arguments), c.laidOut);
  }
}

TEST(ChooseAtLoad, ProductProgramsAndSpringBoardOnly) {
  struct Case {
    const char* executable;
    const char* bundle;
    std::vector<std::string> arguments;
    LoadChoice choice;
  };
  const Case cases[] = {
      {"/System/Library/CoreServices/SpringBoard.app/SpringBoard", "com.apple.springboard", {}, LoadChoice::HookSpringBoard},
      {"/usr/local/zentara/bin/lua", "", {"lua", "x.lua"}, LoadChoice::StartClient},
      {"/var/jb/usr/local/zentara/bin/lua", "", {}, LoadChoice::StartClient},
      {"/usr/local/zentara/bin/zntengined", "", {}, LoadChoice::StartClient},
      {"/usr/local/zentara/bin/tool", "", {"tool", "-x", "-client"}, LoadChoice::StartClient},
      {"/usr/local/zentara/bin/tool", "", {"tool"}, LoadChoice::Nothing},
      {"/usr/bin/tool", "", {"tool", "-client"}, LoadChoice::Nothing},
      {"/usr/local/zentara/binary/lua", "", {"-client"}, LoadChoice::Nothing},
      {"/Applications/Notes.app/Notes", "com.apple.springboard", {}, LoadChoice::Nothing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.executable);
    EXPECT_EQ(chooseAtLoad(c.executable, c.bundle, c.arguments), c.choice);
  }
}

}  // namespace
}  // namespace znt::debugwindow
