// The simulated device's launchd job table.
//
// launchd itself does not run here. Its jobs are records in one device file,
// "/var/run/launchd/jobs.plist": a property-list dictionary from label to
// {"Label", "PID" while the job's process runs, "LastExitStatus", and
// "ProgramArguments" when launchd can start the job}. launch_msg(),
// `launchctl` and `zntsim job` all read and change that file, so separate
// processes see one table. Changes are made under an exclusive lock on
// "/var/run/launchd/jobs.lock" and saved by an atomic rename; readers need no
// lock.
//
// The table records; it does not supervise. A recorded PID stays until
// launchd is asked to stop or restart the job, even when the process has
// ended on its own, just as a real table can lag behind a process that has
// just died. A missing table file is an empty table.
//
// Job processes are started in their own session (their own process group),
// with standard input, output and error on /dev/null, so that they outlive
// whoever asked for them and hold none of the asker's pipes.

#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace znt::launchd {

inline constexpr char kJobTablePath[] = "/var/run/launchd/jobs.plist";
inline constexpr char kJobTableLockPath[] = "/var/run/launchd/jobs.lock";

struct Job {
  std::string label;
  std::optional<pid_t> pid;                   // while the process runs
  int lastExitStatus = 0;                     // as launchctl list shows it: -N after signal N
  std::vector<std::string> programArguments;  // empty: launchd cannot start it itself

  friend bool operator==(const Job&, const Job&) = default;
};

// The jobs in table order; nullopt when the table cannot be read (errno says
// why; EINVAL for a file that is not a job table).
[[nodiscard]] std::optional<std::vector<Job>> loadJobs();

// Reads the table under its lock, lets change edit it, and saves it. False
// when the table cannot be read, locked or written (errno says why); change
// is then not called, or its edit is not saved.
[[nodiscard]] bool updateJobs(const std::function<void(std::vector<Job>&)>& change);

// The job with this label, or null.
[[nodiscard]] Job* findJob(std::vector<Job>& jobs, std::string_view label);

// Starts a job's program in its own session. An absolute program path is a
// device path; a bare name is looked up on PATH. The process id, or -1 with
// errno set (the exec's own error when the program could not be run).
[[nodiscard]] pid_t startJobProcess(const std::vector<std::string>& arguments);

// Whether the process runs: it exists and has not ended (a process that has
// ended but that its parent has not reaped yet counts as ended).
[[nodiscard]] bool processIsRunning(pid_t pid);

// Stops a job's process as launchd does: sends the signal to it and marks
// the job as not running, its last status -signal. False when the job has
// no process.
bool stopJob(Job& job, int signal);

}  // namespace znt::launchd
