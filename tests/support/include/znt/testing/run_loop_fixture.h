// A device-root fixture with a run loop of the case's own.
//
// The loop is made in SetUp and destroyed before the base fixture's hygiene
// check, so its descriptors count in that check like any other.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "znt/foundation/run_loop.h"
#include "znt/testing/device_root_fixture.h"

namespace znt::testing {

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

  // Runs the loop until `done` holds; false after a generous 20 seconds.
  bool runUntil(const std::function<bool()>& done) {
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      loop_->runFor(5ms);
    }
    return true;
  }

 private:
  std::unique_ptr<RunLoop> loop_;
};

}  // namespace znt::testing
