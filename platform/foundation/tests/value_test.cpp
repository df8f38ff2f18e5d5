#include "znt/foundation/value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "znt/foundation/base64.h"

namespace znt {
namespace {

struct KeyCase {
  const char* name;
  Value a, b;
  bool sameKey;
};

// Keys as the platform compares them: by value across number storage, never
// across number and text.
TEST(ValueTest, KeysCompareAsThePlatformDoes) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const KeyCase cases[] = {
      {"int and double", 5, 5.0, true},
      {"int8 and uint64", std::int8_t{7}, std::uint64_t{7}, true},
      {"float and int", 0.5f, 0, false},
      {"float and double", 0.5f, 0.5, true},
      {"negative and unsigned", -1, std::uint64_t{18446744073709551615ULL}, false},
      {"big unsigned and its double", std::uint64_t{1} << 63, 9223372036854775808.0, true},
      {"2^63 and int64 max", 9223372036854775808.0, std::numeric_limits<std::int64_t>::max(), false},
      {"number and text", 1, "1", false},
      {"true and 1", true, 1, true},
      {"false and 0.0", false, 0.0, true},
      {"negative zero", -0.0, 0, true},
      {"nan and nan", nan, nan, true},
      {"text", "a", "a", true},
      {"bytes and text", Bytes{'a'}, "a", false},
      {"null and null", Value::null(), Value::null(), true},
      {"null and absent", Value::null(), Value(), false},
      {"dates", Date{1.5}, Date{1.5}, true},
      {"file and web URL", Url::file("/a"), Url::absolute("/a"), false},
      {"arrays", Array{1, "x"}, Array{1.0, "x"}, true},
      {"arrays in order", Array{1, 2}, Array{2, 1}, false},
      {"dictionaries in any order", Dictionary{{"a", 1}, {"b", 2}}, Dictionary{{"b", 2}, {"a", 1.0}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.a == c.b, c.sameKey);
    if (c.sameKey) {
      EXPECT_EQ(c.a.hash(), c.b.hash());
    }
    Dictionary d;
    d.set(c.a, "first");
    d.set(c.b, "second");
    EXPECT_EQ(d.size(), c.sameKey ? 1u : 2u);
  }
}

TEST(ValueTest, DictionaryKeepsInsertionOrderAndFirstKey) {
  Dictionary d;
  for (int i = 20; i > 0; --i) d.set(i, i * 10);  // past the size where lookups start hashing
  d.set(7.0, "replaced");
  d.set("7", "text key");
  ASSERT_EQ(d.size(), 21u);
  int expectedKey = 20;
  for (const auto& [key, value] : d) {
    if (expectedKey == 0) {
      EXPECT_EQ(key, Value("7"));
      break;
    }
    EXPECT_EQ(key.asNumber()->kind(), Number::Kind::Int32) << "an equal key keeps the original key object";
    EXPECT_EQ(key, Value(expectedKey));
    --expectedKey;
  }
  EXPECT_EQ(*d.find(7), Value("replaced"));
  EXPECT_TRUE(d.erase(15));
  EXPECT_FALSE(d.contains(15));
  EXPECT_EQ(*d.find(std::uint8_t{3}), Value(30));
  EXPECT_FALSE(d.erase(15));
}

TEST(ValueTest, NumberKeepsItsStorage) {
  EXPECT_EQ(Number(std::int16_t{-3}).kind(), Number::Kind::Int16);
  EXPECT_EQ(Number(std::uint32_t{3}).kind(), Number::Kind::UInt32);
  EXPECT_EQ(Number(1.5f).kind(), Number::Kind::Float);
  EXPECT_EQ(Number(1.5).kind(), Number::Kind::Double);
  EXPECT_EQ(Number(-2.9).toInt64(), -2);
  EXPECT_EQ(Number(1e300).toInt64(), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(Number(std::uint64_t{1} << 63).toDouble(), 9223372036854775808.0);
}

TEST(ValueTest, Description) {
  const struct {
    Value value;
    const char* text;
  } cases[] = {
      {7, "7"},
      {-3, "-3"},
      {0.1, "0.1"},
      {7.0, "7"},
      {true, "1"},
      {"text", "text"},
      {Value::null(), "<null>"},
      {Bytes{0x00, 0xff}, "{length = 2, bytes = 0x00ff}"},
      {Date{0}, "2001-01-01 00:00:00 +0000"},
      {Url::file("/tmp/a b"), "file:///tmp/a%20b"},
      {Url::absolute("https://zenta.ch/x?y=1"), "https://zenta.ch/x?y=1"},
      {Array{1, "a b"}, "(\n    1,\n    \"a b\"\n)"},
      {Dictionary{{"k", Array{}}}, "{\n    k = (\n    );\n}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.value.description(), c.text);
  }
}

// Every finite date has a text: four-digit years in the common range, the
// sign and at least six digits outside it, however far from the reference
// date (the expected texts were worked out with exact integer arithmetic and
// checked against Python's datetime over years 1 to 9999).
TEST(ValueTest, DateUtcText) {
  constexpr double kMax = std::numeric_limits<double>::max();
  const struct {
    Date date;
    const char* text;
  } dates[] = {
      {Date::fromUnix(0), "1970-01-01T00:00:00Z"},
      {Date::fromUnix(951827445.9), "2000-02-29T12:30:45Z"},
      {Date::fromUnix(-0.5), "1969-12-31T23:59:59Z"},
      {Date{0}, "2001-01-01T00:00:00Z"},
      {Date{252423993599}, "9999-12-31T23:59:59Z"},
      {Date{252423993600}, "+010000-01-01T00:00:00Z"},
      {Date{-63113904001.0}, "0000-12-31T23:59:59Z"},
      {Date{-63145526401.0}, "-000001-12-31T23:59:59Z"},
      {Date{-68e9}, "-000154-03-02T23:06:40Z"},
      {Date{260e9}, "+010240-01-28T06:13:20Z"},
      {Date{0x1p62 - 1024}, "+146138514314-06-20T07:28:00Z"},
      {Date{0x1p62}, "+146138514314-06-20T07:45:04Z"},
      {Date{-(0x1p62 - 1024)}, "-146138510313-07-15T16:32:00Z"},
      {Date{1e300},
       "+3168873850681143262837172155296938210966853139391152716256798551114196510451669083206677802978081863050983"
       "009489902187565334330246344547393692496616234378348226999872885619003184560517108205158911953705905978498636"
       "6272605762674445874070878036007485595543536296536396887700550720874322300376872-06-15T17:36:00Z"},
      {Date{-kMax},
       "-5696662766614201866343980994479579548686152183704085128339310995661344631130045093093577562014445443639184"
       "765167256408801278441811790447403426907221696744254199515548160395277599861041408223739227916197624381909327"
       "129668191757649730107285371924492209348920206366721449167149513708399337212618126938273-04-11T09:33:52Z"},
      {Date{std::numeric_limits<double>::infinity()}, ""},
      {Date{std::nan("")}, ""},
  };
  for (const auto& row : dates) {
    SCOPED_TRACE(row.date.sinceReferenceDate);
    EXPECT_EQ(row.date.utcText(), row.text);
  }
  EXPECT_EQ(Value(Date{252423993600}).description(), "+010000-01-01 00:00:00 +0000");
}

TEST(ValueTest, UuidText) {
  const auto u = Uuid::parse("0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->text(), "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9");
  EXPECT_FALSE(Uuid::parse("0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f"));
  EXPECT_FALSE(Uuid::parse("not a uuid at all, but 36 characters"));
  EXPECT_NE(Uuid::random(), Uuid::random());
}

TEST(ValueTest, Base64) {
  const struct {
    Bytes bytes;
    const char* text;
  } cases[] = {
      {{}, ""}, {{0x00, 0xff}, "AP8="}, {{'f'}, "Zg=="}, {{'f', 'o', 'o'}, "Zm9v"}, {{'f', 'o', 'o', 'b'}, "Zm9vYg=="},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base64Encode(c.bytes), c.text);
    EXPECT_EQ(base64Decode(c.text), c.bytes);
  }
  for (const char* bad : {"A", "AP8", "A===", "AP=8", "Zg==Zg==", "Z!=="}) {
    EXPECT_FALSE(base64Decode(bad)) << bad;
  }
}

}  // namespace
}  // namespace znt
