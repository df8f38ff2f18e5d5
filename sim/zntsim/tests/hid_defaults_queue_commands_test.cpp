// zntsim hid, defaults and queue: what other programs of the device see of
// them.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <thread>

#include "znt/foundation/channel.h"
#include "znt/foundation/device_root.h"
#include "znt/foundation/json.h"
#include "znt/foundation/mach_time.h"
#include "znt/foundation/run_loop.h"
#include "znt/iokit/event_system_client.h"
#include "znt/procservice/proc_queue.h"
#include "znt/testing/commands.h"
#include "znt/testing/device_root_fixture.h"
#include "znt/testing/files.h"

namespace {

using namespace std::chrono_literals;
using znt::Dictionary;
using znt::Value;

// Runs zntsim with the arguments, feeding it `input`; its complaints are
// expected and kept off the test's output.
znt::testing::CommandResult zntsim(const std::string& arguments, const std::string& input = {}) {
  const std::string in = znt::devicePath("/zntsim.in");
  znt::testing::writeFile(in, input);
  return znt::testing::runZntsim(arguments + " < " + znt::testing::shellQuoted(in) + " 2>/dev/null");
}

class ZntsimHid : public znt::testing::DeviceRootTest {
 protected:
  void SetUp() override {
    DeviceRootTest::SetUp();
    loop_ = std::make_unique<znt::RunLoop>();
  }
  void TearDown() override {
    loop_.reset();
    DeviceRootTest::TearDown();
  }

  static void record(void* target, void*, IOHIDServiceRef, IOHIDEventRef event) {
    static_cast<ZntsimHid*>(target)->seen_.push_back(znt::iokit::valueFromHIDEvent(*event));
  }

