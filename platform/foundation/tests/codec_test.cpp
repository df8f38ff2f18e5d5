#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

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

// n arrays, each holding the next, the innermost empty, as a binary property
// list written by hand: libplist's own writer recurses too deep to make one.
std::string nestedBinaryPlist(std::uint32_t n) {
  std::string data = "bplist00";
  std::vector<std::uint32_t> offsets;
  auto put32 = [&](std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) data += static_cast<char>(v >> shift);
  };
  for (std::uint32_t i = 0; i < n; ++i) {
    offsets.push_back(static_cast<std::uint32_t>(data.size()));
    if (i + 1 < n) {
      data += '\xA1';  // an array of one reference
      put32(i + 1);
    } else {
      data += '\xA0';
    }
  }
  const auto table = static_cast<std::uint32_t>(data.size());
  for (std::uint32_t offset : offsets) put32(offset);
  data += std::string(6, '\0');
  data += '\x04';  // offset size
  data += '\x04';  // reference size
  for (std::uint64_t field : {std::uint64_t{n}, std::uint64_t{0}, std::uint64_t{table}}) {
    for (int shift = 56; shift >= 0; shift -= 8) data += static_cast<char>(field >> shift);
  }
  return data;
}

std::string nestedXmlPlist(std::size_t n, const std::string& open, const std::string& close) {
  std::string data = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">";
  for (std::size_t i = 0; i < n; ++i) data += open;
  for (std::size_t i = 0; i < n; ++i) data += close;
  return data + "</plist>";
}

