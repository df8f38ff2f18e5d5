#include "znt/launchd/job_table.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <thread>
#include <utility>

#include "znt/foundation/device_root.h"
#include "znt/foundation/files.h"
#include "znt/foundation/property_list.h"

namespace znt::launchd {

namespace {

constexpr char kStartTimeKey[] = "ProcessStartTime";

// An integer field of a record when it is one and lies in [low, high]. A real
// number, or an integer out of range, is no value: never cut down to fit.
std::optional<std::int64_t> integerField(const Value& record, const char* key, std::int64_t low,
                                         std::int64_t high) {
  const Value* field = record[key];
  const Number* number = field ? field->asNumber() : nullptr;
  if (!number || number->isFloatingPoint()) return std::nullopt;
  if (number->isUnsigned() && number->toUInt64() > static_cast<std::uint64_t>(high)) return std::nullopt;
  const std::int64_t value = number->toInt64();
  if (value < low || value > high) return std::nullopt;
  return value;
}

std::optional<Job> jobFromRecord(const Value& record) {
  const Value* label = record["Label"];
  if (!label || !label->asString()) return std::nullopt;
  Job job;
  job.label = *label->asString();
  // A PID of 0 or below names a process group or every process, never a
  // job's process: such a record has none. A record without its start time
  // keeps its PID for the table's readers, but no process will match it.
  if (const auto pid = integerField(record, "PID", 1, std::numeric_limits<pid_t>::max())) {
    const auto startTime = integerField(record, kStartTimeKey, 1, std::numeric_limits<std::int64_t>::max());
    job.process = JobProcess{static_cast<pid_t>(*pid), startTime ? static_cast<std::uint64_t>(*startTime) : 0};
  }
  if (const auto status = integerField(record, "LastExitStatus", INT_MIN, INT_MAX)) {
    job.lastExitStatus = static_cast<int>(*status);
  }
  if (const Value* keepAlive = record["KeepAlive"]; keepAlive && keepAlive->asBoolean()) {
    job.keepAlive = *keepAlive->asBoolean();
  }
  if (const Value* restarts = record["Restarts"]; restarts && restarts->asNumber()) {
    job.restarts = static_cast<int>(restarts->asNumber()->toInt64());
  }
  if (const Value* arguments = record["ProgramArguments"]; arguments && arguments->asArray()) {
    for (const Value& argument : *arguments->asArray()) {
      if (argument.asString()) job.programArguments.push_back(*argument.asString());
    }
  }
  return job;
}

Value recordFromJob(const Job& job) {
  Dictionary record;
  record.set("Label", job.label);
  if (job.process) {
    record.set("PID", static_cast<std::int64_t>(job.process->pid));
    if (job.process->startTime) record.set(kStartTimeKey, static_cast<std::int64_t>(job.process->startTime));
  }
  record.set("LastExitStatus", static_cast<std::int64_t>(job.lastExitStatus));
  if (!job.programArguments.empty()) {
    Array arguments;
    for (const auto& argument : job.programArguments) arguments.emplace_back(argument);
    record.set("ProgramArguments", std::move(arguments));
  }
  if (job.keepAlive) {
    record.set("KeepAlive", true);
    record.set("Restarts", static_cast<std::int64_t>(job.restarts));
  }
  return record;
}

bool saveJobs(const std::vector<Job>& jobs) {
  Dictionary table;
  for (const Job& job : jobs) table.set(job.label, recordFromJob(job));
  const auto text = propertyListFromValue(Value(std::move(table)), PropertyListFormat::Xml);
  if (!text) {
    errno = EINVAL;
    return false;
  }
  return writeDeviceFile(kJobTablePath, *text);
}

// An exclusive lock on the table's lock file for the life of the object.
class TableLock {
 public:
  TableLock() {
    if (!createDeviceDirectories(std::filesystem::path(kJobTableLockPath).parent_path().string())) return;
    fd_ = ::open(devicePath(kJobTableLockPath).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) return;
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        const int error = errno;
        ::close(fd_);
        fd_ = -1;
        errno = error;
        return;
      }
    }
  }
  ~TableLock() {
    if (fd_ >= 0) ::close(fd_);  // releases the lock
  }
  TableLock(const TableLock&) = delete;
  TableLock& operator=(const TableLock&) = delete;
  [[nodiscard]] bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

struct ProcessStatus {
  char state = 0;
  std::uint64_t startTime = 0;
};

// The state and start time of the process with this id, from the machine's
// own process table (not a device file).
std::optional<ProcessStatus> processStatus(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return std::nullopt;
  // "PID (name) STATE PPID ...": the name may hold anything, so the fields
  // are counted after its last parenthesis. The start time is the 22nd.
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(close + 1));
  ProcessStatus status;
  fields >> status.state;
  std::string skipped;
  for (int field = 4; field < 22; ++field) fields >> skipped;
  if (!(fields >> status.startTime)) return std::nullopt;
  return status;
}

