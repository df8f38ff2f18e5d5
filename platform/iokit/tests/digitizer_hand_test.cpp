// The one mapping between script units and digitizer events must be exactly
// invertible: a recorded script replays the events it was recorded from.

#include "znt/iokit/digitizer_hand.h"

#include <gtest/gtest.h>

#include <cmath>

namespace znt::iokit {
namespace {

TEST(DigitizerHand, WholePixelsSurviveTheTripThroughFractionsOnEveryScreen) {
  struct Screen {
    double width, height;
  };
  for (const Screen screen : {Screen{750, 1334}, Screen{1170, 2532}, Screen{600, 900}, Screen{1242, 2688}}) {
    SCOPED_TRACE(std::to_string(screen.width) + "x" + std::to_string(screen.height));
    // The touch module's margin reaches 20 pixels beyond every edge.
    for (double px = -20; px < screen.height + 20; ++px) {
      const double back = std::round(pixelFromFraction(fractionFromPixel(px, 0, screen.height), 0, screen.height));
      ASSERT_EQ(back, px);
      if (px < screen.width + 20) {
        ASSERT_EQ(std::round(pixelFromFraction(fractionFromPixel(px, 0, screen.width), 0, screen.width)), px);
      }
    }
  }
  EXPECT_DOUBLE_EQ(pixelFromFraction(0.5, 10, 100), 60);
  EXPECT_DOUBLE_EQ(fractionFromPixel(60, 10, 100), 0.5);
}

TEST(DigitizerHand, WholeScriptPressuresAndTwistsSurviveTheTripThroughDigitizerUnits) {
  for (int p = 0; p <= 10000; ++p) ASSERT_EQ(std::lround(scriptPressure(digitizerPressure(p))), p);
  for (int t = -100; t <= 100; ++t) ASSERT_EQ(std::lround(scriptTwist(digitizerTwist(t))), t);
  struct Row {
    double script, pressure, twist;
  };
  // The touch module's clamps: below 0 and NaN pressure give 0, NaN twist -180.
  for (const Row row : {Row{100, 6, 180}, Row{10000, 600, 180}, Row{-5, 0, -9}, Row{50, 3, 90},
                        Row{NAN, 0, -180}}) {
    SCOPED_TRACE(row.script);
    EXPECT_DOUBLE_EQ(digitizerPressure(row.script), row.pressure);
    EXPECT_DOUBLE_EQ(digitizerTwist(row.script), row.twist);
  }
}

TEST(DigitizerHand, AHandReadsBackAsItsFingersWithThePhaseBitsAndTheScriptMask) {
  const std::vector<DigitizerFinger> fingers{
      DigitizerFinger::inPhase(1, FingerPhase::Began, 0.25, 0.5, 0, 90, 0x01000000),
      DigitizerFinger::inPhase(2, FingerPhase::Moved, 0.75, 0.125, 300, -45, 0),
      DigitizerFinger::inPhase(3, FingerPhase::Ended, 1.01, -0.01, 0, 0, 0),
  };
  const auto event = handEvent(77, fingers);
  ASSERT_TRUE(isBuiltInHandEvent(event.get()));
  EXPECT_EQ(event->timestamp(), 77u);
  std::vector<DigitizerFinger> read{DigitizerFinger{}};  // cleared first
  handFingers(event.get(), read);
  EXPECT_EQ(read, fingers);

  EXPECT_TRUE(read[0].touch && read[0].range);
  EXPECT_EQ(read[0].eventMask, 0x01000000 | kIOHIDDigitizerEventRange | kIOHIDDigitizerEventTouch);
  EXPECT_TRUE(read[1].touch && read[1].range);
  EXPECT_EQ(read[1].eventMask, kIOHIDDigitizerEventPosition);
  EXPECT_FALSE(read[2].touch || read[2].range);

  // Only finger children are fingers; a hand without children is not taken.
  auto mixed = handEvent(1, {fingers[0]});
  auto stylus = std::make_shared<HIDEvent>(kIOHIDEventTypeDigitizer, 1);
  stylus->setInteger(kIOHIDEventFieldDigitizerType, kIOHIDDigitizerTransducerTypeStylus);
  mixed->appendChild(stylus);
  handFingers(mixed.get(), read);
  EXPECT_EQ(read.size(), 1u);
  EXPECT_FALSE(isBuiltInHandEvent(handEvent(1, {}).get()));
  auto external = handEvent(1, fingers);
  external->setInteger(kIOHIDEventFieldIsBuiltIn, 0);
  EXPECT_FALSE(isBuiltInHandEvent(external.get()));
}

TEST(DigitizerHand, AKeyboardEventCarriesPageUsageAndDirection) {
  const auto event = keyboardEvent(5, kHIDPageConsumer, kHIDUsageVolumeUp, true);
  EXPECT_EQ(event->type(), kIOHIDEventTypeKeyboard);
  EXPECT_EQ(event->integerValue(kIOHIDEventFieldKeyboardUsagePage), 12);
  EXPECT_EQ(event->integerValue(kIOHIDEventFieldKeyboardUsage), 233);
  EXPECT_EQ(event->integerValue(kIOHIDEventFieldKeyboardDown), 1);
  EXPECT_EQ(keyboardEvent(5, 7, 4, false)->integerValue(kIOHIDEventFieldKeyboardDown), 0);
}

}  // namespace
}  // namespace znt::iokit
