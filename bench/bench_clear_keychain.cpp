// clear.keychain against the sqlite3 shell doing the same deletions.
//
//   clear.keychain(app)                      vs  sqlite3 FILE running, in one
//   (an app with 4 access groups, on a           transaction, the same four
//   keychain of 100,000 items, 25,000 of         DELETEs per group and the
//   them the app's)                              sequence reset
//
// Both work on a fresh copy of the same keychain file each iteration (the
// copy is not timed). The subject also restarts securityd through the
// device's launchctl, as every call does; the baseline starts the sqlite3
// program. Goal: at most 1.2 times the baseline.

#include <benchmark/benchmark.h>
#include <lua.hpp>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/ratio_reporter.h"
#include "znt/devicedata/system_databases.h"
#include "znt/foundation/device_root.h"

extern "C" int luaopen_clear(lua_State* L);
extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr char kApp[] = "com.example.bench";
const std::vector<std::string> kGroups = {kApp, "TEAM.com.example.bench", "com.example.bench.shared",
                                          "group.com.example.bench"};
constexpr int kRows = 100000;
constexpr int kAppRows = 25000;
// The app's rows, spread over its 4 groups and the 4 item classes.
constexpr int kAppRowsPerTable = kAppRows / 16;

struct Device {
  std::string root, pristine, copy;
};

int run(const std::string& command) { return std::system(command.c_str()); }

// A device with the app and its keychain, made once.
const Device& device() {
  static const Device made = [] {
    Device d;
    char pattern[] = "/tmp/znt-bench-keychain.XXXXXX";
    d.root = ::mkdtemp(pattern);
    ::setenv("ZNT_DEVICE_ROOT", d.root.c_str(), 1);
    const std::string zntsim = "'" ZNT_ZNTSIM "'";
    const std::string entitlements = d.root + "/bench.entitlements";
    std::ofstream(entitlements) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
                                   "<key>application-identifier</key><string>TEAM.com.example.bench</string>"
                                   "<key>keychain-access-groups</key><array>"
                                   "<string>com.example.bench.shared</string>"
                                   "<string>group.com.example.bench</string></array></dict></plist>";
    if (run(zntsim + " device init '" + d.root + "' >/dev/null") != 0 ||
        run(zntsim + " app add --id " + kApp + " --name Bench --entitlements '" + entitlements + "' >/dev/null") != 0) {
      std::fprintf(stderr, "bench: cannot make the device\n");
      std::exit(1);
    }
    const char* classes[] = {"genp", "inet", "cert", "keys"};
    std::string error;
    for (std::size_t g = 0; g < kGroups.size(); ++g) {
      for (const char* itemClass : classes) {
        znt::devicedata::KeychainItem item{itemClass, kGroups[g], "app" + std::to_string(g), "", ""};
        if (!znt::devicedata::addKeychainItems(item, kAppRowsPerTable, &error)) std::fprintf(stderr, "%s\n", error.c_str());
      }
    }
    constexpr int kOtherGroups = 100;
    for (int g = 0; g < kOtherGroups; ++g) {
      znt::devicedata::KeychainItem item{classes[g % 4], "com.other.app" + std::to_string(g), "other", "", ""};
      if (!znt::devicedata::addKeychainItems(item, (kRows - kAppRows) / kOtherGroups, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
      }
    }
    d.pristine = d.root + "/keychain.pristine";
    d.copy = d.root + "/keychain.copy";
    fs::copy_file(znt::devicePath(znt::devicedata::kKeychainPath), d.pristine);
    return d;
  }();
  return made;
}

void copyPristine(const std::string& to) {
  fs::copy_file(device().pristine, to, fs::copy_options::overwrite_existing);
}

void BM_ClearKeychain(benchmark::State& state) {
  const Device& d = device();
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  luaL_requiref(L, "clear", luaopen_clear, 1);
  lua_pop(L, 1);
  const std::string keychain = znt::devicePath(znt::devicedata::kKeychainPath);
  for (auto _ : state) {
    state.PauseTiming();
    copyPristine(keychain);
    state.ResumeTiming();
    if (luaL_dostring(L, "return clear.keychain('com.example.bench')") != LUA_OK) {
      state.SkipWithError(lua_tostring(L, -1));
    } else if (lua_tointeger(L, -1) < 16 * kAppRowsPerTable) {
      const std::string got = std::string(luaL_tolstring(L, 1, nullptr)) + " " + luaL_tolstring(L, 2, nullptr);
      state.SkipWithError(("the app's rows were not deleted: clear.keychain gave " + got).c_str());
    }
    lua_settop(L, 0);
  }
  lua_close(L);
  (void)d;
}

void BM_Sqlite3Shell(benchmark::State& state) {
  const Device& d = device();
  std::string script = "BEGIN TRANSACTION;";
  for (const std::string& group : kGroups) {
    for (const char* table : {"cert", "genp", "inet", "keys"}) {
      script += std::string("DELETE FROM ") + table + " WHERE agrp = '" + group + "';";
    }
  }
  script += "DELETE FROM sqlite_sequence; END TRANSACTION;";
  std::vector<std::string> args = {"sqlite3", d.copy, script};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto _ : state) {
    state.PauseTiming();
    copyPristine(d.copy);
    state.ResumeTiming();
    pid_t pid = -1;
    int status = -1;
    if (::posix_spawnp(&pid, "sqlite3", nullptr, nullptr, argv.data(), environ) != 0 ||
        ::waitpid(pid, &status, 0) != pid || status != 0) {
      state.SkipWithError("sqlite3 failed");
    }
  }
}

BENCHMARK(BM_ClearKeychain)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_Sqlite3Shell)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  znt::bench::RatioReporter reporter(
      {{std::string("BM_ClearKeychain/min_time:2.000"), std::string("BM_Sqlite3Shell/min_time:2.000")}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  fs::remove_all(device().root);
  return 0;
}
