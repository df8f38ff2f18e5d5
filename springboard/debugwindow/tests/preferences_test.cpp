// The overlay's preferences: the daemon's domain first, the file as fallback.
#include "preferences.h"

#include <gtest/gtest.h>

#include "znt/foundation/property_list.h"
#include "znt/testing/device_root_fixture.h"

namespace znt::debugwindow {
namespace {

TEST(TruthOf, NumbersAndTextsAsThePlatformReadsThem) {
  struct Case {
    const char* name;
    Value value;
    bool truth;
  };
  const Case cases[] = {
      {"true", true, true},       {"false", false, false},   {"1", 1, true},         {"0", 0, false},
      {"0.5", 0.5, true},         {"\"YES\"", "YES", true},  {"\"true\"", "true", true}, {"\"no\"", "no", false},
      {"\" 007\"", " 007", true}, {"\"-3\"", "-3", true},    {"\"000\"", "000", false}, {"\"\"", "", false},
      {"absent", Value(), false}, {"array", Array{1}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(truthOf(c.value), c.truth);
  }
}

TEST(ResolvePreferences, TheFileIsAFallbackOnlyWithoutLoggingBarInTheDomain) {
  struct Case {
    const char* name;
    Dictionary domain;
    std::optional<Dictionary> file;
    OverlayPreferences expected;
  };
  OverlayPreferences defaults;
  OverlayPreferences touchOn;
  touchOn.touchIndicatorEnabled = true;
  OverlayPreferences barOnly;
  barOnly.loggingBarEnabled = true;
  OverlayPreferences fileColor;
  fileColor.backgroundColor = "#ff0000";
  OverlayPreferences domainColor;
  domainColor.backgroundColor = "00000099";
  const Case cases[] = {
      {"nothing anywhere", {}, std::nullopt, defaults},
      {"domain flag kept when the file lacks it", {{"touchIndicatorEnabled", true}}, Dictionary{}, touchOn},
      {"the file's number wins", {{"touchIndicatorEnabled", true}}, Dictionary{{"touchIndicatorEnabled", false}},
       defaults},
      {"a file value that is no number is ignored", {{"touchIndicatorEnabled", true}},
       Dictionary{{"touchIndicatorEnabled", "no"}}, touchOn},
      {"loggingBarEnabled from the file", {}, Dictionary{{"loggingBarEnabled", 1}}, barOnly},
      {"loggingBarEnabled in the domain: the file is ignored", {{"loggingBarEnabled", true}},
       Dictionary{{"loggingBarEnabled", false}, {"touchIndicatorEnabled", true}, {"backgroundColor", "#fff"}},
       barOnly},
      {"loggingBarEnabled false in the domain still blocks the file", {{"loggingBarEnabled", false}},
       Dictionary{{"loggingBarEnabled", true}}, defaults},
      {"colour from the file", {{"backgroundColor", "#000"}}, Dictionary{{"backgroundColor", "#ff0000"}}, fileColor},
      {"colour of the domain kept when the file's is no text", {{"backgroundColor", "00000099"}},
       Dictionary{{"backgroundColor", 7}}, domainColor},
      {"a colour that is no text counts as absent", {{"backgroundColor", 5}}, std::nullopt, defaults},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(resolvePreferences(c.domain, c.file), c.expected);
  }
}

class LoadPreferences : public testing::DeviceRootTest {};

TEST_F(LoadPreferences, ReadsTheDaemonsViewAndThePreferenceFile) {
  auto& defaults = NSUserDefaults::standardUserDefaults();
  EXPECT_EQ(loadPreferences(defaults), OverlayPreferences{}) << "a new device has the defaults";

  ASSERT_TRUE(defaults.setObject(true, "touchIndicatorEnabled", kPreferencesDomain));
  const auto file = propertyListFromValue(
      Value(Dictionary{{"loggingBarEnabled", true}, {"backgroundColor", "#ff000080"}}), PropertyListFormat::Xml);
  writeDeviceFile(kPreferencesFile, *file);
  auto loaded = loadPreferences(defaults);
  EXPECT_TRUE(loaded.loggingBarEnabled);
  EXPECT_TRUE(loaded.touchIndicatorEnabled);
  EXPECT_EQ(loaded.backgroundColor, "#ff000080");

  ASSERT_TRUE(defaults.setObject(false, "loggingBarEnabled", kPreferencesDomain));
  loaded = loadPreferences(defaults);
  EXPECT_FALSE(loaded.loggingBarEnabled);
  EXPECT_EQ(loaded.backgroundColor, kDefaultBarColor);

  writeDeviceFile(kPreferencesFile, "not a property list");
  ASSERT_TRUE(defaults.setObject(Value(), "loggingBarEnabled", kPreferencesDomain));
  EXPECT_TRUE(loadPreferences(defaults).touchIndicatorEnabled) << "an unreadable file is no file";
}

}  // namespace
}  // namespace znt::debugwindow
