// The injection service's device face: what a script sends reaches the hid
// channel as the events a device would report, at their time offsets.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "znt/foundation/mach_time.h"
#include "znt/iokit/digitizer_hand.h"
#include "znt/iokit/event_system_client.h"
#include "znt/simulatetouch/simulate_touch.h"
#include "znt/testing/run_loop_fixture.h"

namespace znt {
namespace {

using namespace std::chrono_literals;
using iokit::DigitizerFinger;

TouchEvent plain(double offset, std::vector<TouchEntry> touches) {
  TouchEvent event;
  event.timeOffset = offset;
  event.touches = std::move(touches);
  return event;
}

class SimulateTouchHIDTest : public testing::RunLoopTest {
 protected:
  struct Seen {
    std::shared_ptr<iokit::HIDEvent> event;
    std::chrono::steady_clock::time_point arrived;
  };

  void SetUp() override {
    RunLoopTest::SetUp();
    client().reset();
    hid_.registerEventCallback(receive, this, nullptr);
    ASSERT_TRUE(hid_.scheduleWithRunLoop(loop(), RunLoop::kDefaultMode));
  }
  void TearDown() override {
    client().reset();
    hid_.unscheduleFromRunLoop(loop(), RunLoop::kDefaultMode);
    RunLoopTest::TearDown();
  }

  static void receive(void* target, void*, IOHIDServiceRef, IOHIDEventRef event) {
    static_cast<SimulateTouchHIDTest*>(target)->seen_.push_back(
        {std::make_shared<iokit::HIDEvent>(*event), std::chrono::steady_clock::now()});
  }
  bool runUntilSeen(std::size_t n) {
    return runUntil([&] { return seen_.size() >= n; });
  }
  static SimulateTouch& client() { return SimulateTouch::sharedClient(); }

  // Keyboard events seen, as "page:usage:down".
  std::vector<std::string> keys() const {
    std::vector<std::string> out;
    for (const Seen& s : seen_) {
      const auto& e = *s.event;
      out.push_back(std::to_string(e.integerValue(kIOHIDEventFieldKeyboardUsagePage)) + ":" +
                    std::to_string(e.integerValue(kIOHIDEventFieldKeyboardUsage)) + ":" +
                    (e.integerValue(kIOHIDEventFieldKeyboardDown) ? "down" : "up"));
    }
    return out;
  }