// Z: ended, not reaped yet; X: being reaped.
bool hasEnded(const ProcessStatus& status) { return status.state == 'Z' || status.state == 'X'; }

// The pidfd calls, through syscall(): this C library declares them without C
// linkage for C++.
int openPidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
int signalPidfd(int pidfd, int signal) { return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0)); }

// Whether the process no longer runs: gone, its id given to a later process,
// or ended. One that has ended is reaped when it is this caller's child: only
// a zombie that started at the time recorded is waited for, so a later
// process given the same id never is; waitpid() refuses another process's
// child (ECHILD).
bool settled(const JobProcess& process) {
  if (process.startTime == 0) return true;
  const auto status = processStatus(process.pid);
  if (!status || status->startTime != process.startTime) return true;
  if (!hasEnded(*status)) return false;
  while (::waitpid(process.pid, nullptr, WNOHANG) < 0 && errno == EINTR) {
  }
  return true;
}

using RunningJobs = std::vector<std::pair<std::string, JobProcess>>;

// Waits until none of the jobs' processes runs or the time is up, reaping
// those that are this caller's children; the ones that still run.
RunningJobs awaitEnd(RunningJobs jobs, std::chrono::milliseconds time) {
  const auto deadline = std::chrono::steady_clock::now() + time;
  for (;;) {
    std::erase_if(jobs, [](const auto& job) { return settled(job.second); });
    if (jobs.empty() || std::chrono::steady_clock::now() >= deadline) return jobs;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Sends a signal to the process recorded, only while it still runs: 0, ESRCH
// when it does not, or the error. The descriptor holds on to the process that
// has the id now, so the process checked is the one signalled even if it ends
// and its id is given to another in between. Kernels without pidfds get a
// plain kill().
int signalProcess(const JobProcess& process, int signal) {
  if (process.pid <= 0) return ESRCH;
  const int pidfd = openPidfd(process.pid);
  const int openError = pidfd < 0 ? errno : 0;
  if (pidfd < 0 && openError != ENOSYS && openError != ESRCH && openError != EINVAL) return openError;
  int result = 0;
  if (openError == ESRCH || openError == EINVAL || !isRunning(process)) {
    result = ESRCH;  // EINVAL: the id is a thread's, not a process's
  } else if (pidfd >= 0 ? signalPidfd(pidfd, signal) != 0 : ::kill(process.pid, signal) != 0) {
    result = errno;
  }
  if (pidfd >= 0) ::close(pidfd);
  return result;
}

}  // namespace

std::optional<std::vector<Job>> loadJobs() {
  const auto text = readDeviceFile(kJobTablePath);
  if (!text) {
    if (errno == ENOENT) return std::vector<Job>{};
    return std::nullopt;
  }
  const auto table = valueFromPropertyList(*text);
  if (!table || !table->asDictionary()) {
    errno = EINVAL;
    return std::nullopt;
  }
  std::vector<Job> jobs;
  for (const auto& [key, record] : *table->asDictionary()) {
    if (auto job = jobFromRecord(record)) jobs.push_back(std::move(*job));
  }
  return jobs;
}

bool updateJobs(const std::function<void(std::vector<Job>&)>& change) {
  TableLock lock;
  if (!lock.held()) return false;
  auto jobs = loadJobs();
  if (!jobs) return false;
  change(*jobs);
  return saveJobs(*jobs);
}

Job* findJob(std::vector<Job>& jobs, std::string_view label) {
  for (Job& job : jobs) {
    if (job.label == label) return &job;
  }
  return nullptr;
}

std::optional<JobProcess> startJobProcess(const std::vector<std::string>& arguments) {
  if (arguments.empty()) {
    errno = EINVAL;
    return std::nullopt;
  }
  // Everything the child needs is made before fork: after it, in a process
  // with threads, the child may only make plain system calls.
  const std::string program = arguments[0].starts_with('/') ? devicePath(arguments[0]) : arguments[0];
  std::vector<char*> argv;
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  // The child reports a failed exec through a pipe that a successful exec
  // closes.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return std::nullopt;
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int error = errno;
    ::close(report[0]);
    ::close(report[1]);
    errno = error;
    return std::nullopt;
  }
  if (pid == 0) {
    ::setsid();
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, STDIN_FILENO);
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
      if (null > STDERR_FILENO) ::close(null);
    }
    ::execvp(program.c_str(), argv.data());
    const int error = errno;
    [[maybe_unused]] const ssize_t written = ::write(report[1], &error, sizeof error);
    ::_exit(127);
  }
  ::close(report[1]);
  int error = 0;
  ssize_t n;
  while ((n = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (n == sizeof error) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    errno = error;
    return std::nullopt;
  }
  // The child is not reaped before this caller exits, so its status can be
  // read even when it has already ended.
  const auto status = processStatus(pid);
  return JobProcess{pid, status ? status->startTime : 0};
}

