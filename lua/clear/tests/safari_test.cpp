// clear.safari: Safari's settings bundle clears history and website data as
// the mobile user, two Settings services are replaced, and the process never
// stays under another user.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "clear_module_fixture.h"
#include "znt/appservice/layout.h"
#include "znt/runtime/runtime.h"
#include "znt/testing/commands.h"
#include "znt/testing/files.h"

namespace znt::clear::testing {
namespace {

namespace fs = std::filesystem;

class ClearSafari : public ClearModuleTest {
 protected:
  std::string library() {
    return appservice::containerPath(appservice::kDataContainersFolder, "com.apple.mobilesafari") + "/Library";
  }
  // What the two replaced services answer now.
  static std::string services() {
    std::string answers;
    for (const auto& [className, selector] :
         {std::pair{"PSSSSubscriptionManagerInternal", "removeWebSubscriptionServicesCreatedAfterDate:"},
          std::pair{"DOCDownloadSettings", "fetchProviders"}}) {
      Class cls = objc_getClass(className);
      if (!answers.empty()) answers += ", ";
      if (!cls) {
        answers += "no class";
        continue;
      }
      const auto answer = runtime::sendMessage(runtime::makeInstanceValue(*cls), selector, {Value()});
      answers += !answer ? "unrecognized" : answer->isAbsent() ? "nothing" : answer->description();
    }
    return answers;
  }
};

TEST_F(ClearSafari, ClearsHistoryAndDataAsTheMobileUser) {
  const std::string history = library() + "/Safari/History.db";
  ASSERT_EQ(znt::testing::readFile(hostPath(history)), "SQLite format 3");
  EXPECT_EQ(lua("return clear.safari()"), "true");
  EXPECT_EQ(::geteuid(), 0u) << "the process is back under its own user";
  EXPECT_EQ(znt::testing::readFile(hostPath(history)), "") << "a new, empty history";
  struct stat status {};
  ASSERT_EQ(::stat(hostPath(history).c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, 501u) << "made by the mobile user";
  EXPECT_FALSE(fs::exists(hostPath(library() + "/WebKit/WebsiteData")));
  EXPECT_EQ(services(), "nothing, nothing") << "the bundle's services are replaced";
  EXPECT_EQ(lua("return clear.safari()"), "true") << "again, with the replacements in force";
}

TEST_F(ClearSafari, WithoutTheBundleTheServicesAreReplacedAllTheSame) {
  fs::remove_all(hostPath("/System/Library/PreferenceBundles/MobileSafariSettings.bundle"));
  EXPECT_EQ(services(), "no class, no class");
  EXPECT_EQ(lua("return clear.safari()"), "false") << "nothing to replace, nothing loaded";

  // Classes that exist without the bundle (another part of the process made
  // them) still get the replacements.
  runtime::registerClass("PSSSSubscriptionManagerInternal")
      .addMethod("removeWebSubscriptionServicesCreatedAfterDate:", [](const Value&, const Array&) { return Value("removed"); });
  runtime::registerClass("DOCDownloadSettings").addMethod("fetchProviders", [](const Value&, const Array&) {
    return Value(Array{"provider"});
  });
  EXPECT_EQ(services(), "removed, (\n    provider\n)");
  EXPECT_EQ(lua("return clear.safari()"), "false");
  EXPECT_EQ(services(), "nothing, nothing");
  EXPECT_EQ(znt::testing::readFile(hostPath(library() + "/Safari/History.db")), "SQLite format 3");
}

TEST_F(ClearSafari, AnUnprivilegedProcessClearsNothing) {
  // The stock interpreter as an ordinary user: it may not become 501.
  const std::string script = "local clear = require 'clear' "
                             "print(clear.safari(), io.open('/proc/self/status'):read('a'):match('Uid:%s+(%d+)%s+(%d+)'))";
  const auto run = znt::testing::runShellCommand(
      "setpriv --reuid=1000 --regid=1000 --clear-groups " + znt::testing::stockLuaCommand() + " -e " +
      znt::testing::shellQuoted(script) + " 2>&1");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output, "false\t1000\t1000\n");
  EXPECT_EQ(znt::testing::readFile(hostPath(library() + "/Safari/History.db")), "SQLite format 3");
  EXPECT_TRUE(fs::exists(hostPath(library() + "/WebKit/WebsiteData")));
}

}  // namespace
}  // namespace znt::clear::testing
