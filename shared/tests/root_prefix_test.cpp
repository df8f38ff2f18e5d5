#include "znt/shared/root_prefix.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>

#include "znt/testing/commands.h"
#include "znt/testing/device_root_fixture.h"
#include "znt/testing/files.h"

namespace {

namespace fs = std::filesystem;

std::string takeText(char* malloced) {
  std::string text = malloced ? malloced : "(null)";
  std::free(malloced);
  return text;
}

class RootPrefixFallback : public znt::testing::DeviceRootTest {
 protected:
  void SetUp() override {
    DeviceRootTest::SetUp();
    void* libroot = ::dlopen("libroot.so", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_EQ(libroot, nullptr) << "these cases need the built-in behaviour; a libroot.so is loaded";
  }
  void setMarker(bool present) {
    if (present) {
      writeDeviceFile("/var/LIY", "");
    } else {
      fs::remove(hostPath("/var/LIY"));
    }
  }
};

TEST_F(RootPrefixFallback, FixedAnswers) {
  EXPECT_STREQ(TFRootPrefix(), "");
  EXPECT_STREQ(TFBootUUID(), "00000000-0000-0000-0000-000000000000");
  EXPECT_EQ(TFJailbreakRootPath(nullptr, nullptr), nullptr);
  EXPECT_EQ(TFRootFSPath(nullptr, nullptr), nullptr);
}

TEST_F(RootPrefixFallback, PathsFollowTheMarker) {
  const struct {
    bool marker;
    const char* path;
    const char* jailbreakRootPath;
    const char* rootFSPath;
  } cases[] = {
      {false, "/usr/bin/x", "/usr/bin/x", "/usr/bin/x"},
      {true, "/usr/bin/x", "/var/jb/usr/bin/x", "/usr/bin/x"},
      {true, "/var/mobile/Media", "/var/mobile/Media", "/var/mobile/Media"},
      {true, "/var/mobileX", "/var/mobileX", "/var/mobileX"},  // the user-data test is on the first 11 bytes
      {false, "/var/mobile/Media", "/var/mobile/Media", "/var/mobile/Media"},
      {true, "/var/jb/etc/hosts", "/var/jb/var/jb/etc/hosts", "/etc/hosts"},
      {true, "/etc/hosts", "/var/jb/etc/hosts", "/etc/hosts"},
      {true, "/var/jb", "/var/jb/var/jb", "/"},
      {true, "/var/jbx/y", "/var/jb/var/jbx/y", "/var/jbx/y"},
      {true, "usr/bin/x", "usr/bin/x", "usr/bin/x"},
      {false, "usr/bin/x", "usr/bin/x", "usr/bin/x"},
      {true, "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + (c.marker ? " with marker" : " without marker"));
    setMarker(c.marker);
    EXPECT_STREQ(TFJailbreakRootPrefix(), c.marker ? "/var/jb" : "");
    EXPECT_EQ(takeText(TFJailbreakRootPath(c.path, nullptr)), c.jailbreakRootPath);
    EXPECT_EQ(takeText(TFRootFSPath(c.path, nullptr)), c.rootFSPath);
  }
}

TEST_F(RootPrefixFallback, ResultsAreCutTo1023Bytes) {
  setMarker(true);
  std::array<char, kTFPathBufferSize + 16> buffer;
  buffer.fill('#');
  const std::string longPath = "/" + std::string(1100, 'a');

  const struct {
    const char* name;
    char* (*function)(const char*, char*);
    std::string expected;
  } cases[] = {
      {"jailbreak root path", TFJailbreakRootPath, ("/var/jb" + longPath).substr(0, 1023)},
      {"root file-system path", TFRootFSPath, longPath.substr(0, 1023)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.function(longPath.c_str(), buffer.data()), buffer.data()) << "the caller's buffer is the result";
    EXPECT_EQ(std::strlen(buffer.data()), 1023u);
    EXPECT_EQ(std::string(buffer.data()), c.expected);
    EXPECT_EQ(buffer[kTFPathBufferSize], '#') << "nothing is written past the buffer";
  }
}

TEST(RootInsensitiveComparison, Table) {
  const struct {
    const char* a;
    const char* b;
    bool equal;       // TFPathsEqualIgnoringRoot(a, b)
    bool hasPrefix;   // TFPathHasPrefixIgnoringRoot(a, b)
  } cases[] = {
      {"/private/var/jb/usr/local/zentara/bin/lua", "/var/jb/usr/local/zentara/bin/lua", true, true},
      {"/var/jb/usr/local/zentara/bin/lua", "/usr/local/zentara/bin/lua", true, true},
      {"/private/var/jb/usr/local/zentara/bin/lua", "/usr/local/zentara/bin/lua", true, true},
      {"/private/preboot/0A1B/jb-x/procursus/usr/local/zentara/bin/lua", "/var/jb/usr/local/zentara/bin/lua", true,
       true},
      {"/private/var/jb/usr/local/zentara/bin/zntengined", "/var/jb/usr/local/zentara/bin/", false, true},
      {"/usr/local/zentara/bin/lua", "/usr/local/zentara/bin/luac", false, false},
      {"/private/var/mobile/x", "/var/mobile/x", true, true},
      {"/private/preboot/0A1B/usr/bin/lua", "/usr/bin/lua", false, false},  // no procursus: not the boot volume
      {"/var/jbx/lua", "/var/jbx/lua", true, true},
      {"/System/Library/CoreServices/SpringBoard.app/SpringBoard", "", false, true},  // empty prefix matches all
      {"/var/jb/", "/", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(TFPathsEqualIgnoringRoot(c.a, c.b), c.equal);
    EXPECT_EQ(TFPathsEqualIgnoringRoot(c.b, c.a), c.equal);
    EXPECT_EQ(TFPathHasPrefixIgnoringRoot(c.a, c.b), c.hasPrefix);
  }
}

TEST(ExecutablePath, BootVolumeSpellingsFold) {
  const struct {
    const char* path;
    const char* expected;
  } cases[] = {
      {"/private/preboot/0A1B/jb-x/procursus/usr/bin/lua", "/usr/bin/lua"},
      {"/private/preboot/0A1B/procursus/a/procursus/b", "/a/procursus/b"},
      {"/private/var/jb/usr/bin/lua", "/var/jb/usr/bin/lua"},
      {"/private/var", "/private/var"},
      {"/usr/bin/lua", "/usr/bin/lua"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(znt::internal::executablePathIgnoringBootVolume(c.path), c.expected) << c.path;
  }
}

// ---- whole processes: the libroot choice and the cached executable path ----

std::map<std::string, std::string> runProbe(const std::string& probe, const std::string& environment) {
  std::map<std::string, std::string> answers;
  const auto run = znt::testing::runShellCommand(environment + " " + znt::testing::shellQuoted(probe));
  EXPECT_EQ(run.status, 0);
  std::istringstream lines(run.output);
  for (std::string line; std::getline(lines, line);) {
    const auto eq = line.find('=');
    if (eq != std::string::npos) answers[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return answers;
}

using LibrootResolution = znt::testing::DeviceRootTest;

TEST_F(LibrootResolution, EachSymbolIsForwardedOrFallsBackAlone) {
  const std::string probe = znt::testing::buildPath("tests/libroot_probe");
  const std::map<std::string, std::string> fromLibroot = {
      {"root", "/fake-rootfs"},
      {"jbroot", "/fake-jb"},
      {"uuid", "FAKE-BOOT-UUID"},
      {"jbpath", "fake-jbrootpath:/usr/bin/x"},
      {"rootfs", "fake-rootfspath:/etc/hosts"},
  };
  // What each function answers when its own symbol is missing while the
  // others are present: a fallback uses the resolved functions of the others.
  const std::map<std::string, std::pair<std::string, std::string>> fallbackOf = {
      {"libroot_get_root_prefix", {"root", ""}},
      {"libroot_get_jbroot_prefix", {"jbroot", ""}},  // no /var/LIY in this device
      {"libroot_get_boot_uuid", {"uuid", "00000000-0000-0000-0000-000000000000"}},
      {"libroot_jbrootpath", {"jbpath", "/fake-jb/usr/bin/x"}},
      {"libroot_rootfspath", {"rootfs", "/fake-rootfs/etc/hosts"}},
  };

  SCOPED_TRACE("every symbol present");
  const auto full = runProbe(probe, "LD_LIBRARY_PATH='" + znt::testing::buildPath("tests/libroot/full") + "'");
  for (const auto& [name, value] : fromLibroot) EXPECT_EQ(full.at(name), value) << name;

  for (const auto& [symbol, fallback] : fallbackOf) {
    SCOPED_TRACE("without " + symbol);
    const auto answers =
        runProbe(probe, "LD_LIBRARY_PATH='" + znt::testing::buildPath("tests/libroot/" + symbol) + "'");
    for (const auto& [name, value] : fromLibroot) {
      EXPECT_EQ(answers.at(name), name == fallback.first ? fallback.second : value) << name;
    }
  }

  SCOPED_TRACE("no libroot at all");
  const auto none = runProbe(probe, "LD_LIBRARY_PATH='" + root_ + "'");
  EXPECT_EQ(none.at("root"), "");
  EXPECT_EQ(none.at("jbpath"), "/usr/bin/x");
  EXPECT_EQ(none.at("rootfs"), "/etc/hosts");
}

TEST_F(LibrootResolution, ExecutablePathIsTheDevicesOwnName) {
  const std::string probe = znt::testing::buildPath("tests/libroot_probe");
  const struct {
    const char* installedAt;
    const char* reported;
  } cases[] = {
      {"/private/preboot/0A1B/jb-x/procursus/usr/local/zentara/bin/lua", "/usr/local/zentara/bin/lua"},
      {"/private/var/jb/usr/bin/probe", "/var/jb/usr/bin/probe"},
      {"/usr/bin/probe", "/usr/bin/probe"},
  };
  for (const auto& c : cases) {
    const std::string copy = hostPath(c.installedAt);
    fs::create_directories(fs::path(copy).parent_path());
    fs::copy_file(probe, copy, fs::copy_options::overwrite_existing);
    EXPECT_EQ(runProbe(copy, "ZNT_DEVICE_ROOT='" + root_ + "'").at("exe"), c.reported) << c.installedAt;
  }
}

TEST(ExecutablePath, InThisProcessIsTheResolvedProgram) {
  ASSERT_EQ(std::getenv("ZNT_DEVICE_ROOT"), nullptr);
  const std::string expected = fs::canonical("/proc/self/exe").string();
  EXPECT_EQ(TFExecutablePath(), expected);
  EXPECT_EQ(TFExecutablePath(), TFExecutablePath()) << "computed once and kept";
}

}  // namespace