  iokit::EventSystemClient hid_;
  std::vector<Seen> seen_;
};

TEST_F(SimulateTouchHIDTest, AHandBecomesOneDigitizerEventStampedWithTheTickClock) {
  const TouchEntry began{1, TouchPhase::Began, 0.25, 0.5, 0, 90, 0x01000000};
  const TouchEntry moved{3, TouchPhase::Moved, 0.75, 0.125, 300, -45, 0};
  const std::uint64_t before = mach_absolute_time();
  client().sendEventStream(TouchRecord{{plain(0, {began, moved})}});
  const std::uint64_t after = mach_absolute_time();
  ASSERT_TRUE(runUntilSeen(1));
  loop().runFor(20ms);
  ASSERT_EQ(seen_.size(), 1u);

  const iokit::HIDEvent& hand = *seen_[0].event;
  EXPECT_TRUE(iokit::isBuiltInHandEvent(&hand));
  EXPECT_GE(hand.timestamp(), before);
  EXPECT_LE(hand.timestamp(), after);
  std::vector<DigitizerFinger> fingers;
  iokit::handFingers(&hand, fingers);
  const std::vector<DigitizerFinger> expected{
      DigitizerFinger::inPhase(1, iokit::FingerPhase::Began, 0.25, 0.5, 0, 90, 0x01000000),
      DigitizerFinger::inPhase(3, iokit::FingerPhase::Moved, 0.75, 0.125, 300, -45, 0)};
  EXPECT_EQ(fingers, expected);
  // The call log is what it was.
  ASSERT_EQ(client().calls().size(), 1u);
  EXPECT_EQ(client().calls()[0].op, "sendEventStream:");
}

TEST_F(SimulateTouchHIDTest, EventsArePlayedAtTheirOffsetsInTheirOrder) {
  const TouchEntry down{2, TouchPhase::Began, 0.5, 0.5, 0, 90, 0};
  TouchEntry up = down;
  up.phase = TouchPhase::Ended;
  const auto handedOver = std::chrono::steady_clock::now();
  // A tap: the release 80 ms after the press.
  client().sendEventStream(TouchRecord{{plain(0, {down}), plain(0.08, {up})}});
  // A second record, handed over later but due before the release.
  TouchEntry other{4, TouchPhase::Began, 0.1, 0.1, 0, 90, 0};
  client().sendEventStream(TouchRecord{{plain(0.02, {other})}});
  EXPECT_EQ(client().pendingHIDEvents(), 2u);
  ASSERT_TRUE(runUntilSeen(3));

  std::vector<std::int64_t> order;
  std::vector<DigitizerFinger> fingers;
  for (const Seen& s : seen_) {
    iokit::handFingers(s.event.get(), fingers);
    order.push_back(fingers.at(0).index * (fingers.at(0).touch ? 1 : -1));
  }
  EXPECT_EQ(order, (std::vector<std::int64_t>{2, 4, -2}));
  // Never early; late only by what a loaded machine adds.
  EXPECT_GE(seen_[1].arrived - handedOver, 20ms);
  EXPECT_GE(seen_[2].arrived - handedOver, 80ms);
  EXPECT_GE(seen_[2].event->timestamp() - seen_[0].event->timestamp(), 80u * 24'000u - 24'000u);
}

TEST_F(SimulateTouchHIDTest, AnInterpolatedMoveIsSteppedFromItsStartToItsEnd) {
  const TouchEntry from{1, TouchPhase::Moved, 0.0, 0.5, 0, 90, 0};
  const TouchEntry to{1, TouchPhase::Moved, 0.4, 0.5, 0, 90, 0};
  TouchEvent move;
  move.interpolation = TouchInterpolation::Linear;
  move.endpoints = {plain(0, {from}), plain(0.04, {to})};
  move.timestep = 0.01;
  client().sendEventStream(TouchRecord{{move}});
  ASSERT_TRUE(runUntilSeen(5));
  loop().runFor(30ms);
  ASSERT_EQ(seen_.size(), 5u);
  std::vector<DigitizerFinger> fingers;
  for (std::size_t i = 0; i < seen_.size(); ++i) {
    iokit::handFingers(seen_[i].event.get(), fingers);
    ASSERT_EQ(fingers.size(), 1u);
    EXPECT_NEAR(fingers[0].x, 0.1 * static_cast<double>(i), 1e-12) << "step " << i;
    EXPECT_TRUE(fingers[0].touch);
  }
}

TEST_F(SimulateTouchHIDTest, ButtonsAndKeysArePressedAndReleasedByTheirUsages) {
  client().volumeIncrementDown();
  client().volumeIncrementUp();
  client().otherPageUsageDown(12, 48);
  client().keyDown("a");
  client().keyDown("\xc3\xa9");  // no key of a US keyboard: logged only
  client().releaseEveryKeys();
  ASSERT_TRUE(runUntilSeen(6));
  std::vector<std::string> seen = keys();
  // The release order of held keys is theirs to choose; the rest is in call order.
  std::sort(seen.begin() + 4, seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"12:233:down", "12:233:up", "12:48:down", "7:4:down", "12:48:up",
                                            "7:4:up"}));
  seen_.clear();

  client().powerDoublePress();
  client().mutePress();
  ASSERT_TRUE(runUntilSeen(6));
  loop().runFor(30ms);
  EXPECT_EQ(keys(), (std::vector<std::string>{"12:48:down", "11:46:down", "12:48:up", "11:46:up", "12:48:down",
                                              "12:48:up"}));
}

TEST_F(SimulateTouchHIDTest, FinishPlayingPostsWhatIsPendingAndResetDropsIt) {
  const TouchEntry lift{1, TouchPhase::Ended, 0.5, 0.5, 0, 0, 0};
  client().sendEventStream(TouchRecord{{plain(0.05, {lift})}});
  client().reset();
  EXPECT_EQ(client().pendingHIDEvents(), 0u);
  client().sendEventStream(TouchRecord{{plain(0.03, {lift})}});
  const auto start = std::chrono::steady_clock::now();
  client().finishPlaying();
  EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
  EXPECT_EQ(client().pendingHIDEvents(), 0u);
  ASSERT_TRUE(runUntilSeen(1));
  loop().runFor(80ms);
  EXPECT_EQ(seen_.size(), 1u) << "the reset one never comes";
  // A hand with no finger touches nothing and is not posted.
  client().sendEventStream(TouchRecord{{plain(0, {})}});
  loop().runFor(20ms);
  EXPECT_EQ(seen_.size(), 1u);
}

}  // namespace
}  // namespace znt
