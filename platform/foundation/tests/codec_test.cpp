#include <gtest/gtest.h>

#include <limits>

#include "znt/foundation/json.h"
#include "znt/foundation/property_list.h"
#include "znt/testing/files.h"

namespace znt {
namespace {

std::string fixture(const char* name) {
  return testing::readFile(testing::sourcePath("platform/foundation/tests/fixtures/") + name);
}

Value parsePlist(std::string_view data) {
  std::string error;
  auto v = valueFromPropertyList(data, &error);
  EXPECT_TRUE(v) << error;
  return v.value_or(Value());
}

std::string writePlist(const Value& v, PropertyListFormat format) {
  std::string error;
  auto data = propertyListFromValue(v, format, &error);
  EXPECT_TRUE(data) << error;
  return data.value_or("");
}

// Binary and XML fixtures written elsewhere hold the same tree; each survives a
// trip through the other format with its values, number kinds and key order.
TEST(CodecTest, PropertyListFixturesRoundTrip) {
  const Value binary = parsePlist(fixture("sample.bplist"));
  const Value xml = parsePlist(fixture("sample.xml.plist"));
  ASSERT_TRUE(binary.asDictionary());
  EXPECT_EQ(binary, xml);

  EXPECT_EQ(*binary["big"], Value(std::int64_t{9007199254740993}));
  EXPECT_EQ(binary["big"]->asNumber()->kind(), Number::Kind::Int64);
  EXPECT_EQ(binary["ratio"]->asNumber()->kind(), Number::Kind::Double);
  EXPECT_EQ(*binary["enabled"]->asBoolean(), true);
  EXPECT_EQ(*binary["blob"], Value(Bytes{0x00, 0xff, 0x10, 'b', 'i', 'n', 'a', 'r', 'y'}));
  EXPECT_EQ(binary["when"]->asDate()->utcText(), "2024-02-29T12:30:45Z");
  EXPECT_EQ(*binary["unicode"], Value("Grüße, 世界 👋"));
  EXPECT_EQ(binary["list"]->asArray()->at(2).asArray()->at(1)["deep"]->asArray()->at(0), Value("x"));

  const std::vector<std::string> order = {"name", "zeta", "alpha", "big", "ratio", "enabled", "disabled",
                                          "blob", "when", "list", "unicode", "empty"};
  std::vector<std::string> keys;
  for (const auto& [key, value] : *binary.asDictionary()) keys.push_back(*key.asString());
  EXPECT_EQ(keys, order);

  for (auto format : {PropertyListFormat::Binary, PropertyListFormat::Xml}) {
    const Value again = parsePlist(writePlist(xml, format));
    EXPECT_EQ(again, binary);
    std::vector<std::string> againKeys;
    for (const auto& [key, value] : *again.asDictionary()) againKeys.push_back(*key.asString());
    EXPECT_EQ(againKeys, order);
  }
}

TEST(CodecTest, JsonFixtureRoundTripsThroughPropertyListsAndBack) {
  const auto json = valueFromJson(fixture("sample.json"));
  ASSERT_TRUE(json);
  EXPECT_EQ(*(*json)["big"], Value(std::int64_t{9007199254740993}));
  EXPECT_TRUE((*json)["nothing"]->isNull());

  // Property lists have no null: everything else crosses unchanged.
  Value withoutNull = *json;
  withoutNull.asDictionary()->erase("nothing");
  const Value viaPlist = parsePlist(writePlist(withoutNull, PropertyListFormat::Binary));
  EXPECT_EQ(viaPlist, withoutNull);

  const auto text = jsonFromValue(*json, JsonStyle::Pretty);
  ASSERT_TRUE(text);
  EXPECT_EQ(valueFromJson(*text), json);
}

TEST(CodecTest, JsonNumberKinds) {
  const auto v = valueFromJson(R"([1, -1, 18446744073709551615, 1.0, 1e400])", nullptr);
  // 1e400 is out of double range: nlohmann reports it, and so do we.
  EXPECT_FALSE(v);
  const auto ok = valueFromJson(R"([1, -1, 18446744073709551615, 1.0])");
  ASSERT_TRUE(ok);
  const Array& a = *ok->asArray();
  EXPECT_EQ(a[0].asNumber()->kind(), Number::Kind::Int64);
  EXPECT_EQ(a[1].asNumber()->kind(), Number::Kind::Int64);
  EXPECT_EQ(a[2].asNumber()->kind(), Number::Kind::UInt64);
  EXPECT_EQ(a[3].asNumber()->kind(), Number::Kind::Double);
  EXPECT_EQ(jsonFromValue(*ok), "[1,-1,18446744073709551615,1.0]");
}

struct WriteFailure {
  const char* name;
  Value value;
  const char* jsonError;   // nullptr: JSON can hold it
  const char* plistError;  // nullptr: a property list can hold it
};

TEST(CodecTest, UnwritableValuesAreErrorsThatSayWhereTheyAre) {
  const WriteFailure cases[] = {
      {"bytes", Dictionary{{"a", Array{1, Bytes{1}}}}, "cannot write bytes as JSON at /a/1", nullptr},
      {"date", Array{Date{0}}, "cannot write a date as JSON at /0", nullptr},
      {"null", Dictionary{{"n", Value::null()}}, nullptr, "cannot write null in a property list at /n"},
      {"number key", Dictionary{{1, 2}}, "cannot write a dictionary key that is not a string (1) as JSON at the top level",
       "cannot write a dictionary key that is not a string (1) in a property list at the top level"},
      {"nan", std::numeric_limits<double>::quiet_NaN(), "cannot write a non-finite number (nan) as JSON at the top level",
       nullptr},
      {"huge unsigned", std::numeric_limits<std::uint64_t>::max(), nullptr,
       "cannot write an unsigned integer above 2^63 - 1 (18446744073709551615) in a property list at the top level"},
      {"far date", Date{3e9}, "cannot write a date as JSON at the top level",
       "cannot write a date outside the years 1933 to 2069 (2096-01-25 05:20:00 +0000) in a property list at the "
       "top level"},
      {"url", Url::file("/x"), "cannot write a URL as JSON at the top level",
       "cannot write a URL in a property list at the top level"},
      {"invalid UTF-8", "\xff", "cannot write text that is not valid UTF-8 as JSON", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_EQ(jsonFromValue(c.value, JsonStyle::Compact, &error).has_value(), c.jsonError == nullptr);
    EXPECT_EQ(error, c.jsonError ? c.jsonError : "");
    error.clear();
    EXPECT_EQ(propertyListFromValue(c.value, PropertyListFormat::Binary, &error).has_value(),
              c.plistError == nullptr);
    EXPECT_EQ(error, c.plistError ? c.plistError : "");
  }
}

TEST(CodecTest, MalformedInputGetsAStableMessage) {
  std::string error;
  EXPECT_FALSE(valueFromJson("{\"a\": ", &error));
  EXPECT_EQ(error.rfind("malformed JSON: ", 0), 0u) << error;
  for (std::string_view bad : {std::string_view("garbage"), std::string_view("bplist00\x01\x02", 10),
                               std::string_view("<plist><dict><key>a</key></plist>")}) {
    EXPECT_FALSE(valueFromPropertyList(bad, &error)) << bad;
    EXPECT_EQ(error, "malformed property list");
  }
}

TEST(CodecTest, BinaryDatesKeepMicrosecondsOnBothSidesOfTheReferenceDate) {
  for (double t : {-12345.25, 12345.25, -1.0, 0.0, 1.5}) {
    const Value when = Date{t};
    EXPECT_EQ(parsePlist(writePlist(when, PropertyListFormat::Binary)), when);
  }
}

}  // namespace
}  // namespace znt
