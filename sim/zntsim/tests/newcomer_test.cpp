// zntsim as a newcomer meets it: with no device named it refuses or helps and
// never creates anything on this machine; `device env` is the one step into a
// device.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "znt/testing/commands.h"
#include "znt/testing/device_root_fixture.h"
#include "znt/testing/files.h"

namespace {

namespace fs = std::filesystem;
using znt::testing::shellQuoted;

// The names directly inside the machine's folders that a stray zntsim would
// write into.
std::set<std::string> machineListing() {
  std::set<std::string> names;
  for (const char* folder : {"/var/run", "/var/mobile", "/var/tmp", "/var/containers", "/var/jb"}) {
    std::error_code error;
    names.insert(std::string(folder) + (fs::exists(folder, error) ? "" : " (absent)"));
    for (const auto& entry : fs::directory_iterator(folder, error)) names.insert(entry.path().string());
  }
  return names;
}

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// zntsim with ZNT_DEVICE_ROOT unset, run in an empty scratch folder so that a
// command which wrongly takes a word as a folder leaves it there to be seen.
Outcome zntsimWithoutDevice(const std::string& scratch, const std::string& arguments) {
  const std::string err = scratch + "/../stderr";
  const auto result = znt::testing::runShellCommand("cd " + shellQuoted(scratch) + " && env -u ZNT_DEVICE_ROOT " +
                                                    shellQuoted(znt::testing::buildPath("bin/zntsim")) + " " +
                                                    arguments + " </dev/null 2>" + shellQuoted(err));
  return {result.status, result.output, znt::testing::readFile(err)};
}

using ZntsimWithoutDevice = znt::testing::DeviceRootTest;

TEST_F(ZntsimWithoutDevice, RefusesOrHelpsAndCreatesNothing) {
  const std::string scratch = root_ + "/scratch";
  fs::create_directories(scratch);
  enum Kind { refuses, helps, lists, usage };
  const struct {
    const char* arguments;
    Kind kind;
  } cases[] = {
      {"app list", refuses},
      {"app add --id com.example.a --name A", refuses},
      {"job list", refuses},
      {"job remove some.label", refuses},
      {"defaults read", refuses},
      {"defaults write ch.zenta.defaults.user key 1", refuses},
      {"queue list rec", refuses},
      {"queue pop rec", refuses},
      {"hid post", refuses},
      {"--help", helps},
      {"help", helps},
      {"device init --help", helps},
      {"device init -h", helps},
      {"device --help", helps},
      {"app add --help", helps},
      {"job add some.label -h", helps},
      {"hid -h", helps},
      {"queue pop --help", helps},
      {"hid", lists},
      {"device", lists},
      {"device init -x", usage},
      {"device init", usage},
      {"device frobnicate", usage},
  };
  const auto before = machineListing();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Outcome got = zntsimWithoutDevice(scratch, c.arguments);
    switch (c.kind) {
      case refuses:
        EXPECT_EQ(got.status, 3);
        EXPECT_NE(got.err.find("ZNT_DEVICE_ROOT"), std::string::npos) << got.err;
        EXPECT_EQ(got.err.find('\n'), got.err.size() - 1) << "one line: " << got.err;
        break;
      case helps:
        EXPECT_EQ(got.status, 0);
        EXPECT_NE(got.out.find("usage: zntsim"), std::string::npos) << got.out;
        break;
      case lists:
        EXPECT_EQ(got.status, 2);
        EXPECT_NE(got.err.find("zntsim " + std::string(c.arguments) + " commands:"), std::string::npos) << got.err;
        break;
      case usage:
        EXPECT_EQ(got.status, 2);
        EXPECT_FALSE(got.err.empty());
        break;
    }
    EXPECT_TRUE(fs::is_empty(scratch)) << "created in the working folder";
  }
  EXPECT_EQ(machineListing(), before) << "zntsim changed this machine's /var";
}

TEST_F(ZntsimWithoutDevice, AnOptionIsNeverTakenAsAName) {
  // On a device: each of these would otherwise name an app "--name", a queue
  // "-x" or a job "--all".
  for (const char* arguments : {"app add --id --name A", "queue list -x", "queue pop --all", "job remove --all",
                                "defaults write -d key 1", "defaults read --all"}) {
    SCOPED_TRACE(arguments);
    EXPECT_EQ(znt::testing::runZntsim(std::string(arguments) + " 2>/dev/null").status, 2);
  }
  EXPECT_FALSE(fs::exists(root_ + "/var/containers")) << "an app was laid out";
}

TEST_F(ZntsimWithoutDevice, AFolderThatIsNoDeviceIsRefused) {
  const std::string notADevice = root_ + "/plain";
  fs::create_directories(notADevice);
  const auto result = znt::testing::runShellCommand("ZNT_DEVICE_ROOT=" + shellQuoted(notADevice) + " " +
                                                    shellQuoted(znt::testing::buildPath("bin/zntsim")) +
                                                    " job list 2>&1");
  EXPECT_EQ(result.status, 3);
  EXPECT_NE(result.output.find("zntsim device init " + notADevice), std::string::npos) << result.output;
  EXPECT_TRUE(fs::is_empty(notADevice));
  EXPECT_EQ(zntsimWithoutDevice(root_, "device env " + shellQuoted(notADevice)).status, 3);
}

TEST_F(ZntsimWithoutDevice, HostRootIsExplicitAndExclusive) {
  // With a device named, --host-root is a contradiction, not a silent override.
  const auto result = znt::testing::runZntsim("--host-root job list 2>&1");
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.output.find("ZNT_DEVICE_ROOT"), std::string::npos) << result.output;
}

TEST_F(ZntsimWithoutDevice, DeviceEnvIsTheOneStepIntoADevice) {
  const std::string device = root_ + "/phone";
  const auto init = zntsimWithoutDevice(root_, "device init " + shellQuoted(device));
  ASSERT_EQ(init.status, 0) << init.err;
  // init ends with the line to type next.
  EXPECT_NE(init.out.find("eval \"$("), std::string::npos) << init.out;
  EXPECT_NE(init.out.find("device env '" + device + "')\""), std::string::npos) << init.out;

  // A bare bash with a minimal PATH, no device and no module path: after the
  // eval, the stock interpreter finds the modules and zntsim acts on the device.
  const std::string script = "eval \"$(" + shellQuoted(znt::testing::buildPath("bin/zntsim")) + " device env " +
                             shellQuoted(device) +
                             ")\" && cd / && lua5.3 -e 'local touch = require \"touch\" print(type(touch.on))' && "
                             "zntsim app add --id com.example.env --name Env >/dev/null && zntsim app list";
  const auto result = znt::testing::runShellCommand("env -i PATH=/usr/bin:/bin HOME=/tmp ASAN_OPTIONS=" +
                                                    shellQuoted(std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "") +
                                                    " bash -c " + shellQuoted(script));
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(result.output.substr(0, 9), "function\n");
  EXPECT_NE(result.output.find("com.example.env\tEnv"), std::string::npos) << result.output;
  EXPECT_TRUE(fs::exists(device + "/var/containers/Bundle/Application")) << "the app went to the named device";
}

}  // namespace