std::optional<JobProcess> runningProcess(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  const auto status = processStatus(pid);
  if (!status || hasEnded(*status)) return std::nullopt;
  return JobProcess{pid, status->startTime};
}

bool isRunning(const JobProcess& process) {
  if (process.startTime == 0) return false;
  const auto now = runningProcess(process.pid);
  return now && now->startTime == process.startTime;
}

int signalJob(Job& job, int signal) {
  const int result = job.process ? signalProcess(*job.process, signal) : ESRCH;
  if (result == ESRCH) job.process.reset();
  return result;
}

int stopJob(Job& job, int signal) {
  const int result = signalJob(job, signal);
  if (result == 0) job.lastExitStatus = -signal;
  job.process.reset();
  return result;
}

bool restartKeepAliveJob(Job& job, int signal) {
  ++job.restarts;
  job.lastExitStatus = -signal;
  if (job.process && isRunning(*job.process)) {
    const JobProcess old = *job.process;
    (void)stopJob(job, signal);
    (void)awaitEnd({{job.label, old}}, std::chrono::seconds(1));
  }
  job.process.reset();
  if (job.programArguments.empty()) return true;
  const auto started = startJobProcess(job.programArguments);
  if (!started) return false;
  job.process = *started;
  return true;
}

std::optional<StopAllResult> stopAllJobs(std::chrono::milliseconds grace) {
  // A device with nothing running (most are) is left as it is, table and all.
  const auto current = loadJobs();
  if (current && std::ranges::none_of(*current, [](const Job& job) { return job.process && isRunning(*job.process); })) {
    return StopAllResult{};
  }
  RunningJobs terminated;
  const bool saved = updateJobs([&](std::vector<Job>& jobs) {
    for (Job& job : jobs) {
      if (!job.process || !isRunning(*job.process)) continue;
      const JobProcess process = *job.process;
      if (stopJob(job, SIGTERM) == 0) terminated.emplace_back(job.label, process);
    }
  });
  if (!saved) return std::nullopt;

  RunningJobs killed;
  RunningJobs unkillable;
  for (auto& [label, process] : awaitEnd(terminated, grace)) {
    if (signalProcess(process, SIGKILL) == 0) {
      killed.emplace_back(label, process);
    } else if (isRunning(process)) {
      unkillable.emplace_back(label, process);
    }
  }
  RunningJobs stillRunning = awaitEnd(killed, grace);
  stillRunning.insert(stillRunning.end(), unkillable.begin(), unkillable.end());
  StopAllResult result;
  for (const auto& [label, process] : terminated) {
    const bool running = std::ranges::any_of(stillRunning, [&](const auto& job) { return job.first == label; });
    (running ? result.stillRunning : result.stopped).push_back(label);
  }
  if (!killed.empty()) {
    // launchctl list shows how each job ended.
    const bool recorded = updateJobs([&](std::vector<Job>& jobs) {
      for (const auto& [label, process] : killed) {
        if (Job* job = findJob(jobs, label); job && !job->process) job->lastExitStatus = -SIGKILL;
      }
    });
    if (!recorded) return std::nullopt;
  }
  return result;
}

}  // namespace znt::launchd
