// Run loops, dispatch queues, timers and signals on a loop.

#include "znt/foundation/run_loop.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <thread>
#include <vector>

#include "znt/foundation/dispatch_queue.h"
#include "znt/foundation/mach_time.h"

namespace znt {
namespace {

using namespace std::chrono_literals;

TEST(RunLoop, AStopBeforeRunIsNotLost) {
  RunLoop loop;
  loop.stop();
  const auto start = std::chrono::steady_clock::now();
  loop.run();  // returns at once
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_FALSE(loop.runFor(10ms)) << "the stop was used up by the first run";
}

TEST(RunLoop, PostedWorkRunsInOrderOnTheLoopsThread) {
  RunLoop loop;
  std::vector<int> order;
  std::thread::id ranOn;
  std::thread poster([&] {
    for (int i = 0; i < 100; ++i) loop.post([&, i] { order.push_back(i); });
    loop.post([&] {
      ranOn = std::this_thread::get_id();
      EXPECT_TRUE(loop.isCurrent());
      loop.stop();
    });
  });
  loop.run();
  poster.join();
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
  EXPECT_FALSE(loop.isCurrent());
}

TEST(RunLoop, ANestedRunServesOneCallbackAtATimeAndLeavesStopsToTheOuterRun) {
  RunLoop loop;
  std::vector<RunLoop::RunResult> results;
  bool served = false;
  bool stillCurrent = false;
  loop.post([&] {
    // A wait inside a callback that keeps the loop serving work that other
    // threads hand it.
    std::thread([&] { loop.post([&] { served = true; }); }).join();
    results.push_back(loop.runOneFor(5s));
    results.push_back(loop.runOneFor(10ms));
    stillCurrent = loop.isCurrent();
    loop.stop();
    loop.post([&] { ADD_FAILURE() << "a stopped loop ran a callback"; });
    results.push_back(loop.runOneFor(5s));  // the stop is left for the outer run
  });
  const auto start = std::chrono::steady_clock::now();
  loop.run();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
  EXPECT_TRUE(served);
  EXPECT_TRUE(stillCurrent) << "the nested run hands the loop back";
  EXPECT_EQ(results, (std::vector{RunLoop::RunResult::HandledSource, RunLoop::RunResult::TimedOut,
                                  RunLoop::RunResult::Stopped}));
}

TEST(RunLoop, PerformSyncHandsOverAndWaits) {
  RunLoop loop;
  int value = 0;
  std::thread other([&] {
    loop.performSync([&] {
      EXPECT_TRUE(loop.isCurrent());
      value = 42;
    });
    EXPECT_EQ(value, 42);  // done by the time performSync returns
    loop.performSync([&] { loop.stop(); });
  });
  loop.run();
  other.join();
  EXPECT_EQ(value, 42);
}

TEST(RunLoop, TimersFireAtTheirTimeAndStopWhenCancelled) {
  RunLoop loop;
  int ticks = 0, once = 0, cancelledFired = 0;
  std::unique_ptr<Timer> repeating;
  repeating = std::make_unique<Timer>(loop, 10ms, 10ms, [&] {
    if (++ticks == 3) repeating->cancel();  // cancelling from its own callback
  });
  Timer single(loop, 5ms, [&] { ++once; });
  auto cancelled = std::make_unique<Timer>(loop, 20ms, [&] { ++cancelledFired; });
  cancelled.reset();
  Timer end(loop, 200ms, [&] { loop.stop(); });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(loop.runFor(30s));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
  EXPECT_EQ(ticks, 3);
  EXPECT_EQ(once, 1);
  EXPECT_EQ(cancelledFired, 0);
}

TEST(RunLoop, SignalsAreDeliveredOnTheLoopNotInTheHandler) {
  RunLoop loop;
  std::vector<int> seen;
  std::thread::id ranOn;
  {
    SignalSource signals(loop, {SIGUSR1, SIGUSR2}, [&](int signal) {
      seen.push_back(signal);
      ranOn = std::this_thread::get_id();
      if (seen.size() == 2) loop.stop();
    });
    ::kill(::getpid(), SIGUSR1);
    ::kill(::getpid(), SIGUSR2);
    EXPECT_TRUE(loop.runFor(30s));
  }
  EXPECT_EQ(seen, (std::vector<int>{SIGUSR1, SIGUSR2}));
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  // Once the source is gone, the signal has its default action again.
  struct sigaction action {};
  ::sigaction(SIGUSR1, nullptr, &action);
  EXPECT_EQ(action.sa_handler, SIG_DFL);
}

TEST(RunLoop, ReadableSourceCallsBackUntilDestroyed) {
  RunLoop loop;
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::string got;
  std::unique_ptr<ReadableSource> source;
  source = std::make_unique<ReadableSource>(loop, fds[0], [&] {
    char buffer[16];
    const auto n = ::read(fds[0], buffer, sizeof buffer);
    if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
    if (got.size() >= 2) {
      source.reset();  // destroying the source from its own callback
      loop.stop();
    }
  });
  ASSERT_EQ(::write(fds[1], "ab", 2), 2);
  EXPECT_TRUE(loop.runFor(30s));
  EXPECT_EQ(got, "ab");
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(DispatchQueue, SerialQueueKeepsOrderAndSyncWaitsForEarlierJobs) {
  DispatchQueue queue("ch.zenta.queue.test");
  EXPECT_EQ(queue.label(), "ch.zenta.queue.test");
  std::vector<int> order;
  std::atomic<bool> slowDone{false};
  queue.async([&] {
    std::this_thread::sleep_for(50ms);
    slowDone = true;
  });
  for (int i = 0; i < 50; ++i) queue.async([&, i] { order.push_back(i); });
  bool inside = false;
  queue.sync([&] {
    inside = queue.isCurrent();
    queue.sync([&] { order.push_back(-1); });  // sync from its own job runs at once
  });
  EXPECT_TRUE(slowDone);
  EXPECT_TRUE(inside);
  EXPECT_FALSE(queue.isCurrent());
  ASSERT_EQ(order.size(), 51u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
  EXPECT_EQ(order.back(), -1);
  EXPECT_EQ(queue.pendingJobs(), 0u);
}

TEST(DispatchQueue, DestroyingASerialQueueRunsWhatWasQueued) {
  std::atomic<int> ran{0};
  {
    DispatchQueue queue("ch.zenta.queue.test");
    for (int i = 0; i < 20; ++i) {
      queue.async([&] {
        std::this_thread::sleep_for(1ms);
        ++ran;
      });
    }
  }
  EXPECT_EQ(ran, 20);
}

TEST(MachTime, TicksFollowTheMonotonicClockAtTheirScale) {
  mach_timebase_info_data_t scale{};
  ASSERT_EQ(mach_timebase_info(&scale), 0);
  EXPECT_EQ(scale.numer, 125u);
  EXPECT_EQ(scale.denom, 3u);
  const auto before = mach_absolute_time();
  std::this_thread::sleep_for(100ms);
  const auto after = mach_absolute_time();
  const double ns = static_cast<double>(after - before) * scale.numer / scale.denom;
  EXPECT_GE(ns, 100e6);
  EXPECT_LT(ns, 5e9);
}

}  // namespace
}  // namespace znt
