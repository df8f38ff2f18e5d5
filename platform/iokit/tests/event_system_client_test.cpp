// HID events and the event system client, through the hid channel.

#include "znt/iokit/event_system_client.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "znt/foundation/device_root.h"

#include "znt/testing/run_loop_fixture.h"

namespace znt::iokit {
namespace {

using namespace std::chrono_literals;

std::shared_ptr<HIDEvent> hand(std::uint64_t time) {
  auto event = std::make_shared<HIDEvent>(kIOHIDEventTypeDigitizer, time);
  event->setInteger(kIOHIDEventFieldIsBuiltIn, 1);
  event->setInteger(kIOHIDEventFieldDigitizerType, kIOHIDDigitizerTransducerTypeHand);
  auto finger = std::make_shared<HIDEvent>(kIOHIDEventTypeDigitizer, time);
  finger->setInteger(kIOHIDEventFieldDigitizerIndex, 3);
  finger->setFloat(kIOHIDEventFieldDigitizerX, 0.25);
  finger->setFloat(kIOHIDEventFieldDigitizerPressure, -7.9);
  event->appendChild(finger);
  return event;
}

TEST(HIDEvent, FieldsReadAsEitherKind) {
  const auto event = hand(5);
  const auto& finger = *IOHIDEventGetChildren(event.get())->at(0);
  EXPECT_EQ(IOHIDEventGetIntegerValue(&finger, kIOHIDEventFieldDigitizerIndex), 3);
  EXPECT_EQ(IOHIDEventGetFloatValue(&finger, kIOHIDEventFieldDigitizerIndex), 3.0);
  EXPECT_EQ(IOHIDEventGetIntegerValue(&finger, kIOHIDEventFieldDigitizerPressure), -7) << "truncated toward zero";
  EXPECT_EQ(IOHIDEventGetIntegerValue(&finger, kIOHIDEventFieldDigitizerTouch), 0) << "never set";
  EXPECT_EQ(IOHIDEventGetChildren(&finger), nullptr);
}

TEST(HIDEvent, TheChannelFormRoundTripsAndRefusesOtherShapes) {
  const auto event = hand(123456789);
  const auto back = hidEventFromValue(valueFromHIDEvent(*event));
  ASSERT_TRUE(back);
  EXPECT_EQ(valueFromHIDEvent(*back), valueFromHIDEvent(*event));
  EXPECT_EQ(back->children().at(0)->floatValue(kIOHIDEventFieldDigitizerX), 0.25);

  const Value bad[] = {
      Value("x"),
      Dictionary{{"type", 3}},
      Dictionary{{"type", 3.5}, {"time", 1}},
      Dictionary{{"type", -1}, {"time", 1}},
      Dictionary{{"type", 3}, {"time", 1}, {"fields", Dictionary{{"x", 1}}}},
      Dictionary{{"type", 3}, {"time", 1}, {"fields", Dictionary{{"12", "text"}}}},
      Dictionary{{"type", 3}, {"time", 1}, {"children", Array{Value("x")}}},
  };
  for (const auto& value : bad) EXPECT_EQ(hidEventFromValue(value), nullptr) << value;
}

class EventSystemClientTest : public testing::RunLoopTest {
 protected:

  static void record(void* target, void* refcon, IOHIDServiceRef, IOHIDEventRef event) {
    auto* self = static_cast<EventSystemClientTest*>(target);
    self->seen_.push_back({IOHIDEventGetTimeStamp(event), refcon});
  }
  bool runUntilSeen(std::size_t n) {
    return runUntil([&] { return seen_.size() >= n; });
  }

  std::vector<std::pair<std::uint64_t, void*>> seen_;
};

TEST_F(EventSystemClientTest, OnlyAScheduledClientReceivesAndNothingIsKeptForLater) {
  IOHIDEventSystemClientRef client = IOHIDEventSystemClientCreate(nullptr);
  int refcon = 0;
  IOHIDEventSystemClientRegisterEventCallback(client, record, this, &refcon);
  IOHIDEventSystemClientRegisterEventCallback(client, record, this, &refcon);  // once only

  EXPECT_EQ(postHIDEvent(*hand(1)), 0) << "not scheduled: nobody receives";
  IOHIDEventSystemClientScheduleWithRunLoop(client, loop(), RunLoop::kDefaultMode);
  EXPECT_TRUE(client->isScheduled());
  EXPECT_EQ(postHIDEvent(*hand(2)), 1);
  EXPECT_EQ(postHIDEvent(*hand(3)), 1);
  EXPECT_TRUE(runUntilSeen(2));

  IOHIDEventSystemClientUnscheduleFromRunLoop(client, loop(), RunLoop::kDefaultMode);
  EXPECT_EQ(postHIDEvent(*hand(4)), 0);
  IOHIDEventSystemClientScheduleWithRunLoop(client, loop(), RunLoop::kDefaultMode);
  EXPECT_EQ(postHIDEvent(*hand(5)), 1);
  EXPECT_TRUE(runUntilSeen(3));
  loop().runFor(20ms);
  const std::vector<std::pair<std::uint64_t, void*>> expected{{2, &refcon}, {3, &refcon}, {5, &refcon}};
  EXPECT_EQ(seen_, expected);

  IOHIDEventSystemClientUnregisterEventCallback(client, record, this, &refcon);
  EXPECT_EQ(postHIDEvent(*hand(6)), 1);
  loop().runFor(50ms);
  EXPECT_EQ(seen_.size(), 3u) << "no callback left";
  IOHIDEventSystemClientRelease(client);
}

TEST_F(EventSystemClientTest, AClientThatCannotListenSaysSoOnStandardError) {
  // A file where the channel's folder belongs: no subscription can be made.
  const std::string folder = devicePath(channelDirectory(kHIDChannel));
  std::filesystem::create_directories(std::filesystem::path(folder).parent_path());
  { std::ofstream(folder) << "not a folder"; }
  IOHIDEventSystemClientRef client = IOHIDEventSystemClientCreate(nullptr);
  ::testing::internal::CaptureStderr();
  IOHIDEventSystemClientScheduleWithRunLoop(client, loop(), RunLoop::kDefaultMode);
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(client->isScheduled());
  EXPECT_TRUE(said.starts_with("IOHIDEventSystemClientScheduleWithRunLoop: cannot receive HID events: cannot create "))
      << said;
  EXPECT_NE(said.find(channelDirectory(kHIDChannel)), std::string::npos) << said;
  IOHIDEventSystemClientRelease(client);
}

}  // namespace
}  // namespace znt::iokit
