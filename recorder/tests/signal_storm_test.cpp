// Signal storms on the real eventrecorder: touches stream in while bursts of
// SIGUSR1 (pause) and SIGUSR2 (resume) arrive, and SIGINT or SIGTERM ends the
// run at a random moment. Every run must exit 0 with a whole script (head
// first, tail last, every line complete), and every touch posted while the
// recorder was settled and listening must be in it.
//
// A run alternates storms with quiet stretches. During a storm, touches are
// posted from a thread of their own along the top row of the screen; whether
// they are recorded depends on where the pauses fell, so they are only checked
// for whole lines. Between storms the test waits until no signal is pending
// and the recorder listens again, then posts touches at points of their own,
// one per touch. A signal's handler only queues it for the run loop, which may
// act on it a turn later than the test can see, so a batch counts when one
// subscription (one socket, by name) was there before and after it: each
// touch of a counted batch must reach the script (unless the subscription
// changes while the test waits for it: a pause of the storm acted on late),
// and still be there at the end.
//
// ZNT_STORM_RUNS sets the number of runs (default 12); scripts/soak.sh runs
// a thousand. The seed is fixed, so a failing run repeats.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "recorder_process.h"
#include "znt/testing/device_root_fixture.h"

namespace znt::testing {
namespace {

int runs() {
  const char* count = std::getenv("ZNT_STORM_RUNS");
  return count && std::atoi(count) > 0 ? std::atoi(count) : 12;
}

// The names of the hid channel's subscriber sockets.
std::set<std::string> hidSockets() {
  std::set<std::string> names;
  std::error_code error;
  for (auto it = std::filesystem::directory_iterator(devicePath(channelDirectory("hid")), error);
       !error && it != std::filesystem::end(it); it.increment(error)) {
    names.insert(it->path().filename().string());
  }
  return names;
}

// Until the recorder has taken every signal sent to it.
bool signalsTaken(pid_t pid) {
  return eventually([&] {
    return procSignals(pid, "SigPnd") == 0 && procSignals(pid, "ShdPnd") == 0;
  });
}

class SignalStorm : public DeviceRootTest {
 protected:
  void SetUp() override {
    DeviceRootTest::SetUp();
    ASSERT_EQ(runZntsim("device init " + shellQuoted(root_)).status, 0);
  }
};

TEST_F(SignalStorm, EveryRunEndsWholeWithEveryCountedTouch) {
  std::mt19937 random(2026);
  const auto below = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  int counted = 0, signals = 0, probes = 0, unsettled = 0;
  for (int run = 0; run < runs(); ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    RecorderProcess recorder({});
    ASSERT_GT(recorder.pid(), 0);
    ASSERT_TRUE(recorder.waitUntilListening());

    // Where the counted touches were: one pixel of the 750 x 1334 screen per
    // touch, below the top row.
    std::set<std::pair<int, int>> expected;
    const int stretches = 1 + below(4);
    const int finishAt = below(stretches + 1);  // the stretch whose storm is cut by the finish
    const int finishSignal = below(2) ? SIGINT : SIGTERM;
    bool finished = false;
    for (int stretch = 0; stretch < stretches && !finished; ++stretch) {
      // The storm, with touches flowing along the top row.
      std::atomic<bool> storming{true};
      std::thread poster([&] {
        for (int i = 0; storming; ++i) {
          (void)postTouch((i % 700 + 10) / 750.0, 0.0, true);
          std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
      });
      const int burst = 1 + below(20);
      for (int i = 0; i < burst; ++i) {
        recorder.signal(below(2) ? SIGUSR1 : SIGUSR2);
        ++signals;
        if (below(3) == 0) std::this_thread::sleep_for(std::chrono::microseconds(below(2000)));
      }
      if (stretch == finishAt) {
        recorder.signal(finishSignal);
        finished = true;
      }
      storming = false;
      poster.join();
      if (finished) break;

      // Settled and listening: every signal taken and acted on. The handler
      // only queues a signal for the run loop, so "taken" is not enough; a
      // probe touch posted after the last signal was queued, and seen in the
      // script, shows that the loop has been round since.
      ASSERT_TRUE(signalsTaken(recorder.pid()));
      recorder.signal(SIGUSR2);
      ASSERT_TRUE(signalsTaken(recorder.pid()));
      ASSERT_TRUE(recorder.waitUntilListening());
      ++probes;
      const std::string probe = ",1," + std::to_string(probes % 700 + 10) + ",1";
      ASSERT_TRUE(eventually([&] {
        (void)postTouch((probes % 700 + 10) / 750.0, 1 / 1334.0, true);
        return recorder.output().find(probe) != std::string::npos;
      })) << "the probe " << probe << " never showed";
      // Counted only when one subscription took them all: the same socket
      // before and after (each subscription binds a socket of a new name).
      const auto before = hidSockets();
      std::set<std::pair<int, int>> batch;
      const int touches = 1 + below(15);
      for (int i = 0; i < touches; ++i) {
        const int x = 10 + below(700), y = 20 + below(1300);
        if (expected.count({x, y}) || batch.count({x, y})) continue;
        if (postTouch(x / 750.0, y / 1334.0, true)) batch.insert({x, y});
      }
      if (before.size() == 1 && hidSockets() == before) {
        // Taken by the socket is not yet read: a pause or the finish acted on
        // first drops what is still queued, as the platform's client does. So
        // the storm goes on once the batch is in; a pause of the storm that the
        // loop acts on only now drops it too, and then the socket changes.
        bool dropped = false;
        EXPECT_TRUE(eventually([&] {
          const std::string script = recorder.output();
          bool all = true;
          for (const auto& [x, y] : batch) {
            all = all && script.find(",1," + std::to_string(x) + "," + std::to_string(y)) != std::string::npos;
          }
          dropped = !all && hidSockets() != before;
          return all || dropped;
        })) << "a counted touch never reached the script";
        if (dropped) {
          ++unsettled;
        } else {
          expected.insert(batch.begin(), batch.end());
        }
      } else {
        ++unsettled;  // a late pause and resume of the storm: not an error
      }
    }
    if (!finished) recorder.signal(finishSignal);
    ASSERT_EQ(recorder.wait(), 0) << "finished by signal " << finishSignal;

    const std::string script = recorder.output();
    ASSERT_TRUE(script.starts_with(";(function(old_init_orien)  -- record begin\n")) << script.substr(0, 200);
    ASSERT_TRUE(script.ends_with("end)(touch.init(0));  -- record end\n")) << script.substr(script.size() - 200);
    // Every action line is whole: "RA(<ms>,touch.<kind>,1,<x>,<y>...)".
    for (std::size_t at = script.find("RA("); at != std::string::npos; at = script.find("RA(", at + 1)) {
      const std::size_t end = script.find('\n', at);
      ASSERT_NE(end, std::string::npos);
      ASSERT_EQ(script[end - 1], ')') << script.substr(at, end - at);
    }
    for (const auto& [x, y] : expected) {
      const std::string point = ",1," + std::to_string(x) + "," + std::to_string(y);
      EXPECT_NE(script.find(point), std::string::npos) << "a counted touch at " << x << "," << y << " is missing";
    }
    counted += static_cast<int>(expected.size());
  }
  std::cout << "storms: " << runs() << " runs, " << signals << " pause and resume signals, " << counted
            << " counted touches, " << unsettled << " stretches not counted (re-subscribed while posting)\n";
}

}  // namespace
}  // namespace znt::testing