// Input from outside nested deeper than the documented limit is refused with
// a clear message instead of exhausting the stack; up to the limit it reads.
TEST(CodecTest, ReadingRefusesNestingDeeperThanTheLimit) {
  static_assert(kMaxPropertyListDepth == 512 && kMaxJsonDepth == 512);
  const std::string plistTooDeep = "property list nested deeper than 512 levels";
  const std::string jsonTooDeep = "JSON nested deeper than 512 levels";
  // An array that holds itself, by hand: object 0 is [object 0].
  std::string cycle = "bplist00\xA1";
  cycle += std::string(1, '\0') + "\x08" + std::string(6, '\0') + "\x01\x01";
  for (std::uint64_t field : {std::uint64_t{1}, std::uint64_t{0}, std::uint64_t{10}}) {
    for (int shift = 56; shift >= 0; shift -= 8) cycle += static_cast<char>(field >> shift);
  }
  auto nestedJson = [](std::size_t n) { return std::string(n, '[') + std::string(n, ']'); };

  const struct {
    const char* name;
    std::string data;
    bool json;
    const char* refusal;  // null: read
  } rows[] = {
      {"binary at the limit", nestedBinaryPlist(512), false, nullptr},
      {"binary one deeper", nestedBinaryPlist(513), false, plistTooDeep.c_str()},
      {"binary far deeper", nestedBinaryPlist(300000), false, plistTooDeep.c_str()},
      {"binary holding itself", cycle, false, plistTooDeep.c_str()},
      {"XML at the limit", nestedXmlPlist(512, "<array>", "</array>"), false, nullptr},
      {"XML one deeper", nestedXmlPlist(513, "<dict><key>k</key>", "</dict>"), false, plistTooDeep.c_str()},
      {"XML far deeper", nestedXmlPlist(300000, "<array>", "</array>"), false, plistTooDeep.c_str()},
      {"XML empty containers do not nest", nestedXmlPlist(1, "<array>" + std::string(600, ' ') + [] {
         std::string empties;
         for (int i = 0; i < 600; ++i) empties += "<array/><dict/>";
         return empties;
       }(), "</array>"), false, nullptr},
      {"JSON at the limit", nestedJson(512), true, nullptr},
      {"JSON one deeper", nestedJson(513), true, jsonTooDeep.c_str()},
      {"JSON far deeper", nestedJson(300000), true, jsonTooDeep.c_str()},
      {"JSON brackets in strings do not nest", "[\"" + std::string(600, '[') + "\\\"{\"]", true, nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::string error;
    const auto value = row.json ? valueFromJson(row.data, &error) : valueFromPropertyList(row.data, &error);
    if (row.refusal) {
      EXPECT_FALSE(value.has_value());
      EXPECT_EQ(error, row.refusal);
    } else {
      EXPECT_TRUE(value.has_value()) << error;
    }
  }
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

  // Dates on both sides of the reference date keep their value and sign
  // through the binary form (libplist hands those between -1 s and 0 s over
  // without their sign), wherever they sit in the tree.
  const double instants[] = {-0.5, -0.25, -0.000001, -1.5, 0.5, 0, -3600.75};
  Array dates;
  for (double t : instants) dates.emplace_back(Dictionary{{"when", Date{t}}, {"also", Array{Date{-t}}}});
  const Value back = parsePlist(writePlist(Value(dates), PropertyListFormat::Binary));
  ASSERT_TRUE(back.asArray());
  ASSERT_EQ(back.asArray()->size(), std::size(instants));
  for (std::size_t i = 0; i < std::size(instants); ++i) {
    SCOPED_TRACE(instants[i]);
    const Value& entry = back.asArray()->at(i);
    ASSERT_TRUE(entry["when"] && entry["when"]->asDate());
    EXPECT_NEAR(entry["when"]->asDate()->sinceReferenceDate, instants[i], 1e-6);
    EXPECT_NEAR(entry["also"]->asArray()->at(0).asDate()->sinceReferenceDate, -instants[i], 1e-6);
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
      // libplist wrote such text as other text ("a\xff" "b" as "a", "\xc0\xaf" as "/"): refused instead.
      {"invalid UTF-8", "\xff", "cannot write text that is not valid UTF-8 as JSON",
       "cannot write text that is not valid UTF-8 in a property list at the top level"},
      {"overlong UTF-8 in a key", Dictionary{{"a", Dictionary{{"\xc0\xaf", 1}}}},
       "cannot write text that is not valid UTF-8 as JSON",
       "cannot write text that is not valid UTF-8 in a property list at /a"},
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

// A binary list of one dictionary {key: value}, both ASCII strings.
std::string binaryDictionaryOfOne(std::string_view key, std::string_view value) {
  std::string data = "bplist00";
  data += "\xd1\x01\x02";  // object 0 at 8: a dictionary of key 1 and value 2
  const std::size_t keyAt = data.size();
  data += static_cast<char>(0x50 | key.size());
  data += key;
  const std::size_t valueAt = data.size();
  data += static_cast<char>(0x50 | value.size());
  data += value;
  const std::size_t table = data.size();
  data += {'\x08', static_cast<char>(keyAt), static_cast<char>(valueAt)};
  std::string trailer(32, '\0');
  trailer[6] = trailer[7] = 1;  // one-byte offsets and references
  trailer[15] = 3;              // three objects, the first on top
  trailer[31] = static_cast<char>(table);
  return data + trailer;
}

TEST(CodecTest, ANulInADictionaryKeyIsRefused) {
  std::string error;
  EXPECT_FALSE(valueFromPropertyList(binaryDictionaryOfOne(std::string("a\0b", 3), "x"), &error));
  EXPECT_EQ(error, "property list with a NUL character in a dictionary key");
  // In a value it is no reason to refuse the list.
  const auto read = valueFromPropertyList(binaryDictionaryOfOne("k", std::string("a\0b", 3)), &error);
  ASSERT_TRUE(read) << error;
  EXPECT_TRUE((*read)["k"]);
}

TEST(CodecTest, BinaryDatesKeepMicrosecondsOnBothSidesOfTheReferenceDate) {
  for (double t : {-12345.25, 12345.25, -1.0, 0.0, 1.5}) {
    const Value when = Date{t};
    EXPECT_EQ(parsePlist(writePlist(when, PropertyListFormat::Binary)), when);
  }
}

}  // namespace
}  // namespace znt
