// The Lua argument fuzzer (lua_arguments.lua) run in the stock lua5.3 on a
// simulated device: a few seeds of a bounded number of calls each. Any number
// of calls and seeds run from scripts/fuzz.sh.
//
// A case fails on a crash, a sanitizer report (the sanitizers end the process
// with a non-zero status, leaks included), a hang (the run's time limit), or a
// canary file created outside the device by one of the hostile strings. It
// then runs the same seed again with each call traced and shows the last
// calls made.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "znt/testing/commands.h"
#include "znt/testing/device_root_fixture.h"
#include "znt/testing/files.h"

namespace znt::testing {
namespace {

// Calls per case, unless ZNT_FUZZ_CALLS says otherwise.
constexpr int kCallsPerCase = 1250;
// Seconds a case may take before it counts as a hang.
constexpr int kTimeLimit = 110;

int callsPerCase() {
  const char* calls = std::getenv("ZNT_FUZZ_CALLS");
  return calls && std::atoi(calls) > 0 ? std::atoi(calls) : kCallsPerCase;
}

class LuaArgumentFuzzing : public DeviceRootTest, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    DeviceRootTest::SetUp();
    ASSERT_EQ(runZntsim("device init " + shellQuoted(root_)).status, 0);
    // An app of the user's own, so that identifiers find something to act on.
    ASSERT_EQ(runZntsim("app add --id com.example.fuzz --name Fuzz --plugin com.example.fuzz.widget "
                        "--group group.com.example.fuzz --url-scheme fuzz >/dev/null")
                  .status,
              0);
    outside_ = makeTempDirectory("znt-fuzz-outside");
  }
  void TearDown() override {
    removeTree(outside_);
    DeviceRootTest::TearDown();
  }

  CommandResult fuzz(int seed, int calls, const std::string& canary, bool trace) {
    return runShellCommand("timeout -s KILL " + std::to_string(kTimeLimit) + " " + stockLuaCommand() + " " +
                           shellQuoted(ZNT_FUZZ_SCRIPT) + " " + std::to_string(seed) + " " + std::to_string(calls) +
                           " " + shellQuoted(canary) + (trace ? " trace 2>&1 | tail -n 5" : ""));
  }

  std::string outside_;
};

TEST_P(LuaArgumentFuzzing, EveryFunctionTakesAnyArguments) {
  const int seed = GetParam();
  const int calls = callsPerCase();
  const std::string canary = outside_ + "/created";
  const auto run = fuzz(seed, calls, canary, false);
  EXPECT_EQ(run.status, 0) << "seed " << seed << "; the last calls, traced:\n"
                           << (run.status == 0 ? "" : fuzz(seed, calls, canary, true).output);
  EXPECT_EQ(run.output.rfind("calls " + std::to_string(calls) + " errors ", 0), 0u) << run.output;
  EXPECT_FALSE(std::filesystem::exists(canary)) << "seed " << seed << ": a string ran a command";
  std::cout << "seed " << seed << ": " << run.output;
}

INSTANTIATE_TEST_SUITE_P(Seeds, LuaArgumentFuzzing, ::testing::Range(1, 9));

}  // namespace
}  // namespace znt::testing
