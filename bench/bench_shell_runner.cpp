// The shell runner against the bare system calls it is built on.
//
//   TFRunCommand("true")            vs  posix_spawn of "/bin/bash -c true" + waitpid
//   TFCaptureOutput of 100 MiB      vs  the same command read through one plain
//   on standard output (zero bytes,      pipe with blocking reads
//   valid UTF-8)
//
// The runner's extra work is resolving the shell under the device root, two
// reader threads with their pipes made non-blocking, and checking the text is
// UTF-8. Both sides run the same shell command on a simulated device whose
// /bin/bash is this machine's.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/ratio_reporter.h"
#include "znt/foundation/device_root.h"
#include "znt/shared/shell_runner.h"

extern char** environ;

namespace {

constexpr std::size_t kCaptureBytes = 100 * 1024 * 1024;
// One process writing large blocks, so that the command itself is not what is measured.
const std::string kCaptureCommand = "head -c " + std::to_string(kCaptureBytes) + " /dev/zero";

// The host path of the device's shell, as the runner finds it.
std::string shellHostPath() { return znt::devicePath(znt::internal::shellDevicePath()); }

void BM_TFRunCommand_true(benchmark::State& state) {
  for (auto _ : state) {
    if (TFRunCommand("true") != 0) state.SkipWithError("true failed");
  }
}

void BM_PosixSpawnWaitpid_true(benchmark::State& state) {
  const std::string shell = shellHostPath();
  char bash[] = "/bin/bash", dashC[] = "-c", command[] = "true";
  char* const argv[] = {bash, dashC, command, nullptr};
  for (auto _ : state) {
    pid_t pid = -1;
    int status = -1;
    if (::posix_spawn(&pid, shell.c_str(), nullptr, nullptr, argv, environ) != 0 ||
        ::waitpid(pid, &status, 0) != pid || status != 0) {
      state.SkipWithError("spawn failed");
    }
  }
}

void BM_TFCaptureOutput_100MiB(benchmark::State& state) {
  std::string shell = znt::internal::shellDevicePath();
  char dashC[] = "-c";
  char* const argv[] = {shell.data(), dashC, const_cast<char*>(kCaptureCommand.c_str()), nullptr};
  for (auto _ : state) {
    int status = -1;
    const auto output = TFCaptureOutput(argv, &status);
    if (!output || status != 0 || output->standardOutput.size() != kCaptureBytes) state.SkipWithError("capture failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kCaptureBytes));
}

// One pipe, blocking reads of 64 KiB appended to a string, then waitpid.
void BM_PlainPipeRead_100MiB(benchmark::State& state) {
  const std::string shell = shellHostPath();
  char bash[] = "/bin/bash", dashC[] = "-c";
  char* const argv[] = {bash, dashC, const_cast<char*>(kCaptureCommand.c_str()), nullptr};
  std::string chunk(64 * 1024, '\0');
  for (auto _ : state) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return state.SkipWithError("pipe failed");
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    pid_t pid = -1;
    const int failure = ::posix_spawn(&pid, shell.c_str(), &actions, nullptr, argv, environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string output;
    for (ssize_t n; failure == 0 && (n = ::read(fds[0], chunk.data(), chunk.size())) != 0;) {
      if (n > 0) output.append(chunk.data(), static_cast<std::size_t>(n));
      if (n < 0 && errno != EINTR) break;
    }
    ::close(fds[0]);
    int status = -1;
    if (failure != 0 || ::waitpid(pid, &status, 0) != pid || status != 0 || output.size() != kCaptureBytes) {
      state.SkipWithError("plain read failed");
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kCaptureBytes));
}

BENCHMARK(BM_TFRunCommand_true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PosixSpawnWaitpid_true)->Unit(benchmark::kMillisecond);
// Real time: the runner's reading happens on its reader threads.
BENCHMARK(BM_TFCaptureOutput_100MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_PlainPipeRead_100MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  // A simulated device of its own whose shell is this machine's.
  namespace fs = std::filesystem;
  const fs::path device = fs::temp_directory_path() / ("znt-bench-shell-" + std::to_string(::getpid()));
  fs::create_directories(device / "bin");
  fs::create_symlink("/bin/bash", device / "bin/bash");
  ::setenv("ZNT_DEVICE_ROOT", device.c_str(), 1);

  benchmark::Initialize(&argc, argv);
  znt::bench::RatioReporter reporter({
      {"BM_TFRunCommand_true", "BM_PosixSpawnWaitpid_true"},
      {"BM_TFCaptureOutput_100MiB/min_time:2.000/real_time", "BM_PlainPipeRead_100MiB/min_time:2.000/real_time"},
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::error_code ignored;
  fs::remove_all(device, ignored);
  return 0;
}