  std::unique_ptr<znt::RunLoop> loop_;
  std::vector<Value> seen_;
};

TEST_F(ZntsimHid, PostedEventsReachAScheduledClientInOrder) {
  znt::iokit::EventSystemClient client;
  client.registerEventCallback(record, this, nullptr);
  ASSERT_TRUE(client.scheduleWithRunLoop(*loop_, znt::RunLoop::kDefaultMode));
  const std::uint64_t before = mach_absolute_time();
  const auto posted = zntsim("hid post",
                             "{\"type\": 3, \"page\": 12, \"usage\": 48, \"down\": true, \"time\": 77}\n"
                             "\n"
                             "{\"type\": 11, \"builtin\": true, \"display_integrated\": true, \"transducer\": 3, "
                             "\"children\": [{\"transducer\": 2, \"index\": 1, \"touch\": true, \"range\": true, "
                             "\"x\": 0.5, \"y\": 0.25, \"pressure\": 300, \"twist\": 90, \"mask\": 2}]}\n");
  EXPECT_EQ(posted.status, 0);
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (seen_.size() < 2 && std::chrono::steady_clock::now() < deadline) loop_->runFor(5ms);
  ASSERT_EQ(seen_.size(), 2u);

  EXPECT_EQ(seen_[0], Value(Dictionary{{"type", 3},
                                       {"time", 77},
                                       {"fields", Dictionary{{"196608", 12}, {"196609", 48}, {"196610", 1}}}}));
  const auto touch = znt::iokit::hidEventFromValue(seen_[1]);
  ASSERT_TRUE(touch);
  EXPECT_GE(touch->timestamp(), before) << "stamped when posted";
  EXPECT_LE(touch->timestamp(), mach_absolute_time());
  EXPECT_EQ(touch->integerValue(kIOHIDEventFieldDigitizerType), 3);
  ASSERT_EQ(touch->children().size(), 1u);
  const auto& finger = *touch->children()[0];
  EXPECT_EQ(finger.type(), kIOHIDEventTypeDigitizer);
  EXPECT_EQ(finger.timestamp(), touch->timestamp());
  EXPECT_EQ(finger.floatValue(kIOHIDEventFieldDigitizerY), 0.25);
  EXPECT_EQ(finger.floatValue(kIOHIDEventFieldDigitizerTwist), 90);
  EXPECT_EQ(finger.integerValue(kIOHIDEventFieldDigitizerEventMask), 2);
  EXPECT_EQ(finger.integerValue(kIOHIDEventFieldDigitizerTouch), 1);
}

TEST_F(ZntsimHid, ABadLineStopsThePostAndNamesItself) {
  const char* bad[] = {
      "not json",
      "[1, 2]",
      "{\"page\": 12}",
      "{\"type\": 3, \"colour\": 1}",
      "{\"type\": 3, \"page\": 1.5}",
      "{\"type\": 3, \"time\": -1}",
      "{\"type\": 11, \"x\": \"left\"}",
      "{\"type\": 11, \"children\": {}}",
  };
  for (const char* line : bad) {
    SCOPED_TRACE(line);
    EXPECT_EQ(zntsim("hid post", std::string("{\"type\": 3}\n") + line + "\n").status, 1);
  }
  EXPECT_EQ(zntsim("hid post extra").status, 2);
}

TEST_F(ZntsimHid, WaitListenerReturnsOnceALiveClientListens) {
  const auto runWait = [](const std::string& arguments) {
    return znt::testing::runZntsim("hid wait-listener " + arguments + " 2>&1");
  };
  // Nothing listens: the time-out, with a message.
  const auto alone = runWait("--timeout 0.2");
  EXPECT_EQ(alone.status, 1);
  EXPECT_EQ(alone.output,
            "zntsim: hid wait-listener: nothing listens to the hid channel after 0.2 s "
            "(start eventrecorder or the SpringBoard host first)\n");
  // A socket file whose process is gone is no listener.
  {
    znt::iokit::EventSystemClient client;
    ASSERT_TRUE(client.scheduleWithRunLoop(*loop_, znt::RunLoop::kDefaultMode));
    const std::string folder = znt::devicePath(znt::channelDirectory(znt::iokit::kHIDChannel));
    ASSERT_EQ(::link((folder + "/" + std::filesystem::directory_iterator(folder)->path().filename().string()).c_str(),
                     (folder + "/dead.0").c_str()),
              0);
  }
  EXPECT_EQ(runWait("--timeout 0.2").status, 1);
  // A client scheduled while the command waits.
  std::thread waiter([&] {
    const auto waited = runWait("--timeout 20");
    EXPECT_EQ(waited.status, 0) << waited.output;
    EXPECT_EQ(waited.output, "");
  });
  std::this_thread::sleep_for(100ms);
  znt::iokit::EventSystemClient client;
  ASSERT_TRUE(client.scheduleWithRunLoop(*loop_, znt::RunLoop::kDefaultMode));
  waiter.join();
  // Arguments that make no sense.
  for (const char* bad : {"--timeout", "--timeout -1", "--timeout x", "--timeout nan", "5", "--timeout 1 2"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(runWait(bad).status, 2);
  }
}

TEST_F(ZntsimHid, ClockPrintsTicksAndScale) {
  const std::uint64_t before = mach_absolute_time();
  const auto clock = zntsim("hid clock");
  ASSERT_EQ(clock.status, 0);
  unsigned long long ticks = 0;
  unsigned numer = 0, denom = 0;
  char end = 0;
  ASSERT_EQ(std::sscanf(clock.output.c_str(), "%llu %u/%u%c", &ticks, &numer, &denom, &end), 4) << clock.output;
  EXPECT_EQ(end, '\n');
  EXPECT_GE(ticks, before);
  EXPECT_LE(ticks, mach_absolute_time());
  EXPECT_EQ(numer, 125u);
  EXPECT_EQ(denom, 3u);
}

using ZntsimStore = znt::testing::DeviceRootTest;

TEST_F(ZntsimStore, DefaultsWriteAndReadAsJson) {
  EXPECT_EQ(zntsim("defaults write ch.zenta.defaults.recording record_volume_up true").status, 0);
  EXPECT_EQ(zntsim("defaults write ch.zenta.defaults.user name '\"Ann\"'").status, 0);
  EXPECT_EQ(zntsim("defaults write ch.zenta.defaults.user limits '{\"n\": 3}'").status, 0);
  EXPECT_EQ(ProcQueue().unsafeDefaultsDictionary(),
            Value(Dictionary{{"ch.zenta.defaults.recording", Dictionary{{"record_volume_up", true}}},
                             {"ch.zenta.defaults.user", Dictionary{{"name", "Ann"}, {"limits", Dictionary{{"n", 3}}}}}}));
  const auto domain = zntsim("defaults read ch.zenta.defaults.user");
  EXPECT_EQ(domain.status, 0);
  EXPECT_EQ(znt::valueFromJson(domain.output), Value(Dictionary{{"name", "Ann"}, {"limits", Dictionary{{"n", 3}}}}));
  EXPECT_EQ(znt::valueFromJson(zntsim("defaults read").output), ProcQueue().unsafeDefaultsDictionary());

  EXPECT_EQ(zntsim("defaults read ch.zenta.defaults.none").status, 1);
  EXPECT_EQ(zntsim("defaults write d k not-json").status, 2);
  EXPECT_EQ(zntsim("defaults write d k null").status, 1) << "a property list holds no null";
  EXPECT_EQ(zntsim("defaults write d k").status, 2);
}

TEST_F(ZntsimStore, QueueListAndPopOldestFirst) {
  ProcQueue producer;
  ASSERT_TRUE(producer.unsafeProcQueuePushTailObject(Value("{\"a\":1}"), "rec"));
  ASSERT_TRUE(producer.unsafeProcQueuePushTailObject(Dictionary{{"b", 2}}, "rec"));
  EXPECT_EQ(zntsim("queue list rec").output, "{\"a\":1}\n{\"b\":2}\n");
  const auto popped = zntsim("queue pop rec");
  EXPECT_EQ(popped.status, 0);
  EXPECT_EQ(popped.output, "{\"a\":1}\n");
  EXPECT_EQ(zntsim("queue list rec").output, "{\"b\":2}\n");
  EXPECT_EQ(zntsim("queue pop rec").status, 0);
  EXPECT_EQ(zntsim("queue pop rec").status, 1);
  EXPECT_EQ(zntsim("queue list rec").output, "");
  EXPECT_EQ(zntsim("queue list").status, 2);
}

}  // namespace
