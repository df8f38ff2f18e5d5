// Signals reach the run loop in the order they arrived.

#include "signal_queue.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <vector>

namespace znt::recorder {
namespace {

using namespace std::chrono_literals;

// Not a device-root case: the queue's pipe stays open for the life of the
// process by design, which that fixture's descriptor check would count.
TEST(SignalQueue, SignalsArrivingWhileTheLoopIsBusyComeOutInArrivalOrder) {
  RunLoop loop;
  std::vector<int> seen;
  SignalQueue queue(loop, {SIGUSR1, SIGUSR2}, [&](int signal) { seen.push_back(signal); });
  // raise() runs the handler before it returns, so the three arrive one by
  // one, in this order, all before the loop gets to run.
  for (const int signal : {SIGUSR1, SIGUSR2, SIGUSR1}) ASSERT_EQ(::raise(signal), 0);
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (seen.size() < 3 && std::chrono::steady_clock::now() < deadline) loop.runFor(5ms);
  EXPECT_EQ(seen, (std::vector<int>{SIGUSR1, SIGUSR2, SIGUSR1}));
}

TEST(SignalQueue, ASignalAfterTheQueueIsGoneIsTakenAndIgnored) {
  {
    RunLoop loop;
    SignalQueue queue(loop, {SIGUSR2}, [](int) {});
  }
  // The default action would end this test program.
  ASSERT_EQ(::raise(SIGUSR2), 0);
  RunLoop loop;
  std::vector<int> seen;
  SignalQueue queue(loop, {SIGUSR2}, [&](int signal) { seen.push_back(signal); });
  ASSERT_EQ(::raise(SIGUSR2), 0);
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (seen.empty() && std::chrono::steady_clock::now() < deadline) loop.runFor(5ms);
  loop.runFor(20ms);
  // The one taken while no queue listened waited in the pipe: a new queue
  // hands it on first. (The recorder makes one queue, and after its finish
  // acts on nothing.)
  EXPECT_EQ(seen, (std::vector<int>{SIGUSR2, SIGUSR2}));
}

}  // namespace
}  // namespace znt::recorder
