// app.all_procs() on a machine with at least 200 processes, against a plain
// C++ loop that reads the same /proc entries.
//
//   BM_AllProcs      app.all_procs() from Lua: the process table read through
//                    each process's folder (stat and status), the device's
//                    user database, and the Lua array of tables
//   BM_PlainProcLoop opendir("/proc"), and for each process /proc/N/stat and
//                    /proc/N/status read and parsed into a vector of structs
//
// The benchmark starts as many children (sleep) as it takes to have 200
// processes, and ends them when it is done. Its device is a temporary folder
// with the device's user database.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <lua.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app_module.h"
#include "support/ratio_reporter.h"

extern "C" char** environ;

namespace {

constexpr int kProcesses = 200;

int countProcesses() {
  int count = 0;
  DIR* proc = ::opendir("/proc");
  if (!proc) return 0;
  while (const dirent* entry = ::readdir(proc)) count += entry->d_name[0] >= '1' && entry->d_name[0] <= '9';
  ::closedir(proc);
  return count;
}

// Children of this benchmark, ended (only they) when it is done.
class Children {
 public:
  void startUntil(int processes) {
    for (int n = countProcesses(); n < processes; ++n) {
      char sleep[] = "sleep", forever[] = "600";
      char* argv[] = {sleep, forever, nullptr};
      pid_t pid = -1;
      if (::posix_spawnp(&pid, "sleep", nullptr, nullptr, argv, environ) == 0 && pid > 0) pids_.push_back(pid);
    }
  }
  ~Children() {
    for (pid_t pid : pids_) {
      if (::waitpid(pid, nullptr, WNOHANG) == 0) ::kill(pid, SIGKILL);  // still ours and running
      ::waitpid(pid, nullptr, 0);
    }
  }

 private:
  std::vector<pid_t> pids_;
};

struct PlainEntry {
  int pid, ppid, pgid;
  std::string name;
  unsigned uid;
};

std::vector<PlainEntry> plainProcLoop() {
  std::vector<PlainEntry> entries;
  DIR* proc = ::opendir("/proc");
  if (!proc) return entries;
  char path[300], buffer[4096];
  while (const dirent* d = ::readdir(proc)) {
    if (d->d_name[0] < '1' || d->d_name[0] > '9') continue;
    std::snprintf(path, sizeof path, "/proc/%s/stat", d->d_name);
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    if (n <= 0) continue;
    buffer[n] = 0;
    PlainEntry e{};
    char* open = std::strchr(buffer, '(');
    char* close = std::strrchr(buffer, ')');
    if (!open || !close) continue;
    e.pid = std::atoi(buffer);
    e.name.assign(open + 1, close);
    char state = 0;
    if (std::sscanf(close + 2, "%c %d %d", &state, &e.ppid, &e.pgid) != 3) continue;
    std::snprintf(path, sizeof path, "/proc/%s/status", d->d_name);
    fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    n = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    if (n <= 0) continue;
    buffer[n] = 0;
    const char* uid = std::strstr(buffer, "\nUid:");
    unsigned real = 0;
    if (!uid || std::sscanf(uid + 5, "%u %u", &real, &e.uid) != 2) continue;
    entries.push_back(std::move(e));
  }
  ::closedir(proc);
  return entries;
}

void BM_PlainProcLoop(benchmark::State& state) {
  std::size_t count = 0;
  for (auto _ : state) {
    auto entries = plainProcLoop();
    count = entries.size();
    benchmark::DoNotOptimize(entries);
  }
  state.counters["processes"] = static_cast<double>(count);
}

void BM_AllProcs(benchmark::State& state) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  luaL_requiref(L, "app", luaopen_app, 1);
  lua_getfield(L, -1, "all_procs");
  std::size_t count = 0;
  for (auto _ : state) {
    lua_pushvalue(L, -1);
    lua_call(L, 0, 1);
    count = lua_rawlen(L, -1);
    lua_pop(L, 1);
  }
  state.counters["processes"] = static_cast<double>(count);
  lua_close(L);
}

BENCHMARK(BM_AllProcs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainProcLoop)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // A device with the device's accounts, so that "uid" and "user" are set.
  char root[] = "/tmp/znt-bench-device.XXXXXX";
  if (!::mkdtemp(root)) return 1;
  std::filesystem::create_directories(std::string(root) + "/etc");
  std::ofstream(std::string(root) + "/etc/passwd") << "nobody:*:-2:-2::/var/empty:/usr/bin/false\n"
                                                      "root:*:0:0::/var/root:/bin/sh\n"
                                                      "mobile:*:501:501::/var/mobile:/bin/sh\n";
  ::setenv("ZNT_DEVICE_ROOT", root, 1);
  {
    Children children;
    children.startUntil(kProcesses);
    std::printf("processes on the machine: %d\n", countProcesses());
    znt::bench::RatioReporter reporter({{std::string("BM_AllProcs"), std::string("BM_PlainProcLoop")}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
  }
  std::filesystem::remove_all(root);
  benchmark::Shutdown();
  return 0;
}
