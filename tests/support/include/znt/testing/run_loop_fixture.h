// Device-root fixtures for code that runs on run loops.
//
//   RunLoopTest      a run loop of the case's own, made in SetUp and destroyed
//                    before the base fixture's hygiene check, so its
//                    descriptors count in that check like any other
//   MainRunLoopTest  for code on the process's main run loop and main queue:
//                    both live for the process, so their descriptors are made
//                    before the base fixture counts descriptors
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "znt/foundation/dispatch_queue.h"
#include "znt/foundation/run_loop.h"
#include "znt/testing/device_root_fixture.h"

namespace znt::testing {

// Runs the loop until `done` holds; false after a generous 20 seconds (a
// loaded machine).
inline bool runLoopUntil(RunLoop& loop, const std::function<bool()>& done) {
  using namespace std::chrono_literals;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    loop.runFor(5ms);
  }
  return true;
}

class RunLoopTest : public DeviceRootTest {
 protected:
  void SetUp() override {
    DeviceRootTest::SetUp();
    loop_ = std::make_unique<RunLoop>();
  }
  void TearDown() override {
    loop_.reset();
    DeviceRootTest::TearDown();
  }

  [[nodiscard]] RunLoop& loop() { return *loop_; }

  bool runUntil(const std::function<bool()>& done) { return runLoopUntil(*loop_, done); }

 private:
  std::unique_ptr<RunLoop> loop_;
};

class MainRunLoopTest : public DeviceRootTest {
 protected:
  void SetUp() override {
    { Timer warmUp(RunLoop::main(), std::chrono::hours(1), [] {}); }
    (void)DispatchQueue::main();
    DeviceRootTest::SetUp();
  }

  static bool runMainUntil(const std::function<bool()>& done) { return runLoopUntil(RunLoop::main(), done); }
};

}  // namespace znt::testing
