#include "znt/testing/child_processes.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "znt/testing/device_root_fixture.h"

extern char** environ;

namespace znt::testing {

namespace {

// waitpid, retried when a signal interrupts it.
pid_t reap(pid_t pid, int* status, int options) {
  pid_t result;
  while ((result = ::waitpid(pid, status, options)) < 0 && errno == EINTR) {
  }
  return result;
}

}  // namespace

bool isOwnChild(pid_t pid) {
  if (pid <= 0) return false;
  // "PID (name) STATE PPID ...": the name may hold anything, so the fields
  // are read after its last parenthesis.
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return false;
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return false;
  char state = 0;
  long parent = 0;
  std::istringstream fields(stat.substr(close + 1));
  if (!(fields >> state >> parent)) return false;
  return parent == ::getpid();
}

ChildProcesses::~ChildProcesses() {
  endAll();
  if (adopting_) ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

pid_t ChildProcesses::spawn(const std::vector<std::string>& arguments) {
  if (arguments.empty()) {
    ADD_FAILURE() << "spawn: no program";
    return 0;
  }
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int error = ::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
  if (error != 0 || pid <= 0) {
    ADD_FAILURE() << "cannot start " << arguments[0] << ": " << std::strerror(error);
    return 0;
  }
  return pid;
}

pid_t ChildProcesses::spawnEnded() {
  const pid_t pid = spawn({"true"});
  if (pid > 0 && reap(pid, nullptr, 0) != pid) ADD_FAILURE() << "cannot reap " << pid;
  return pid;
}

void ChildProcesses::adoptOrphans() {
  if (adopting_) return;
  adopting_ = ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
  EXPECT_TRUE(adopting_) << "cannot become a child subreaper: " << std::strerror(errno);
}

bool ChildProcesses::signal(pid_t pid, int signal) { return isOwnChild(pid) && ::kill(pid, signal) == 0; }

int ChildProcesses::signalThatEnded(pid_t pid) {
  if (!isOwnChild(pid)) return -1;
  int status = 0;
  if (reap(pid, &status, 0) != pid) return -1;
  return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

bool ChildProcesses::awaitZombie(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (isOwnChild(pid)) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) {
      return true;
    }
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

bool ChildProcesses::stillRuns(pid_t pid) {
  if (!isOwnChild(pid)) return false;
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return reap(pid, nullptr, WNOHANG) == 0;
}

void ChildProcesses::endAll() {
  // Killing a child can orphan its own children onto this process when it
  // adopts them, so look again until none is left.
  for (int round = 0; round < 10; ++round) {
    const std::set<int> children = childProcesses();
    if (children.empty()) return;
    for (const int pid : children) {
      if (!isOwnChild(pid)) continue;
      ::kill(pid, SIGKILL);
      reap(pid, nullptr, 0);
    }
  }
}

}  // namespace znt::testing
