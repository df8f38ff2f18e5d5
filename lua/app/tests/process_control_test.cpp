// Process queries of the app module in a Lua state of the test process.

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "app_module_fixture.h"
#include "process_table.h"
#include "znt/launchd/job_table.h"
#include "znt/testing/commands.h"

namespace {

using znt::app::testing::AppModuleTest;

class ProcessControlTest : public AppModuleTest {
 protected:
  void TearDown() override {
    lua("app.quit('*')");  // the apps launched here are this process's children
    AppModuleTest::TearDown();
  }
};

TEST_F(ProcessControlTest, AnAppThatEndsWhileListedIsLeftOutAndTheOthersKeepTheirIdentifiers) {
  addApp("--id com.example.first --name First");
  addApp("--id com.example.last --name Last");
  ASSERT_EQ(lua("return app.run('com.example.first', true) + app.run('com.example.last', true)"), "0");

  // Between the two, a job whose id launchd still answers for but that the
  // process table cannot read, as when its process ends between the two
  // queries: a thread's id (signals reach it; the table has no entry of it).
  const auto jobs = znt::launchd::loadJobs();
  ASSERT_TRUE(jobs);
  const auto isApp = [](const znt::launchd::Job& job) { return job.label.starts_with("UIKitApplication:"); };
  ASSERT_EQ(std::count_if(jobs->begin(), jobs->end(), isApp), 2);  // the device's daemons are jobs too
  std::atomic<pid_t> threadID{0};
  std::atomic<bool> stop{false};
  std::jthread worker([&] {
    threadID = static_cast<pid_t>(::syscall(SYS_gettid));
    while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  const struct Stop {
    std::atomic<bool>& flag;
    ~Stop() { flag = true; }
  } stopOnReturn{stop};
  while (threadID == 0) std::this_thread::yield();
  const auto thread = znt::launchd::runningProcess(threadID);  // with its start time, as launchd records it
  ASSERT_TRUE(thread);
  ASSERT_TRUE(znt::launchd::updateJobs([&](std::vector<znt::launchd::Job>& table) {
    // Listing order: first, the gone one, last.
    const auto first = std::find_if(table.begin(), table.end(), isApp);
    table.insert(first + 1, znt::launchd::Job{"UIKitApplication:com.example.gone[0001][rb-legacy]", *thread, 0, {}});
  }));

  EXPECT_EQ(lua("local names = {} for _, p in ipairs(app.all_procs(true)) do "
                "names[#names + 1] = p.bid .. '=' .. p.name .. ':' .. tostring(p.pid == app.pid_for_bid(p.bid)) end "
                "return table.concat(names, ' ')"),
            "com.example.first=First:true com.example.last=Last:true");
}

TEST_F(ProcessControlTest, TheFullListingDescribesEveryProcess) {
  const pid_t self = ::getpid();
  lua("procs = app.all_procs() mine = nil for i, p in ipairs(procs) do if p.pid == " + std::to_string(self) +
      " then mine = p end end");
  EXPECT_EQ(lua("return #procs > 1 and mine ~= nil and mine.bid == nil"), "true");
  EXPECT_EQ(lua("return mine.ppid"), std::to_string(::getppid()));
  EXPECT_EQ(lua("return mine.pgid"), std::to_string(::getpgrp()));
  EXPECT_EQ(lua("return mine.name"), znt::app::readProcess(self)->name);
  if (::geteuid() == 0) {
    EXPECT_EQ(lua("return mine.uid .. ' ' .. mine.user"), "0 root");
  }
  // A user the device does not know: no "uid", no "user".
  writeDeviceFile("/etc/passwd", "mobile:*:501:501::/var/mobile:/bin/sh\n");
  EXPECT_EQ(lua("for _, p in ipairs(app.all_procs()) do if p.pid == " + std::to_string(self) +
                " then return tostring(p.uid) .. ' ' .. tostring(p.user) end end"),
            ::geteuid() == 501 ? "501 mobile" : "nil nil");
  // Given anything but true, the full listing.
  EXPECT_EQ(lua("return #app.all_procs(1) > 1 and #app.all_procs(false) > 1 and #app.all_procs(true) == 0"), "true");
}

TEST_F(ProcessControlTest, ArgumentsAndResults) {
  addApp("--id com.example.notes --name Notes");
  expect({
      {"return app.run('com.example.notes', 'yes')", "0"},  // not a boolean: in front
      {"return app.front_bid()", "com.example.notes"},
      {"return select('#', app.front_pid())", "2"},
      {"return app.used_memory(app('Notes')) > 0", "true"},
      {"return app.run()", "error: bad argument #1 to 'run' (string expected, got no value)"},
      {"return app.quit({})", "error: bad argument #1 to 'quit' (number expected, got table)"},
      {"return app.quit(1.5)", "error: bad argument #1 to 'quit' (number has no integer representation)"},
      {"return app.used_memory(true)", "error: bad argument #1 to 'used_memory' (number expected, got boolean)"},
      {"local a = app('Notes') a:__gc() return a:pid()", "error: calling 'pid' on bad self (app_item destroyed)"},
      {"local a = app('Notes') a:__gc() return a:used_memory()",
       "error: calling 'used_memory' on bad self (app_item destroyed)"},
      {"return app.quit('123')", "1"},  // a numeric string is an identifier, of no installed app
      {"return app.is_running('com.example.notes')", "true"},
      {"return app.quit(app('Notes'))", "0"},
      {"return select('#', app.front_pid()) .. ' ' .. tostring(app.front_pid())", "2 nil"},
  });
}

}  // namespace
