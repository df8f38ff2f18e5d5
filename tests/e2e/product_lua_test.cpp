// The product's lua interpreter run with zntsim lua: scripts and their
// arguments, injection, and the sys and webview helpers with and without the
// overlay.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "znt/testing/commands.h"
#include "znt/testing/device_root_fixture.h"
#include "test_tweak.h"
#include "znt/testing/files.h"

namespace znt::testing {
namespace {

constexpr char kFifo[] = "/var/tmp/ch.zenta.DebugWindowService.FIFO";

class ProductLuaTest : public DeviceRootTest {
 protected:
  void SetUp() override {
    DeviceRootTest::SetUp();
    ASSERT_EQ(runZntsim("device init " + shellQuoted(root_)).status, 0);
    // The interpreter and its helpers are watched here with the overlay
    // missing or replaced by the test tweak; the real one has its own cases.
    removeOverlayLibrary(root_);
  }
  // Runs a script with zntsim lua; standard error joins the output.
  CommandResult runScript(const std::string& script, const std::string& arguments = "") {
    writeFile(root_ + "/script.lua", script);
    return runZntsim("lua " + shellQuoted(root_ + "/script.lua") + " " + arguments + " 2>&1");
  }
  void installOverlayStandIn(const std::string& filter = filterList("Executables", "lua")) {
    std::filesystem::copy_file(ZNT_TEST_TWEAK, hostPath(std::string(kTweakFolder) + "/TestTweak.dylib"));
    writeDeviceFile(std::string(kTweakFolder) + "/TestTweak.plist", filter);
  }
};

TEST_F(ProductLuaTest, RunsAScriptWithItsArguments) {
  const auto result = runScript("print(arg[0]:match('script.lua$'), table.concat({...}, '|'), #arg, package.cpath:match('^[^;]*'))",
                                "one 'two words'");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, "script.lua\tone|two words\t2\t" + root_ + "/var/jb/usr/local/zentara/lib/lua/5.3/?.so\n");
}

TEST_F(ProductLuaTest, AnErrorEndsTheScriptWithStatusOne) {
  const auto result = runScript("error('boom')");
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.output.find("lua: "), std::string::npos);
  EXPECT_NE(result.output.find("boom"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("stack traceback"), std::string::npos) << result.output;
}

// sys.msleep sleeps to a deadline on the clock of sys.mtime: a thousand
// sleeps of 1 ms advance it by at least a second, and by little more (a
// wake-up more than a tick late costs that tick); the best of three runs
// stands, so that a burst of load does not decide. The deadline rule itself
// is tested in sim/lua/tests.
TEST_F(ProductLuaTest, MsleepWakesOnTheTicksOfMtimeWithoutAddingUpLateness) {
  const auto result = runScript(R"(
    local best = math.huge
    for run = 1, 3 do
      local start = sys.mtime()
      for i = 1, 1000 do sys.msleep(1) end
      best = math.min(best, sys.mtime() - start)
    end
    local start = sys.mtime()
    sys.msleep(250.5)
    print(best, sys.mtime() - start)
  )");
  ASSERT_EQ(result.status, 0) << result.output;
  int best = 0, single = 0;
  ASSERT_EQ(std::sscanf(result.output.c_str(), "%d %d", &best, &single), 2) << result.output;
  EXPECT_GE(best, 1000);
  EXPECT_LT(best, 1200) << "the sleeps added up their lateness";
  EXPECT_GE(single, 250);
}

TEST_F(ProductLuaTest, FindsTheProductsModules) {
  const auto result = runScript("local touch = require 'touch' print(type(touch.on))");
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(result.output, "function\n");
}

TEST_F(ProductLuaTest, OverlayHelpersSayClearlyWhenTheOverlayIsMissing) {
  struct Case {
    const char* call;
    const char* message;
  } cases[] = {
      {"sys.toast('hi')", "sys.toast: the overlay service is not loaded in this process"},
      {"webview.show({html = 'x'})", "webview.show: the overlay service is not loaded in this process"},
      {"webview.eval(1, '1+1')", "webview.eval: the overlay service is not loaded in this process"},
      {"webview.frame(1)", "webview.frame: the overlay service is not loaded in this process"},
      {"webview.hide(1)", "webview.hide: the overlay service is not loaded in this process"},
      {"webview.destroy(1)", "webview.destroy: the overlay service is not loaded in this process"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    const auto result = runScript(std::string("local ok, e = pcall(function() ") + c.call + " end) print(ok, e)");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, std::string("false\t") + root_ + "/script.lua:1: " + c.message + "\n");
  }
}

TEST_F(ProductLuaTest, OverlayHelpersCheckTheirArguments) {
  const char* calls[] = {"sys.toast()", "sys.toast('a', 'slow')", "sys.toast('a', 1, 'left')",
                         "sys.toast('a', 1, 'top', 5)", "webview.show('x')", "webview.eval('x')",
                         "webview.frame()"};
  for (const char* call : calls) {
    SCOPED_TRACE(call);
    const auto result = runScript(std::string("local ok, e = pcall(function() ") + call + " end) print(ok, e)");
    EXPECT_EQ(result.output.rfind("false\t", 0), 0u) << result.output;
    EXPECT_NE(result.output.find("bad argument"), std::string::npos) << result.output;
  }
}

TEST_F(ProductLuaTest, OverlayHelpersCallTheSharedClientBySelector) {
  installOverlayStandIn();
  const auto result = runScript(R"(
    sys.toast('hello')
    sys.toast('there', 3.5, 'top', 3)
    webview.show({html = '<b>x</b>'})
    local reply = webview.eval(4, 'document.title')
    local frame = webview.frame(4)
    webview.hide(4)
    webview.destroy(4)
    print(reply.reply, frame.x, frame.y, frame.width, frame.height, frame.level)
  )");
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(result.output, "true\t1\t2\t3\t4\t5\n");
  EXPECT_EQ(readFile(hostPath("/var/tmp/test-overlay.log")),
            R"(["makeToast:duration:position:orientation:","hello",2.0,"ZNTEToastPositionBottom",1])" "\n"
            R"(["makeToast:duration:position:orientation:","there",3.5,"ZNTEToastPositionTop",3])" "\n"
            R"(["showWebViewWithAttributes:",{"html":"<b>x</b>"}])" "\n"
            R"(["evalJavaScript:inWebViewWithIdentifier:","document.title",4])" "\n"
            R"(["frameInfoOfWebViewWithIdentifier:",4])" "\n"
            R"(["hideWebViewWithIdentifier:",4])" "\n"
            R"(["destroyWebViewWithIdentifier:",4])" "\n");
  EXPECT_EQ(readFile(hostPath("/var/tmp/test-tweak.log")).rfind("loaded lua - ", 0), 0u)
      << "loaded before the script, without a main bundle";
}

TEST_F(ProductLuaTest, ATweakForOtherProgramsIsNotLoaded) {
  installOverlayStandIn(filterList("Bundles", "com.apple.springboard"));
  const auto result = runScript("print(pcall(sys.toast, 'x'))");
  EXPECT_NE(result.output.find("not loaded"), std::string::npos) << result.output;
  EXPECT_FALSE(std::filesystem::exists(hostPath("/var/tmp/test-tweak.log")));
}

TEST_F(ProductLuaTest, SysLogWritesTheTextAsItIsToTheLoggingFifo) {
  ASSERT_EQ(::mkfifo(hostPath(kFifo).c_str(), 0644), 0);
  const int reader = ::open(hostPath(kFifo).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const auto result = runScript(R"(sys.log("\27[31mred\27[0m plain") sys.log(42))");
  EXPECT_EQ(result.status, 0) << result.output;
  char buffer[256];
  const ssize_t n = ::read(reader, buffer, sizeof buffer);
  ::close(reader);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n)), "\x1b[31mred\x1b[0m plain42");
}

TEST_F(ProductLuaTest, SysLogNeverBlocksAndNeverWritesIntoAnythingButAFifo) {
  // No FIFO at all, then a FIFO without a reader: the text is dropped at once.
  EXPECT_EQ(runScript("sys.log('nobody') print('done')").output, "done\n");
  ASSERT_EQ(::mkfifo(hostPath(kFifo).c_str(), 0644), 0);
  EXPECT_EQ(runScript("sys.log('nobody') print('done')").output, "done\n");
  // A regular file, and a link to one, are left as they are.
  std::filesystem::remove(hostPath(kFifo));
  writeDeviceFile("/var/tmp/victim", "keep");
  std::filesystem::create_symlink(hostPath("/var/tmp/victim"), hostPath(kFifo));
  EXPECT_EQ(runScript("sys.log('overwrite') print('done')").output, "done\n");
  std::filesystem::remove(hostPath(kFifo));
  writeDeviceFile(kFifo, "keep");
  EXPECT_EQ(runScript("sys.log('overwrite') print('done')").output, "done\n");
  EXPECT_EQ(readFile(hostPath("/var/tmp/victim")), "keep");
  EXPECT_EQ(readFile(hostPath(kFifo)), "keep");
}

}  // namespace
}  // namespace znt::testing
