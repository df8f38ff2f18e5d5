// Event-stream records: unit conversions and the number kind of every field.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "event_stream.h"
#include "touch_fixture.h"

namespace znt::touch::testing {
namespace {

using Kind = Number::Kind;

TEST(ScriptUnits, PressureAndTwistConvertToServiceUnits) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Row {
    double script, pressure, twist;
  };
  const Row rows[] = {
      {0, 0, 0},          {50, 3, 90},          {100, 6, 180},     {-150, 0, -180},   {-100, 0, -180},
      {-50, 0, -90},      {5000, 300, 180},     {9999, 599.94, 180}, {10000, 600, 180}, {1e9, 600, 180},
      {nan, 0, -180},     {-1e9, 0, -180},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.script);
    EXPECT_DOUBLE_EQ(servicePressure(row.script), row.pressure);
    EXPECT_DOUBLE_EQ(serviceTwist(row.script), row.twist);
  }
}

using EventRecords = TouchTest;

TEST_F(EventRecords, EveryNumberHasTheKindOfItsField) {
  ASSERT_EQ(run("touch.on(1, 300, 450, 0xFFFFFFFF) touch.on(2, 0, 0) touch.move(1, 3, 4, 5, 6) "
                "touch.hand_begin() touch.off(2) touch.hand_end() touch.off(1)"),
            "");
  const auto records = takeRecords();
  ASSERT_EQ(records.size(), 5u);
  for (std::size_t i = 0; i < records.size(); ++i) expectNumberKinds(records[i], "record " + std::to_string(i));
  // Integer-valued doubles stay doubles, and the mask keeps all its 32 bits.
  const Value& first = records[0]["events"]->asArray()->at(0)["touches"]->asArray()->at(0);
  EXPECT_EQ(first["mask"]->asNumber()->toUInt64(), 0xFFFFFFFFu);
  EXPECT_EQ(first["twist"]->asNumber()->kind(), Kind::Double);
  EXPECT_EQ(records[0]["events"]->asArray()->at(0)["timeOffset"]->asNumber()->kind(), Kind::Double);
}

TEST_F(EventRecords, AMaskIsPassedThroughModulo32Bits) {
  ASSERT_EQ(run("touch.on(1, 0, 0, -1) touch.on(2, 0, 0, 0x100000002)"), "");
  const auto records = takeRecords();
  EXPECT_EQ(records[0]["events"]->asArray()->at(0)["touches"]->asArray()->at(0)["mask"]->asNumber()->toUInt64(),
            0xFFFFFFFFu);
  EXPECT_EQ(records[1]["events"]->asArray()->at(0)["touches"]->asArray()->at(0)["mask"]->asNumber()->toUInt64(), 2u);
}

TEST_F(EventRecords, InterpolatedEventsHaveTheirFieldsAndKinds) {
  const ScreenSpace space{0, 600, 900};
  const Value event = interpolatedEvent(Interpolation::SimpleCurve,
                                        plainEvent(0, {fingerEntry(space, 3, Phase::Moved, {0, 0}, 0, 90, 1)}),
                                        plainEvent(0.5, {fingerEntry(space, 3, Phase::Moved, {60, 90}, 6, 90, 1)}),
                                        0.005)
                          .toValue();
  expectNumberKinds(event, "interpolated");
  EXPECT_EQ(event, (Value(Dictionary{{"coordinateSpace", "content"},
                                     {"timeOffset", 0.0},
                                     {"inputType", "hand"},
                                     {"interpolate", "simpleCurve"},
                                     {"startEvent", plain(0, {entry(3, "moved", 0, 0, 0, 90, 1)})},
                                     {"endEvent", plain(0.5, {entry(3, "moved", 0.1, 0.1, 6, 90, 1)})},
                                     {"timestep", 0.005},
                                     {"touches", Array{}}})));
}

}  // namespace
}  // namespace znt::touch::testing
