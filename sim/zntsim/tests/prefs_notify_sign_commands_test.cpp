// zntsim prefs, notify and sign: what the device's programs see of them.

#include <gtest/gtest.h>

#include <filesystem>

#include "znt/courierxpc/entitlements.h"
#include "znt/foundation/device_root.h"
#include "znt/foundation/notifications.h"
#include "znt/foundation/user_defaults.h"
#include "znt/testing/commands.h"
#include "znt/testing/files.h"
#include "znt/testing/run_loop_fixture.h"

namespace {

using znt::Dictionary;
using znt::NSUserDefaults;
using znt::Value;
using znt::testing::runZntsim;
using znt::testing::shellQuoted;

constexpr char kDomain[] = "ch.zenta.DebugWindowService";

class ZntsimPrefs : public znt::testing::DeviceRootTest {};

TEST_F(ZntsimPrefs, WritesReachTheDaemonsViewAndNotTheFile) {
  struct Case {
    const char* json;
    Value expected;
  };
  const Case cases[] = {
      {"true", true}, {"0", 0}, {"\"#ff000080\"", "#ff000080"}, {"[1, \"a\"]", znt::Array{1, "a"}},
  };
  const auto& defaults = NSUserDefaults::standardUserDefaults();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    ASSERT_EQ(runZntsim(std::string("prefs write ") + kDomain + " key " + shellQuoted(c.json)).status, 0);
    EXPECT_EQ(defaults.objectForKey("key", kDomain), c.expected);
  }
  EXPECT_FALSE(std::filesystem::exists(hostPath("/var/mobile/Library/Preferences/ch.zenta.DebugWindowService.plist")));
  const auto read = runZntsim(std::string("prefs read ") + kDomain);
  EXPECT_EQ(read.status, 0);
  EXPECT_NE(read.output.find("\"key\""), std::string::npos) << read.output;
}

TEST_F(ZntsimPrefs, DeleteRemovesAKeyOrTheDomain) {
  const auto& defaults = NSUserDefaults::standardUserDefaults();
  ASSERT_EQ(runZntsim(std::string("prefs write ") + kDomain + " a true").status, 0);
  ASSERT_EQ(runZntsim(std::string("prefs write ") + kDomain + " b 2").status, 0);
  ASSERT_EQ(runZntsim(std::string("prefs delete ") + kDomain + " a").status, 0);
  EXPECT_EQ(defaults.persistentDomainForName(kDomain), (Dictionary{{"b", 2}}));
  ASSERT_EQ(runZntsim(std::string("prefs delete ") + kDomain).status, 0);
  EXPECT_TRUE(defaults.persistentDomainForName(kDomain).empty());
  EXPECT_TRUE(defaults.objectForKey("b", kDomain).isAbsent());
  EXPECT_EQ(runZntsim(std::string("prefs delete ") + kDomain).status, 0) << "a missing domain is already gone";
}

TEST_F(ZntsimPrefs, BadCommandLinesChangeNothing) {
  ASSERT_EQ(runZntsim(std::string("prefs write ") + kDomain + " keep 1").status, 0);
  const char* bad[] = {"prefs write DOMAIN key", "prefs write DOMAIN key 'not json'", "prefs write DOMAIN key null",
                       "prefs delete", "prefs delete DOMAIN a b", "prefs read"};
  for (std::string line : bad) {
    SCOPED_TRACE(line);
    line.replace(line.find("DOMAIN") == std::string::npos ? 0 : line.find("DOMAIN"),
                 line.find("DOMAIN") == std::string::npos ? 0 : 6, kDomain);
    EXPECT_EQ(runZntsim(line + " 2>/dev/null").status, 2);
  }
  EXPECT_EQ(NSUserDefaults::standardUserDefaults().persistentDomainForName(kDomain), (Dictionary{{"keep", 1}}));
}

class ZntsimNotify : public znt::testing::RunLoopTest {};

TEST_F(ZntsimNotify, APostReachesAnObserverOfThatNameOnly) {
  std::vector<std::string> seen;
  auto observer = znt::NotificationObserver::open(loop(), "ch.zenta.notification.task.end",
                                                  [&](const std::string& name) { seen.push_back(name); });
  auto other = znt::NotificationObserver::open(loop(), "ch.zenta.notification.task.begin",
                                               [&](const std::string& name) { seen.push_back(name); });
  ASSERT_TRUE(observer && other);
  ASSERT_EQ(runZntsim("notify post ch.zenta.notification.task.end").status, 0);
  ASSERT_TRUE(runUntil([&] { return !seen.empty(); }));
  loop().runFor(std::chrono::milliseconds(100));
  EXPECT_EQ(seen, std::vector<std::string>{"ch.zenta.notification.task.end"});
  EXPECT_EQ(runZntsim("notify post 2>/dev/null").status, 2);
}

class ZntsimSign : public znt::testing::DeviceRootTest {};

TEST_F(ZntsimSign, APlistBecomesTheProgramsEntitlements) {
  const std::string program = root_ + "/program";
  std::filesystem::copy_file("/bin/true", program);
  const std::string list = root_ + "/entitlements.plist";
  znt::testing::writeFile(list,
                          "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                          "<key>ch.zenta.zentara.debug.allowed</key><true/></dict></plist>");
  ASSERT_EQ(runZntsim("sign " + shellQuoted(list) + " " + shellQuoted(program)).status, 0);
  const auto entitlements = znt::entitlementsOfExecutableAt(program);
  ASSERT_TRUE(entitlements);
  EXPECT_TRUE(znt::hasEntitlement(*entitlements, "ch.zenta.zentara.debug.allowed"));
  EXPECT_EQ(znt::testing::runShellCommand(shellQuoted(program)).status, 0) << "the signed program still runs";

  EXPECT_EQ(runZntsim("sign " + shellQuoted(root_ + "/missing.plist") + " " + shellQuoted(program) + " 2>/dev/null")
                .status,
            1);
  EXPECT_EQ(runZntsim("sign " + shellQuoted(list) + " 2>/dev/null").status, 2);
}

}  // namespace
