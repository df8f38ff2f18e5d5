#include "znt/launchd/job_table.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <fstream>

#include "znt/foundation/device_root.h"
#include "znt/foundation/files.h"
#include "znt/foundation/property_list.h"

namespace znt::launchd {

namespace {

std::optional<Job> jobFromRecord(const Value& record) {
  const Value* label = record["Label"];
  if (!label || !label->asString()) return std::nullopt;
  Job job;
  job.label = *label->asString();
  if (const Value* pid = record["PID"]; pid && pid->asNumber()) {
    job.pid = static_cast<pid_t>(pid->asNumber()->toInt64());
  }
  if (const Value* status = record["LastExitStatus"]; status && status->asNumber()) {
    job.lastExitStatus = static_cast<int>(status->asNumber()->toInt64());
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
  if (job.pid) record.set("PID", static_cast<std::int64_t>(*job.pid));
  record.set("LastExitStatus", static_cast<std::int64_t>(job.lastExitStatus));
  if (!job.programArguments.empty()) {
    Array arguments;
    for (const auto& argument : job.programArguments) arguments.emplace_back(argument);
    record.set("ProgramArguments", std::move(arguments));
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

pid_t startJobProcess(const std::vector<std::string>& arguments) {
  if (arguments.empty()) {
    errno = EINVAL;
    return -1;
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
  if (::pipe2(report, O_CLOEXEC) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int error = errno;
    ::close(report[0]);
    ::close(report[1]);
    errno = error;
    return -1;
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
    return -1;
  }
  return pid;
}

bool processIsRunning(pid_t pid) {
  if (pid <= 0 || ::kill(pid, 0) != 0) return errno == EPERM && pid > 0;
  // "PID (name) STATE ...": the name may hold anything, so the state is read
  // after its last parenthesis.
  // The process table is the machine's own, not a device file.
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return true;
  const auto close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] != 'Z';
}

bool stopJob(Job& job, int signal) {
  if (!job.pid) return false;
  ::kill(*job.pid, signal);
  job.pid.reset();
  job.lastExitStatus = -signal;
  return true;
}

}  // namespace znt::launchd
