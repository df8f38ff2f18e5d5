#include "znt/shared/value_normalization.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "znt/testing/value_trees.h"

namespace {

using znt::Array;
using znt::Bytes;
using znt::Date;
using znt::Dictionary;
using znt::Url;
using znt::Value;

struct Opaque : znt::Object {
  std::string description() const override { return "<Opaque>"; }
};

Value nested(int levels, Value inner) {
  for (int i = 0; i < levels; ++i) inner = Array{std::move(inner)};
  return inner;
}

struct Case {
  const char* name;
  Value input;
  Value json;   // absent: dropped
  Value plist;  // absent: dropped
};

TEST(ValueNormalizationTest, ConvertsKeepsAndDrops) {
  const std::shared_ptr<const znt::Object> opaque = std::make_shared<const Opaque>();
  const Case cases[] = {
      {"absent", Value(), Value(), Value()},
      {"string", "x", "x", "x"},
      {"number keeps its kind", std::uint8_t{7}, std::uint8_t{7}, std::uint8_t{7}},
      {"boolean", true, true, true},
      {"bytes", Bytes{0x00, 0xff}, "data:application/octet-stream;base64,AP8=", Bytes{0x00, 0xff}},
      {"date", Date::fromUnix(0), "1970-01-01T00:00:00Z", Date::fromUnix(0)},
      {"date drops its fraction", Date::fromUnix(86399.999), "1970-01-01T23:59:59Z", Date::fromUnix(86399.999)},
      {"date past year 9999", Date::fromUnix(253402300800), "+010000-01-01T00:00:00Z", Date::fromUnix(253402300800)},
      {"date before year 0", Date{-68e9}, "-000154-03-02T23:06:40Z", Date{-68e9}},
      {"date that is no point in time", Date{std::numeric_limits<double>::infinity()}, Value(),
       Date{std::numeric_limits<double>::infinity()}},
      {"null", Value::null(), Value::null(), Value()},
      {"file URL", Url::file("/tmp/a b"), "/tmp/a b", "/tmp/a b"},
      {"web URL", Url::absolute("https://zenta.ch/a%20b"), "https://zenta.ch/a%20b", "https://zenta.ch/a%20b"},
      {"UUID", znt::Uuid{}, Value(), Value()},
      {"other object", opaque, Value(), Value()},
      {"not-a-number", std::nan(""), Value(), std::nan("")},
      {"array closes up", Array{Value::null(), 1, opaque}, Array{Value::null(), 1}, Array{1}},
      {"key collision: last stored wins", Dictionary{{1, "number"}, {"1", "text"}}, Dictionary{{"1", "text"}},
       Dictionary{{"1", "text"}}},
      {"keys become their description", Dictionary{{7.5, 1}, {Date{0}, 2}, {Value::null(), 3}},
       Dictionary{{"7.5", 1}, {"2001-01-01 00:00:00 +0000", 2}, {"<null>", 3}},
       Dictionary{{"7.5", 1}, {"2001-01-01 00:00:00 +0000", 2}, {"<null>", 3}}},
      {"dropped entry values", Dictionary{{"n", Value::null()}, {"o", opaque}}, Dictionary{{"n", Value::null()}},
       Dictionary{}},
      // 17 arrays around "x": the array at depth 16 survives, empty.
      {"depth 16 survives, emptied", nested(17, "x"), nested(16, Array{}), nested(16, Array{})},
      {"depth 16 keeps a scalar", nested(16, "x"), nested(16, "x"), nested(16, "x")},
      {"dictionaries count too", nested(16, Dictionary{{"k", "v"}}), nested(16, Dictionary{}),
       nested(16, Dictionary{})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Numbers must keep their storage kind, which plain equality ignores.
    EXPECT_TRUE(znt::testing::sameTree(TFJSONCompatibleObject(c.input), c.json))
        << TFJSONCompatibleObject(c.input).description();
    EXPECT_TRUE(znt::testing::sameTree(TFPropertyListCompatibleObject(c.input), c.plist))
        << TFPropertyListCompatibleObject(c.input).description();
  }
}

// The JSON text of a date is UTC whatever the process's time zone.
TEST(ValueNormalizationTest, DateTextIgnoresTheTimeZone) {
  const char* saved = std::getenv("TZ");
  const std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;
  for (const char* zone : {"America/New_York", "Asia/Kolkata", "UTC-14"}) {
    SCOPED_TRACE(zone);
    ::setenv("TZ", zone, 1);
    ::tzset();
    EXPECT_EQ(TFJSONCompatibleObject(Date::fromUnix(0)), Value("1970-01-01T00:00:00Z"));
    EXPECT_EQ(TFJSONCompatibleObject(Date::fromUnix(951827445)), Value("2000-02-29T12:30:45Z"));
  }
  if (previous) {
    ::setenv("TZ", previous->c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

TEST(ValueNormalizationTest, KeepsOrderAndLeavesTheInputAlone) {
  const Value input = Dictionary{{"z", 1}, {2, Bytes{1}}, {"a", Array{Date{0}, "s"}}};
  const Value copy = input;
  const Value json = TFJSONCompatibleObject(input);
  EXPECT_EQ(input, copy);
  std::vector<Value> keys;
  for (const auto& [key, value] : *json.asDictionary()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<Value>{"z", "2", "a"}));
  EXPECT_EQ(*json["a"], (Array{"2001-01-01T00:00:00Z", "s"}));
  EXPECT_EQ(input.asDictionary()->find(2)->asBytes()->size(), 1u);
}

}  // namespace
