// Checks after every test of every suite that the case left the process as
// it found it: no child process left running or unwaited for, and the
// effective user and group the real ones (a case that switches them must
// switch back, whatever happens in between).
//
// Linked into every test program as an object of its own (see
// cmake/ZntTesting.cmake), so that its registration runs in each. Open
// descriptors are not checked here: libraries open process-wide descriptors
// on first use (run loops, dispatch queues), and the device-root fixture,
// which knows its cases, checks those.

#include <gtest/gtest.h>
#include <unistd.h>

#include "znt/testing/device_root_fixture.h"

namespace znt::testing {
namespace {

class HygieneListener : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo& test) override {
    // Reported as a failure of the case that just ended.
    const std::set<int> children = childProcesses();
    EXPECT_TRUE(children.empty()) << test.name() << " left " << children.size() << " child processes";
    EXPECT_EQ(::geteuid(), ::getuid()) << test.name() << " left the effective user switched";
    EXPECT_EQ(::getegid(), ::getgid()) << test.name() << " left the effective group switched";
  }
};

const bool registered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new HygieneListener);
  return true;
}();

}  // namespace
}  // namespace znt::testing
